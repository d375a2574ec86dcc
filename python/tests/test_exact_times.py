"""Every row's true instant, in a zone with an offset and across the autumn change: the times
sent are the instants asked for, the index of a result is the instant of each row, as `kiv
--utc` prints them for the same request; a single value's time is the time it was written."""

import datetime as dt
import os
import shutil
import subprocess
import time

import pandas as pd
import pytest

import kivclient
from conftest import DATABASE, USER, connect_arguments, serving

FLOW = "Demo Plant/North Area/Pump P-101/Flow"
SETPOINT = "Demo Plant/North Area/Pump P-101/Setpoint"
# Europe/Berlin leaves daylight time on 2024-10-27 at 03:00 CEST (01:00 UTC): 02:00-03:00 local
# comes twice. Samples every five minutes from 22:00 UTC the day before to 04:00 UTC.
SAMPLES_FROM = dt.datetime(2024, 10, 26, 22, tzinfo=dt.timezone.utc)
SAMPLES = 73


@pytest.fixture(scope="session")
def autumn(demo, tmp_path_factory):
    """A copy of the demo plant with Flow's samples around the change: (folder, password file)."""
    data, password_file = demo
    copy = tmp_path_factory.mktemp("autumn") / "data"
    shutil.copytree(data, copy)
    with kivclient.connect(data=str(copy), user=USER, password_file=str(password_file)) as conn:
        flow_id = kivclient.find(conn, FLOW).ID
    kivclient._create_samples(str(copy), DATABASE, flow_id, int(SAMPLES_FROM.timestamp()), 300,
                              SAMPLES)
    return copy, password_file


@pytest.fixture(scope="session")
def autumn_served(autumn, tmp_path_factory):
    with serving(autumn[0], tmp_path_factory.mktemp("autumn-serve")) as address:
        yield address


@pytest.fixture(params=["in-process", "http"])
def autumn_where(request, autumn):
    return connect_arguments(request, autumn, "autumn_served")


@pytest.fixture
def berlin(monkeypatch):
    """Europe/Berlin for the library and for Python's own local time."""
    monkeypatch.setenv("TZ", "Europe/Berlin")
    time.tzset()
    yield
    monkeypatch.undo()
    time.tzset()


def _kiv_utc_rows(where, start, end, interval):
    """The rows (time, value) `kiv --utc --format csv request` gives for the same request."""
    program = os.environ.get("KIV")
    if not program or not os.access(program, os.X_OK):
        pytest.skip("KIV does not name the kiv program")
    portal = ["--data", where["data"]] if "data" in where else ["--server", where["server"]]
    command = [program, *portal, "--database", where["database"], "--user", where["user"],
               "--password-file", where["password_file"], "--format", "csv", "--utc",
               "request", FLOW, "--start", start, "--end", end]
    if interval:
        command += ["--interval", str(interval)]
    lines = subprocess.run(command, check=True, capture_output=True, text=True,
                           timeout=60).stdout.splitlines()
    assert lines[0] == "table," + FLOW and lines[1].startswith("DateTime,")
    return [(time, float(value)) for time, value in (line.split(",") for line in lines[2:])]


def _utc_texts(index):
    return [t.strftime("%Y-%m-%dT%H:%M:%SZ") for t in index.tz_convert("UTC")]


@pytest.mark.parametrize("start, end, interval, first, count", [
    # The first pass of the repeated hour, in UTC.
    ("2024-10-27T00:00:00Z", "2024-10-27T00:45:00Z", 0, "2024-10-27T00:00:00Z", 10),
    # From the first pass into the second.
    ("2024-10-27T02:30:00+02:00", "2024-10-27T02:15:00+01:00", 0, "2024-10-27T00:30:00Z", 10),
    # Wholly inside the second pass.
    ("2024-10-27T02:05:00+01:00", "2024-10-27T02:40:00+01:00", 0, "2024-10-27T01:05:00Z", 8),
    # Hourly across the change: both 02:00 hours.
    ("2024-10-26T22:00:00Z", "2024-10-27T04:00:00Z", 3600, "2024-10-26T22:00:00Z", 7),
])
def test_requests_across_the_change_agree_with_kiv(autumn_where, berlin, start, end, interval,
                                                   first, count):
    with kivclient.connect(**autumn_where) as conn:
        flow = kivclient.find(conn, FLOW)
        table = flow.request(dt.datetime.fromisoformat(start), dt.datetime.fromisoformat(end),
                             interval=interval)
        local = table.to_pandas()
        utc = table.to_pandas(tz="UTC")
        arrays = table.to_numpy()
        # The same times as ISO 8601 texts, as kiv takes them.
        as_texts = flow.request(start, end, interval=interval).to_pandas(tz="UTC")
    times = _utc_texts(utc.index)
    assert _utc_texts(as_texts.index) == times
    assert len(times) == count and times[0] == first
    kiv_rows = _kiv_utc_rows(autumn_where, start, end, interval)
    assert times == [time for time, _ in kiv_rows]
    assert list(utc.iloc[:, 0]) == pytest.approx([value for _, value in kiv_rows])
    assert list(arrays["DateTime"]) == list(utc.index.tz_localize(None).to_numpy())
    # In local time every row keeps its own label, with the offset of its pass.
    assert local.index.is_unique and local.index.is_monotonic_increasing
    assert _utc_texts(local.index) == times


def test_hourly_rows_across_the_change_are_labelled_with_their_pass(autumn_where, berlin):
    start = dt.datetime(2024, 10, 26, 22, tzinfo=dt.timezone.utc)
    with kivclient.connect(**autumn_where) as conn:
        table = kivclient.find(conn, FLOW).request(start, start + dt.timedelta(hours=6),
                                                   interval=3600)
        labels = [str(t) for t in table.to_pandas().index]
        rows = [row[0] for row in table]
    assert labels == [
        "2024-10-27 00:00:00+02:00", "2024-10-27 01:00:00+02:00", "2024-10-27 02:00:00+02:00",
        "2024-10-27 02:00:00+01:00", "2024-10-27 03:00:00+01:00", "2024-10-27 04:00:00+01:00",
        "2024-10-27 05:00:00+01:00"]
    # The rows hold local times, as the library's tables do.
    assert rows[2] == rows[3] == dt.datetime(2024, 10, 27, 2)


def test_naive_times_in_the_repeated_hour_follow_fold(autumn_where, berlin):
    first_pass = dt.datetime(2024, 10, 27, 2, 10)
    second_pass = first_pass.replace(fold=1)
    with kivclient.connect(**autumn_where) as conn:
        flow = kivclient.find(conn, FLOW)
        early = flow.request(first_pass, first_pass).to_pandas(tz="UTC")
        late = flow.request(second_pass, second_pass).to_pandas(tz="UTC")
    assert _utc_texts(early.index) == ["2024-10-27T00:10:00Z"]
    assert _utc_texts(late.index) == ["2024-10-27T01:10:00Z"]


def test_a_single_value_has_the_time_it_was_written(autumn_where, berlin):
    with kivclient.connect(**autumn_where) as conn:
        setpoint = kivclient.find(conn, SETPOINT)
        assert setpoint.WriteData(51.5)
        written = pd.Timestamp.now(tz="UTC")
        table = setpoint.request()
        frame = table.to_pandas()
        arrays = table.to_numpy()
        row = list(table)[-1]
    assert row[-1] == pytest.approx(51.5)
    assert abs(frame.index[-1] - written) < pd.Timedelta(minutes=1)
    assert abs(pd.Timestamp(arrays["DateTime"][-1]).tz_localize("UTC") - written) < pd.Timedelta(
        minutes=1)
    # The row itself holds local time.
    assert abs(row[0] - dt.datetime.now()) < dt.timedelta(minutes=1)
