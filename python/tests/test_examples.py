"""The Python examples run against the demo plant (in-process)."""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples", "python")


def run(demo, script, *extra):
    data, password_file = demo
    return subprocess.run(
        [sys.executable, os.path.join(EXAMPLES, script), "--data", str(data), "--user", "admin",
         "--password-file", str(password_file), *extra],
        check=True, capture_output=True, text=True, timeout=120).stdout


def test_browse_tree_prints_the_plant(demo):
    output = run(demo, "browse_tree.py")
    assert "Demo Plant  (group" in output
    assert "      - Flow: kivFormatTimeSeries" in output


def test_week_trend_writes_a_png(demo, tmp_path):
    picture = tmp_path / "trend.png"
    run(demo, "week_trend.py", "--png", str(picture))
    data = picture.read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n")
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    assert (width, height) == (1000, 400)
