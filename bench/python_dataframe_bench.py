#!/usr/bin/env python3
"""A one-million-sample time-series request into a pandas DataFrame, against the same request
made by the C++ library alone, in one run.

Both go to the same in-process portal (a demo plant whose first pump's Flow gets 1,000,000
one-minute samples) through the same KivAttribute.RequestData call:
  - C++: RequestData returns the library's Recordset (the library's work only; no Python
    object per row),
  - Python: the same call, then Recordset.to_pandas() (NumPy arrays filled in C++, then the
    DataFrame with its time-zone-aware index).
Each is run REPEAT times, alternating; the medians and their ratio are printed (goal: the
DataFrame path at most 1.3x the C++ path).

Usage: bench/python_dataframe_bench.py KIV_PORTAL [REPEAT]   (PYTHONPATH names the package)
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import kivclient

SAMPLES = 1_000_000
FLOW = "Demo Plant/North Area/Pump P-101/Flow"


def main():
    portal = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "data")
        os.mkdir(data)
        password_file = os.path.join(folder, "admin.pw")
        with open(password_file, "w") as handle:
            handle.write("bench-" + os.urandom(8).hex())
        os.chmod(password_file, 0o600)
        subprocess.run([portal, "init", "--data", data, "--name", "demo", "--demo",
                        "--admin-password-file", password_file, "--hash-cost", "min"],
                       check=True, capture_output=True)
        start = 1_700_000_000 - 1_700_000_000 % 60
        with kivclient.connect(data=data, user="admin", password_file=password_file) as conn:
            flow = kivclient.find(conn, FLOW)
            kivclient._create_samples(data, "demo", flow.ID, start, 60, SAMPLES)
            parameters = kivclient._parameters(
                flow, "1900-01-01 00:00:00", "9999-12-31 23:59:59", None, None, SAMPLES)
            cpp, python = [], []
            for _ in range(repeat):
                began = time.perf_counter()
                table = flow.RequestData(parameters)
                cpp.append(time.perf_counter() - began)
                assert len(table) >= SAMPLES, len(table)
                del table
                # The table is kept past the clock, as on the C++ side: freeing it is
                # no part of either.
                began = time.perf_counter()
                table = flow.RequestData(parameters)
                frame = table.to_pandas()
                python.append(time.perf_counter() - began)
                assert len(frame) >= SAMPLES
                del table, frame
    cpp_median, python_median = statistics.median(cpp), statistics.median(python)
    print(f"rows: {SAMPLES} (+ the demo's week), {repeat} runs each, in-process portal")
    print(f"C++ RequestData -> Recordset:           median {cpp_median * 1000:8.1f} ms")
    print(f"Python RequestData -> to_pandas():      median {python_median * 1000:8.1f} ms")
    print(f"ratio DataFrame / C++: {python_median / cpp_median:.2f}x (goal <= 1.3x)")


if __name__ == "__main__":
    main()
