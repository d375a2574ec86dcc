"""Data requests from Python: one attribute, several combined by the portal or merged by the
library, tables as NumPy and pandas, times around a daylight-saving change, bad input."""

import calendar
import datetime as dt

import numpy as np
import pytest

import kivclient

NORTH = "Demo Plant/North Area"
FLOW_1 = NORTH + "/Pump P-101/Flow"
FLOW_2 = NORTH + "/Pump P-102/Flow"
LEVEL = "Demo Plant/South Area/Tank T-201/Level"


def _last_hours(hours):
    end = dt.datetime.now().replace(microsecond=0)
    return end - dt.timedelta(hours=hours), end


def test_one_attribute_as_numpy_and_pandas(conn):
    start, end = _last_hours(3)
    table = kivclient.find(conn, FLOW_1).request(start, end, interval=600, aggregate="avg")
    arrays = table.to_numpy()
    times, values = arrays["DateTime"], [a for n, a in arrays.items() if n != "DateTime"][0]
    assert times.dtype == np.dtype("datetime64[us]") and values.dtype == np.float64
    assert len(times) == len(table) > 0
    # Ten-minute rows, ascending, in UTC: the first row as a local datetime, moved to UTC.
    assert np.all(np.diff(times) == np.timedelta64(600, "s"))
    first_local = list(table)[0][0]
    assert times[0] == np.datetime64(first_local.astimezone(dt.timezone.utc).replace(tzinfo=None))
    frame = table.to_pandas()
    assert frame.index.tz is not None and frame.index.is_monotonic_increasing
    assert list(frame.columns) == [n for n in arrays if n != "DateTime"]
    utc = table.to_pandas(tz="UTC")
    assert (utc.index == frame.index).all() and str(utc.index.tz) == "UTC"


def test_aware_and_naive_times_name_the_same_range(conn):
    flow = kivclient.find(conn, FLOW_1)
    start, end = _last_hours(1)
    naive = flow.request(start, end).to_numpy()
    aware = flow.request(start.astimezone(dt.timezone.utc), end.astimezone()).to_numpy()
    assert np.array_equal(naive["DateTime"], aware["DateTime"])


def test_combined_by_the_portal_and_merged_by_the_library(conn):
    start, end = _last_hours(2)
    attributes = [kivclient.find(conn, path) for path in (FLOW_1, FLOW_2, LEVEL)]
    combined = kivclient.request(conn, attributes, start, end, interval=900, combine=True)
    table = combined["combined"]
    assert table.columns[0] == "DateTime" and len(table.columns) == 4
    frame = table.to_pandas()
    assert frame.shape[1] == 3 and frame.index.is_unique

    # Different intervals: the portal answers per request and the library merges the series.
    requests = kivclient.KivDataRequests()
    requests.Combine = True
    for attribute, interval in zip(attributes, (900, 1800, 900)):
        parameters = kivclient._parameters(attribute, start, end, interval, None, None)
        assert requests.Add(attribute, parameters) is not None
    assert conn.DataRequest(requests)
    merged = requests.Data.to_pandas()
    assert merged.shape[1] == 3 and merged.index.is_monotonic_increasing
    # The half-hourly series has no value at a quarter past: Null cells are NaN.
    rows = requests.Data.rows()
    half_hourly = merged.iloc[:, 1].to_numpy()
    assert [r[2] is None for r in rows] == list(np.isnan(half_hourly))
    assert np.isnan(half_hourly).any() and not np.isnan(half_hourly).all()


def test_max_rows_and_the_rows_as_tuples(conn):
    table = kivclient.find(conn, FLOW_1).request("=NOW()-7", "=NOW()", max_rows=5)
    rows = list(table)
    assert len(rows) == 5 and all(isinstance(r[0], dt.datetime) for r in rows)
    assert rows == table.rows()


@pytest.mark.parametrize(
    "start, end, error",
    [
        (dt.datetime(2026, 1, 2), dt.datetime(2026, 1, 1), ValueError),
        (3.5, None, TypeError),
        ("not a date", None, ValueError),
    ])
def test_bad_times_are_refused(conn, start, end, error):
    flow = kivclient.find(conn, FLOW_1)
    with pytest.raises((error, kivclient.Error)):
        flow.request(start, end)


def test_bad_aggregate_or_interval(conn):
    flow = kivclient.find(conn, FLOW_1)
    with pytest.raises(ValueError):
        flow.request(interval=-5)
    with pytest.raises(kivclient.Error) as raised:
        flow.request("=NOW()-1", "=NOW()", interval=60, aggregate="MEDIAN")
    assert raised.value.Number == kivclient.kivErrDataRequestFailed


def _rule_ending_daylight_time_on(day):
    """A POSIX zone (UTC+1, daylight UTC+2) whose daylight time ends at 03:00 local on day."""
    def m_rule(d):
        week = (d.day - 1) // 7 + 1
        if d.day + 7 > calendar.monthrange(d.year, d.month)[1]:
            week = 5
        return f"M{d.month}.{week}.{(d.weekday() + 1) % 7}"
    begin = day + dt.timedelta(days=14)
    return f"XST-1XDT,{m_rule(begin)}/2,{m_rule(day)}/3"


def test_the_repeated_hour_stays_distinct(where, monkeypatch):
    """Daylight time ends two days ago in a made-up zone, inside the demo's week of one-minute
    samples: the local hour 02:00-03:00 repeats, yet the index keeps every sample, in order."""
    day = dt.date.today() - dt.timedelta(days=2)
    monkeypatch.setenv("TZ", _rule_ending_daylight_time_on(day))
    with kivclient.connect(**where) as conn:
        flow = kivclient.find(conn, FLOW_1)
        start = dt.datetime.combine(day, dt.time(1, 30))
        end = dt.datetime.combine(day, dt.time(3, 30))
        table = flow.request(start, end)
        arrays = table.to_numpy()
        local_times = [row[0] for row in table]
        frame = table.to_pandas()
    utc = arrays["DateTime"]
    # 01:30-03:30 local holds 2 h of daylight and 1 h of standard time: 181 minutes.
    assert len(utc) == 181
    assert np.all(np.diff(utc) == np.timedelta64(60, "s"))
    # Local times repeat (02:00 .. 02:59 twice) but the aware index does not.
    assert len(set(local_times)) == 181 - 60
    assert frame.index.is_unique and frame.index.is_monotonic_increasing
    assert (frame.index.tz_convert("UTC").tz_localize(None).values == utc).all()
    # The wall clock goes back once, from 02:59 to 02:00, and the index tells the two apart.
    wall = frame.index.tz_localize(None)
    back = np.flatnonzero(np.diff(wall.asi8) < 0)
    assert list(back) == [89]
    assert (wall[89].hour, wall[89].minute, wall[90].hour, wall[90].minute) == (2, 59, 2, 0)
    assert str(frame.index[89]).endswith("+02:00") and str(frame.index[90]).endswith("+01:00")
    assert frame.index[0].hour == 1 and frame.index[-1].hour == 3


def test_numpy_columns_tell_null_from_zero():
    # A stored Null and a stored zero (the first day of the calendar, 0.0) look alike in place.
    table = kivclient.Recordset()
    table.AppendField("DateTime", 7, 8, 32)
    table.AppendField("Value", 5, 8, 32)
    table.Open()
    rows = ((dt.datetime(1899, 12, 30), 0.0), (None, None), (dt.datetime(2024, 1, 1, 12), 1.5))
    for when, value in rows:
        table.AddNew()
        table.SetValue("DateTime", when)
        table.SetValue("Value", value)
        table.Update()
    arrays = table.to_numpy(utc=False)
    assert list(arrays["DateTime"].astype("datetime64[s]").astype(str)) == [
        "1899-12-30T00:00:00", "NaT", "2024-01-01T12:00:00"]
    values = arrays["Value"]
    assert values[0] == 0.0 and np.isnan(values[1]) and values[2] == 1.5


@pytest.mark.parametrize("start, end", [
    ("yesterday", None),
    ("2024-13-01", None),
    ("2024-10-27 25:00:00", None),
    ("=1+2", None),
    (None, "=NOW(("),
    (dt.datetime(2024, 1, 2), "2024-01-01 00:00:00"),
])
def test_times_that_are_no_times_are_refused_before_asking(conn, start, end):
    flow = kivclient.find(conn, FLOW_1)
    asked = []
    conn.Handlers.DataRequestBegin = lambda: asked.append(True)
    with pytest.raises(ValueError):
        flow.request(start, end)
    with pytest.raises(ValueError):
        kivclient.request(conn, [flow], start, end)
    assert not asked
