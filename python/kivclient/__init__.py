"""KivClient for Python: the plant-data portal's object model, and tables as NumPy and pandas.

The classes keep the library's names (KivConnection, KivItem, KivAttribute, ...), so the
library's documentation applies: properties are Python properties, collections are sized,
iterable and indexable as the library's are (1-based positions, None for a miss), events are
callables assigned to ``connection.Handlers``. Failures raise ``kivclient.Error`` with the
library's ``Number``, ``Source`` and ``Description``.

The Python way on top::

    with kivclient.connect(server="127.0.0.1:8417", database="demo",
                           user="admin", password_file="admin.pw") as conn:
        flow = kivclient.find(conn, "Demo Plant/North Area/Pump P-101/Flow")
        frame = flow.request(start, end).to_pandas()
"""

from __future__ import annotations

import datetime as _datetime
import io as _io
import os as _os
import re as _re
import struct as _struct
import zoneinfo as _zoneinfo
import weakref as _weakref
from typing import Optional, Sequence, Union

from ._core import *  # noqa: F401,F403
from ._core import __version__
from . import request_parameters as _rp
from . import subscriptions as _subscriptions
from .subscriptions import Subscription, SubscriptionGap
from ._core import (
    Error,
    KivAttribute,
    KivConnection,
    KivDataParameters,
    KivDataRequests,
    KivItem,
    Recordset,
    _create_samples,
    _login_failed_number,
    _match_path,
    _register_embedded_portal,
    _request_data_in_utc,
    _request_in_utc,
    _unregister_embedded_portal,
    _utc_text,
    _use_embedded_portal,
    kivErrDataRequestFailed,
    kivTypeDateTime,
    kivTypeLong,
    kivTypeString,
    kivStateDisconnected,
)
from ._core import _to_numpy as _core_to_numpy

__all__ = [name for name in dir() if not name.startswith("_")] + [
    "connect",
    "find",
    "request",
    "local_zone",
]

Element = Union[KivItem, KivAttribute]
DateLike = Union[_datetime.datetime, _datetime.date, str]


def _error(kind, number: int, source: str, description: str) -> Error:
    # An error of the package's own with the attributes every kivclient.Error has.
    error = kind(description)
    error.Number, error.Source, error.Description = number, source, description
    return error


class LoginRefused(Error):
    """The portal refused the login (wrong user or password). Number is the portal's number for
    a failed login, as other calls report it."""


def _read_password(password: Optional[str], password_file: Optional[str]) -> str:
    if password is not None and password_file is not None:
        raise ValueError("give password or password_file, not both")
    if password_file is None:
        return password or ""
    with open(password_file, encoding="utf-8") as handle:
        return handle.readline().rstrip("\r\n")


def connect(
    server: Optional[str] = None,
    data: Optional[str] = None,
    database: Optional[str] = None,
    user: Optional[str] = None,
    password: Optional[str] = None,
    password_file: Optional[str] = None,
    integrated: bool = False,
    timeout: int = 30000,
    ca_file: Optional[str] = None,
) -> KivConnection:
    """Opens a connection and returns it. The connection is also a context manager: a ``with``
    block closes it at its end, as ``close()`` does.

    ``server`` is a portal daemon ("host", "host:port", "http://host[:port]" or
    "https://host[:port]", verified against the system's trust store); ``data`` is a data folder
    served inside this process instead (one folder at a time per process; connections to it
    share it until they are closed). ``ca_file`` adds the CA certificates of a PEM file for an
    https:// portal. ``database`` may be left out when the portal has exactly one. The password
    comes from ``password`` or the first line of ``password_file``; it is not kept after the
    login. Raises ``LoginRefused`` when the portal refuses the login and ``kivclient.Error`` for
    other failures.
    """
    if (server is None) == (data is None):
        raise ValueError("give exactly one of server (a portal daemon) or data (a data folder)")
    if server is not None:
        # "http://" is the transport's default; an https:// address goes as it is.
        if server.lower().startswith("http://"):
            server = server[len("http://"):]
        server = server.rstrip("/")
    connection = KivConnection()
    if ca_file is not None:
        if data is not None:
            raise ValueError("ca_file is for an https:// server")
        connection.UseCaFile(ca_file)
    embedded = data is not None
    if embedded:
        if not _os.path.isdir(data):
            raise FileNotFoundError(f"no data folder {data!r}")
        _embedded_portal.enter(data)
        # The in-process portal is left when the connection is closed, or else when it is
        # dropped.
        _closers[connection] = _weakref.finalize(connection, _embedded_portal.leave)
    try:
        if embedded:
            _use_embedded_portal(connection)
        machine = "embedded" if embedded else server
        if database is None:
            names = connection.GetRegisteredServers(machine, timeout)
            if len(names) != 1:
                raise ValueError(
                    "the portal has no database" if not names
                    else "the portal has several databases; choose one: " + ", ".join(names))
            database = names[0]
        if not user and not integrated:
            raise ValueError("give user (or integrated=True)")
        if "," in database or (user and "," in user):
            raise ValueError("a database or user name cannot contain a comma")
        connection.UseHTTP = not embedded
        connection.KivServer = database
        connection.UserID = user or ""
        connection.IntegratedSecurity = integrated
        connection.Password = "" if integrated else _read_password(password, password_file)
        try:
            opened = connection.OpenConnection("", "" if embedded else server, timeout)
        finally:
            connection.Password = ""
        if not opened:
            raise _error(LoginRefused, _login_failed_number, "KivClient.KivConnection",
                         f"login refused: user {user!r} on database {database!r}")
    except BaseException:
        _close(connection)
        raise
    return connection


# The connections of connect() that use the in-process portal: what leaves it.
_closers = _weakref.WeakKeyDictionary()


def _close(connection: KivConnection) -> None:
    """Closes the connection (when open) and lets go of the in-process portal it used."""
    if connection.State != kivStateDisconnected:
        connection.CloseConnection()
    closer = _closers.pop(connection, None)
    if closer is not None:
        closer()


def _enter(connection: KivConnection) -> KivConnection:
    return connection


def _exit(connection: KivConnection, *exc_info) -> None:
    _close(connection)


class _EmbeddedPortal:
    """The process has one in-process portal: connections to the same data folder share it
    while any is open; another folder waits its turn with an error."""

    def __init__(self):
        import threading

        self._lock = threading.Lock()
        self._folder = None
        self._users = 0

    def enter(self, folder):
        folder = _os.path.realpath(folder)
        with self._lock:
            if self._users and folder != self._folder:
                raise ValueError(f"this process already serves the data folder {self._folder!r}; "
                                 "close its connections first")
            if not self._users:
                _register_embedded_portal(folder)
                self._folder = folder
            self._users += 1

    def leave(self):
        with self._lock:
            self._users -= 1
            if not self._users:
                _unregister_embedded_portal()
                self._folder = None


_embedded_portal = _EmbeddedPortal()


def find(connection: KivConnection, path: str) -> Element:
    """The item or attribute at a path of names ("Demo Plant/North Area/Pump P-101/Flow"),
    compared without regard to letter case; the last name may be an attribute of the item
    before it. Raises KeyError naming the first part that is not found."""
    names, matched, item, attribute = _match_path(connection, path)
    if not names:
        raise KeyError("an empty path")
    if matched < len(names):
        raise KeyError(f"no {names[matched]!r} in {'/'.join(names[:matched]) or 'the top level'}")
    return attribute if attribute is not None else item


def _siblings(first: Optional[KivItem]) -> list:
    items = []
    while first is not None:
        items.append(first)
        first = first.NextSibling
    return items


def _as_parameter_time(value: DateLike):
    # Texts pass as they are (local date-time texts or "=" expressions).
    if isinstance(value, (str, _datetime.datetime, _datetime.date)):
        return value
    raise TypeError("a time is a datetime, a date or a text")


def _parameters(attribute: KivAttribute, start, end, interval, aggregate, max_rows,
                exact: Optional[set] = None):
    """The attribute's own parameters with the given ones in their place. With ``exact`` (a
    set), start and end go in as the UTC texts of the instants they name and their names are
    added to it (for _request_in_utc); without, as given, for the library to read."""
    parameters = KivDataParameters()
    for parameter in attribute.Parameters or []:
        parameters.Add(parameter.Name, parameter.Value, parameter.DataType, parameter.Index)

    types = {"DateTime": kivTypeDateTime, "Long": kivTypeLong, "String": kivTypeString}

    def put(name, value):
        data_type = types[_rp.REQUEST_PARAMETERS[name]]
        parameters.Remove(name)
        if parameters.Add(name, value, data_type) is None:
            raise ValueError(f"the value of {name} is not valid: {value!r}")

    times = {}
    for name, value in ((_rp.START_DATETIME, start), (_rp.END_DATETIME, end)):
        if value is None:
            continue
        value = _as_parameter_time(value)
        if exact is not None:
            value = _utc_text(_instant_or_text(value), name)
            exact.add(name)
            times[name] = value
        put(name, value)
    if len(times) == 2 and all(times.values()) and \
            _instant(times[_rp.END_DATETIME]) < _instant(times[_rp.START_DATETIME]):
        raise ValueError("end is before start")
    if interval is not None:
        seconds = interval.total_seconds() if isinstance(interval, _datetime.timedelta) else interval
        if seconds < 0 or int(seconds) != seconds:
            raise ValueError("interval is a whole number of seconds, 0 or more")
        put(_rp.INTERVAL, int(seconds))
    if aggregate is not None:
        put(_rp.AGGREGATE, str(aggregate).upper())
    if max_rows is not None:
        if int(max_rows) < 1:
            raise ValueError("max_rows is 1 or more")
        put(_rp.MAX_ROWS, int(max_rows))
    return parameters


def _instant_or_text(value):
    # An ISO 8601 text with "Z" or an offset ("2026-12-22T07:00+01:00") is the instant it
    # names; other texts are read as the library reads parameters.
    if isinstance(value, str):
        try:
            parsed = _datetime.datetime.fromisoformat(value.strip())
        except ValueError:
            return value
        if parsed.tzinfo is not None:
            return parsed
    return value


def _instant(text: str) -> tuple:
    # A date-time text as numbers that compare in time order (its year may have fewer digits).
    return tuple(int(part) for part in _re.split(r"[- :]", text))


# The instants of the date fields of the tables the package's requests received, by table:
# to_numpy and to_pandas give each row its own instant, also in the repeated autumn hour.
_instants = _weakref.WeakKeyDictionary()


def _attribute_request(self: KivAttribute, start: Optional[DateLike] = None,
                       end: Optional[DateLike] = None, interval=None,
                       aggregate: Optional[str] = None, max_rows: Optional[int] = None) -> Recordset:
    """The attribute's data from ``start`` to ``end`` as a Recordset (times in local time).

    Times may be aware datetimes (the instant they name, also in the hour that repeats when
    daylight-saving time ends), naive ones (local time; in the repeated hour ``fold`` picks the
    pass, 0 the first), dates (local midnight), or texts as the portal parameters take them
    (local "yyyy-mm-dd hh:mm:ss", "=NOW()-1"); a text that gives no time raises ValueError.
    ``interval`` (seconds or a timedelta) and ``aggregate`` ("AVG", "MIN", "MAX", "SUM",
    "COUNT", "FIRST", "LAST") aggregate a time series; ``max_rows`` caps the rows. Ctrl-C
    interrupts the wait."""
    exact = set()
    parameters = _parameters(self, start, end, interval, aggregate, max_rows, exact)
    table, received = _request_data_in_utc(self, parameters, exact, _rp.END_DATETIME)
    _keep_instants(received)
    if table is None:
        raise _error(Error, kivErrDataRequestFailed, "KivClient.KivAttribute",
                     "Data request failed (the portal sent no table)")
    return table


def _keep_instants(received) -> None:
    for table, instants in received:
        _instants[table] = instants


def request(connection: KivConnection, attributes: Sequence[KivAttribute], start=None, end=None,
            interval=None, aggregate=None, max_rows=None, combine: bool = False) -> dict:
    """Requests several attributes in one exchange. Returns a dict from each attribute's path to
    its table; with ``combine`` the library merges the time series into one table, found under
    the key "combined" (other formats stay under their paths). Times as for
    KivAttribute.request."""
    exact = set()
    requests = KivDataRequests()
    requests.Combine = combine
    for attribute in attributes:
        if requests.Add(attribute, _parameters(attribute, start, end, interval, aggregate,
                                               max_rows, exact)) is None:
            raise ValueError(f"{attribute.Path!r} is requested twice")
    _, received = _request_in_utc(connection, requests, exact, _rp.END_DATETIME)
    tables = {}
    if requests.Data is not None:
        tables["combined"] = requests.Data
    for item in requests:
        if item.Data is not None:
            tables[item.Attrib.Path] = item.Data
    _keep_instants(received)
    return tables


def local_zone() -> _datetime.tzinfo:
    """The user's time zone as a tzinfo, read as the library reads it: TZ when set (a zone name,
    ":/path/file" or a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; the empty TZ is UTC),
    otherwise /etc/localtime. A zone that cannot be read is UTC, as for the library."""
    name = _os.environ.get("TZ")
    if name is None:
        return _zone_from_file("/etc/localtime")
    if name == "":
        return _datetime.timezone.utc
    if name.startswith(":"):
        name = name[1:]
    if name.startswith("/"):
        return _zone_from_file(name)
    try:
        return _zoneinfo.ZoneInfo(name)
    except (_zoneinfo.ZoneInfoNotFoundError, ValueError):
        pass
    try:
        return _zoneinfo.ZoneInfo.from_file(_io.BytesIO(_tzif_of_rule(name)), key=name)
    except ValueError:
        return _datetime.timezone.utc


def _zone_from_file(path: str) -> _datetime.tzinfo:
    # A link into the zone database names its zone ("Europe/Berlin").
    real = _os.path.realpath(path)
    for root in _zoneinfo.TZPATH:
        if real.startswith(root.rstrip("/") + "/"):
            try:
                return _zoneinfo.ZoneInfo(real[len(root.rstrip("/")) + 1:])
            except (_zoneinfo.ZoneInfoNotFoundError, ValueError):
                break
    try:
        with open(path, "rb") as handle:
            return _zoneinfo.ZoneInfo.from_file(handle, key=path)
    except (OSError, ValueError):
        return _datetime.timezone.utc


def _tzif_of_rule(rule: str) -> bytes:
    # A zone file without transitions whose footer is the rule: every time then follows the
    # rule, as the library applies the present rules to every year.
    chars = b"UTC\0"
    header = b"TZif2" + b"\0" * 15 + _struct.pack(">6l", 0, 0, 0, 0, 1, len(chars))
    block = header + _struct.pack(">lBB", 0, 0, 0) + chars
    return block + block + b"\n" + rule.encode("ascii") + b"\n"


def _to_numpy(self: Recordset, utc: bool = True) -> dict:
    """The columns as a dict of NumPy arrays: dates as datetime64[us] in UTC (local with
    ``utc=False``), numbers as float64 or int64 (float64 with NaN where values are missing),
    Booleans as bool, text and other values as object. The rows are those the table shows
    (filter and sort applied). The tables of request() give every row the instant it was
    received with; in other tables (and while a filter or sort is set) a time in the hour that
    repeats when daylight-saving time ends is read in row order: the first pass as daylight
    time, the second as standard time."""
    return _core_to_numpy(self, utc, _instants.get(self))


def _to_pandas(self: Recordset, tz: Union[str, _datetime.tzinfo, None] = None,
               index: Optional[str] = "DateTime"):
    """The table as a pandas DataFrame. The date column named by ``index`` (when present)
    becomes a time-zone-aware DatetimeIndex in ``tz``: the user's zone by default, or "UTC" or
    any tzinfo; the repeated autumn hour stays distinct. Other date columns are aware too.
    Numbers and text are as in to_numpy()."""
    import pandas as pd

    zone = _pandas_zone(local_zone() if tz is None else tz)
    frame_index = None
    columns = {}
    for name, array in _core_to_numpy(self, True, _instants.get(self)).items():
        if array.dtype.kind == "M":
            aware = pd.DatetimeIndex(_as_nanoseconds(array, name)).tz_localize("UTC")
            aware = aware.tz_convert(zone)
            if frame_index is None and name == index:
                frame_index = aware.rename(name)
                continue
            columns[name] = aware.array
        else:
            columns[name] = array
    return pd.DataFrame(columns, index=frame_index, copy=False)


def _pandas_zone(zone):
    # A zone of the zone database goes to pandas by its name: pandas 1.5 labels the second pass
    # of a repeated hour with the first pass's offset when given the ZoneInfo itself.
    if isinstance(zone, _zoneinfo.ZoneInfo) and zone.key:
        try:
            _zoneinfo.ZoneInfo(zone.key)
            return zone.key
        except (_zoneinfo.ZoneInfoNotFoundError, ValueError):
            pass
    return zone


_NAT = -(2**63)
# pandas keeps nanoseconds in 64 bits: 1677-09-21 to 2262-04-11.
_PANDAS_MICROS = 2**63 // 1000


def _as_nanoseconds(array, name):
    micros = array.view("i8")
    valid = micros[micros != _NAT]
    if valid.size and (valid.min() <= -_PANDAS_MICROS or valid.max() >= _PANDAS_MICROS):
        raise OverflowError(f"column {name!r} holds a date outside pandas' range (1677-2262)")
    return array.astype("datetime64[ns]")


Recordset.to_numpy = _to_numpy
Recordset.to_pandas = _to_pandas
KivAttribute.request = _attribute_request
KivConnection.find = find
KivConnection.close = _close
KivConnection.__enter__ = _enter
KivConnection.__exit__ = _exit
KivConnection.subscribe = _subscriptions.subscribe
