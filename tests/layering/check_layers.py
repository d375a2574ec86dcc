#!/usr/bin/python3
"""Holds every #include of the project to the table of layers.

Usage: check_layers.py ROOT [TABLE]

Reads the table (TABLE, by default ROOT/docs/layers.txt), then every C++
file under ROOT that is in a layer, resolves each quoted include (and each
<kiv/...> include) the way the compiler finds it, and reports every include
whose direction the table does not allow, and every file that is in no
layer. Exits 1 when it found any.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")
# Installed npm packages, and build trees and hidden folders inside the checkout.
SKIPPED_FOLDERS = {"node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<(kiv/[^>]+)>)')


class Table:
    def __init__(self, path):
        self.paths = {}  # path -> layer
        self.faces = {}  # layer -> set of paths
        self.uses = {}  # layer -> {layer: "all" or "face"}
        self.roots = []
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                keyword, args = words[0], words[1:]
                if keyword == "root":
                    self.roots += args
                elif keyword in ("layer", "face", "uses") and args:
                    name, rest = args[0], args[1:]
                    if keyword == "layer":
                        for p in rest:
                            self.paths[p.rstrip("/")] = name
                    elif keyword == "face":
                        self.faces.setdefault(name, set()).update(p.rstrip("/") for p in rest)
                    else:
                        used = self.uses.setdefault(name, {})
                        for entry in rest:
                            layer, _, face = entry.partition(".")
                            used[layer] = "face" if face else "all"
                else:
                    raise SystemExit(f"{path}:{number}: cannot read: {line.strip()}")

    @staticmethod
    def _longest(path, prefixes):
        best = None
        for prefix in prefixes:
            if path == prefix or path.startswith(prefix + "/"):
                if best is None or len(prefix) > len(best):
                    best = prefix
        return best

    def layer_of(self, path):
        prefix = self._longest(path, self.paths)
        return self.paths[prefix] if prefix else None

    def in_face(self, path, layer):
        if path.startswith("include/"):
            return True
        return self._longest(path, self.faces.get(layer, ())) is not None

    def allows(self, includer, header):
        if includer == header:
            return True
        return self.uses.get(includer, {}).get(header)


def sources(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            s
            for s in subfolders
            if s not in SKIPPED_FOLDERS and not s.startswith(("build", "."))
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, table, includer, written):
    folder = os.path.dirname(includer)
    for base in [folder] + table.roots:
        candidate = os.path.normpath(os.path.join(base, written))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None  # a system or generated header


def check(root, table):
    faults = []
    for path in sources(root):
        layer = table.layer_of(path)
        if layer is None:
            if path.startswith(tuple(p + "/" for p in table.roots)):
                faults.append(f"{path}: is in no layer")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                written = match.group(1) or match.group(2)
                header = resolve(root, table, path, written)
                if header is None:
                    continue
                owner = table.layer_of(header)
                if owner is None:
                    faults.append(f"{path}:{number}: includes {written}, which is in no layer")
                    continue
                allowed = table.allows(layer, owner)
                if allowed == "face" and not table.in_face(header, owner):
                    faults.append(
                        f"{path}:{number}: includes {written}, which is inside {owner}: "
                        f"{layer} may use only the face of {owner}"
                    )
                elif not allowed:
                    faults.append(
                        f"{path}:{number}: includes {written} of {owner}, "
                        f"which {layer} may not include"
                    )
    return faults


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    root = sys.argv[1]
    table = Table(sys.argv[2] if len(sys.argv) == 3 else os.path.join(root, "docs/layers.txt"))
    faults = check(root, table)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against docs/layers.txt")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
