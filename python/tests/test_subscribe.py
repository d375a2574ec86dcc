"""Live values: conn.subscribe as an iterator of DataFrames and with a callback, both ways to the
portal, and Ctrl-C ending it in a child process."""

import signal
import subprocess
import sys
import textwrap

import pytest

import kivclient
from conftest import DATABASE, USER, serving

SETPOINT = "Demo Plant/North Area/Pump P-101/Setpoint"


@pytest.fixture(params=["in-process", "http"])
def scratch_where(request, scratch, tmp_path):
    """A private copy of the demo plant, in-process and served over HTTP."""
    if request.param == "in-process":
        yield scratch
        return
    with serving(scratch["data"], tmp_path) as address:
        yield dict(server=address, database=DATABASE, user=USER,
                   password_file=scratch["password_file"])


def _write(where, values):
    with kivclient.connect(**where) as writer:
        setpoint = kivclient.find(writer, SETPOINT)
        for value in values:
            assert writer.DataWrite(setpoint, value)


def test_each_delivery_is_a_dataframe_of_its_changes_in_write_order(scratch_where):
    with kivclient.connect(**scratch_where) as conn:
        setpoint = kivclient.find(conn, SETPOINT)
        with conn.subscribe([SETPOINT]) as live:
            _write(scratch_where, [41.5, 42.5, 43.5])
            values, sequences = [], []
            for frame in live:
                assert list(frame.columns) == ["AttributeID", "Daylight", "Value", "Sequence"]
                assert frame.index.name == "DateTime" and frame.index.tz is not None
                assert (frame["AttributeID"] == setpoint.ID).all()
                values += list(frame["Value"])
                sequences += list(frame["Sequence"])
                if len(values) >= 3:
                    break
        assert values == [41.5, 42.5, 43.5]
        assert sequences == sorted(sequences) and len(set(sequences)) == 3
        assert live.sequence == sequences[-1]
        assert not live.running


def test_a_callback_gets_each_delivery_until_it_answers_false(scratch_where):
    with kivclient.connect(**scratch_where) as conn:
        # A subscription started after a sequence received earlier resumes after it: the
        # write made in between is the first delivery.
        with conn.subscribe([SETPOINT]) as first:
            after = first.sequence
        _write(scratch_where, [7.25])
        frames = []

        def take(frame):
            frames.append(frame)
            return False

        assert conn.subscribe([kivclient.find(conn, SETPOINT)], callback=take,
                              sequence=after) is None
        assert [list(f["Value"]) for f in frames] == [[7.25]]
        assert frames[0]["Sequence"].iloc[0] > after


def test_ctrl_c_stops_the_subscription_and_raises_keyboard_interrupt(scratch_where):
    script = textwrap.dedent(f"""
        import kivclient, sys
        with kivclient.connect(**{scratch_where!r}) as conn:
            try:
                with conn.subscribe(["{SETPOINT}"]) as live:
                    print("ready", flush=True)
                    for frame in live:
                        pass
            except KeyboardInterrupt:
                print("interrupted", live.running, flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline().strip() == "ready"
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    assert out.split() == ["interrupted", "False"], (out, err)
