#!/usr/bin/env python3
"""Fetches a week of two time series as hourly averages into pandas and draws a trend as PNG.

    examples/python/week_trend.py --data build/demo/data --user admin \
        --password-file build/demo/admin.pw --png trend.png
"""

import argparse
import datetime as dt

import matplotlib

matplotlib.use("Agg")  # draw into files, no window
import matplotlib.pyplot as plt  # noqa: E402

import kivclient  # noqa: E402

SERIES = ["Demo Plant/North Area/Pump P-101/Flow", "Demo Plant/North Area/Pump P-102/Flow"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--data", help="a data folder, served inside this process")
    where.add_argument("--server", help="a kiv-portal daemon: host[:port]")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--png", default="trend.png", help="the picture to write")
    args = parser.parse_args()

    end = dt.datetime.now().astimezone()  # an aware time: the library converts it
    start = end - dt.timedelta(days=7)
    with kivclient.connect(server=args.server, data=args.data, user=args.user,
                           password_file=args.password_file) as conn:
        figure, axes = plt.subplots(figsize=(10, 4), dpi=100)
        for path in SERIES:
            flow = kivclient.find(conn, path)
            # Hourly averages; the DataFrame's index is aware, in the user's time zone.
            frame = flow.request(start, end, interval=3600, aggregate="AVG").to_pandas()
            axes.plot(frame.index, frame.iloc[:, 0], label=path.split("/", 2)[-1])
        axes.set_title("Flow, hourly averages, last 7 days")
        axes.set_xlabel(f"local time ({frame.index.tz})")
        axes.set_ylabel("Flow")
        axes.grid(True, alpha=0.3)
        axes.legend()
        figure.autofmt_xdate()
        figure.tight_layout()
        figure.savefig(args.png)
    print(f"wrote {args.png}")


if __name__ == "__main__":
    main()
