#!/usr/bin/env python3
"""A second decoder of the portal wire, written from docs/protocol.md alone
(standard library only): it asks a daemon for time series with and without
announcing column texts and checks that both answers decode to the same
values, bit for bit, and that date serial numbers rounded to milliseconds, as
the document says, give the exact times the column texts carry.

Usage: column_texts_check.py PORT DATABASE USER PASSWORD
"""
import json
import math
import sys
import urllib.request

MS_PER_DAY = 86400000


def call(port, method, params, announce):
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params})
    headers = {"Content-Type": "application/json"}
    if announce:
        headers["Kiv-Columns"] = "text"
    request = urllib.request.Request(f"http://127.0.0.1:{port}/rpc", data=body.encode(),
                                     headers=headers)
    with urllib.request.urlopen(request, timeout=60) as answer:
        message = json.loads(answer.read())
        if "error" in message:
            raise SystemExit(f"FAIL: {method}: {message['error']}")
        return answer.headers.get("Kiv-Columns"), message["result"]


def serial_from_ms(m):
    d, r = divmod(m, MS_PER_DAY)
    day = 25569 + d
    fraction = r / MS_PER_DAY
    return day + fraction if day >= 0 else day - fraction


def ms_from_serial(serial):
    """Milliseconds since 1970 of a date serial number, to the nearest one."""
    day = math.trunc(serial)
    return (day - 25569) * MS_PER_DAY + round(abs(serial - day) * MS_PER_DAY)


def running_ms(text):
    """The times of a date column text, as the milliseconds it sums up."""
    out, time = [], 0
    for cell in text.split(","):
        time += int(cell)
        out.append(time)
    return out


def column_text(text, field_type, rows):
    cells = text.split(",") if rows > 0 else []
    if len(cells) != rows:
        raise SystemExit(f"FAIL: {len(cells)} cells for {rows} rows")
    if field_type in (4, 5):
        # float() also reads "NaN", "Infinity" and "-Infinity".
        return [None if cell == "" else float(cell) for cell in cells]
    if field_type in (7, 133, 134, 135):
        out, time = [], 0
        for cell in cells:
            if cell == "":
                out.append(None)
            else:
                time += int(cell)
                out.append(serial_from_ms(time))
        return out
    raise SystemExit(f"FAIL: a column text for field type {field_type}")


def table(value):
    """A recordset as {name: [cells]}; dates as serial numbers."""
    if not isinstance(value, dict) or value.get("$t") != "recordset":
        raise SystemExit(f"FAIL: no recordset: {str(value)[:200]}")
    rows = value["rowCount"]
    out, texts = {}, 0
    for field, column in zip(value["fields"], value["columns"]):
        if isinstance(column, str):
            texts += 1
            out[field["name"]] = column_text(column, field["type"], rows)
        else:
            out[field["name"]] = [c["v"] if isinstance(c, dict) else c for c in column]
    return out, texts


def find(port, cs, element_type, parent, name):
    _, result = call(port, "Elements", [cs, element_type, parent], False)
    found, _ = table(result["value"])
    for element_id, element_name in zip(found["ID"], found["Name"]):
        if element_name == name:
            return element_id
    raise SystemExit(f"FAIL: no element {name}")


def flow_request(port, cs):
    """The demo's Flow attribute and a request table of all its samples: (ID, table)."""
    item = -1
    for name in ("Demo Plant", "North Area", "Pump P-101"):
        item = find(port, cs, 0, item, name)
    flow = find(port, cs, 1, item, "Flow")
    parameters = [("STARTDATETIME", "1900-01-01 00:00:00"), ("ENDDATETIME", "9999-12-31"),
                  ("MAXROWS", "100000")]
    request = {"$t": "recordset",
               "fields": [{"name": "AttribID", "type": 3, "size": 4, "attributes": 32},
                          {"name": "Alias", "type": 200, "size": 255, "attributes": 32},
                          {"name": "ParamName", "type": 200, "size": 255, "attributes": 32},
                          {"name": "ParamValue", "type": 200, "size": 255, "attributes": 32},
                          {"name": "ArrayIndex", "type": 3, "size": 4, "attributes": 32}],
               "rowCount": len(parameters),
               "columns": [[flow] * len(parameters), ["Flow"] * len(parameters),
                           [p[0] for p in parameters], [p[1] for p in parameters],
                           [None] * len(parameters)]}
    return flow, request


def main():
    port, database, user, password = sys.argv[1:5]
    cs = f"{database},{user},0,{password}"
    flow, request = flow_request(port, cs)
    announced, compact = call(port, "DataRequest", [cs, True, request], True)
    plain_header, plain = call(port, "DataRequest", [cs, True, request], False)
    if announced != "text" or plain_header is not None:
        raise SystemExit(f"FAIL: Kiv-Columns answered {announced!r} and {plain_header!r}")
    compact_table, texts = table(compact["value"][0])
    plain_table, plain_texts = table(plain["value"][0])
    if texts != 2 or plain_texts != 0:
        raise SystemExit(f"FAIL: {texts} column texts announced, {plain_texts} without")
    rows = len(plain_table["DateTime"])
    if rows < 1000 or compact_table != plain_table:
        raise SystemExit(f"FAIL: the column texts do not give the plain answer ({rows} rows)")
    exact = running_ms(compact["value"][0]["columns"][0])
    if [ms_from_serial(serial) for serial in plain_table["DateTime"]] != exact:
        raise SystemExit("FAIL: serial numbers rounded to milliseconds are not the exact times")
    if any(ms % 60000 for ms in exact):
        raise SystemExit("FAIL: the demo's one-minute samples are not on whole minutes")
    print(f"ok: {rows} rows read from column texts, equal to the plain answer")


if __name__ == "__main__":
    main()
