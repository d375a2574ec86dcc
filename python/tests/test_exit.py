"""What a program keeps when it ends goes with the interpreter: the process exits cleanly."""

import subprocess
import sys
import textwrap


def test_objects_kept_past_the_connection_end_cleanly(where):
    """Values of every kind converted once (dates, decimals, an error), a table and a connection
    with a handler kept past the end of the with block, all alive when the interpreter ends."""
    script = textwrap.dedent(f"""
        import decimal, kivclient
        with kivclient.connect(**{where!r}) as conn:
            flow = kivclient.find(conn, "Demo Plant/North Area/Pump P-101/Flow")
            conn.Handlers.StateChanged = lambda state: None
            table = flow.request("=NOW()-1", "=NOW()")
            rows = list(table)
            parameters = kivclient.KivDataParameters()
            parameters.Add("X", decimal.Decimal("1.25"), kivclient.kivTypeCurrency)
            try:
                conn.DataWrite(flow, 1.0)
            except kivclient.Error as error:
                refused = error
        print(len(rows), rows[0][0].year > 2000, refused.Number)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    count, dated, number = done.stdout.split()
    assert int(count) > 0 and dated == "True" and int(number) != 0
