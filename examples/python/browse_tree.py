#!/usr/bin/env python3
"""Prints the item tree of a portal, with each item's attributes.

    examples/python/browse_tree.py --data build/demo/data --user admin \
        --password-file build/demo/admin.pw
    examples/python/browse_tree.py --server 127.0.0.1:8417 --user admin --password-file FILE
"""

import argparse

import kivclient


def show(item, depth):
    """One line per item, indented by its depth, then its attributes."""
    kind = "group" if item.IsGroup else "item"
    print(f"{'  ' * depth}{item.Name}  ({kind} {item.ID})")
    for attribute in item.Attributes or []:
        print(f"{'  ' * (depth + 1)}- {attribute.Name}: {attribute.DataFormat.name}")
    for child in item.children():  # loads the next level from the portal on first use
        show(child, depth + 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--data", help="a data folder, served inside this process")
    where.add_argument("--server", help="a kiv-portal daemon: host[:port]")
    parser.add_argument("--database", help="needed when the portal has several")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    args = parser.parse_args()

    # The connection closes when the with block ends.
    with kivclient.connect(server=args.server, data=args.data, database=args.database,
                           user=args.user, password_file=args.password_file) as conn:
        item = conn.RootItem  # the first top-level item; the others are its siblings
        while item is not None:
            show(item, 0)
            item = item.NextSibling


if __name__ == "__main__":
    main()
