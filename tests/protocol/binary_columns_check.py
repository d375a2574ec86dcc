#!/usr/bin/env python3
"""A decoder of binary columns and streamed tables written from
docs/protocol.md alone (standard library only): it asks a daemon for a time
series announcing streamed tables, binary columns, column texts and nothing,
and checks that the four answers decode to the same values, bit for bit.

Usage: binary_columns_check.py PORT DATABASE USER PASSWORD
"""
import json
import struct
import sys
import urllib.request

import column_texts_check as texts

KINDS = {1: ("<h", 2), 2: ("<i", 4), 3: ("<f", 4), 4: ("<d", 8), 5: ("<d", 8)}


def call(port, method, params, announce):
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params})
    headers = {"Content-Type": "application/json"}
    if announce:
        headers["Kiv-Columns"] = announce
    request = urllib.request.Request(f"http://127.0.0.1:{port}/rpc", data=body.encode(),
                                     headers=headers)
    with urllib.request.urlopen(request, timeout=60) as answer:
        return (answer.headers.get("Content-Type"), answer.headers.get("Kiv-Columns"),
                answer.headers.get("Content-Length"), answer.read())


def cells_of(body, at, form, width, rows):
    """rows cells of a null map at at and the values after it; the end."""
    nulls = body[at:at + (rows + 7) // 8]
    at += (rows + 7) // 8
    cells = [None if nulls[r // 8] >> (r % 8) & 1 else
             struct.unpack_from(form, body, at + r * width)[0] for r in range(rows)]
    return cells, at + rows * width


def decode_stream(body):
    """A streamed answer: its streams' columns, then the answer at its end
    with each table whose columns are {"$s": s} given stream s's columns."""
    if body[:8] != b"KIVSTRM1":
        raise SystemExit("FAIL: no streamed answer")
    at, streams, batches = 8, [], 0
    while True:
        tag = body[at]
        if tag == 1:
            s, count = struct.unpack_from("<IB", body, at + 1)
            kinds = list(body[at + 6:at + 6 + count])
            if s != len(streams):
                raise SystemExit("FAIL: a stream out of order")
            at += 6 + count + 8
            streams.append((kinds, [[] for _ in kinds]))
        elif tag == 2:
            s, rows = struct.unpack_from("<II", body, at + 1)
            if not 1 <= rows <= 65536:
                raise SystemExit(f"FAIL: a batch of {rows} rows")
            at += 9
            kinds, columns = streams[s]
            for kind, column in zip(kinds, columns):
                cells, at = cells_of(body, at, *KINDS[kind], rows)
                column.extend(cells)
            batches += 1
        elif tag == 3:
            (length,) = struct.unpack_from("<Q", body, at + 1)
            at += 9
            if at + length != len(body):
                raise SystemExit("FAIL: the end does not end the body")
            break
        else:
            raise SystemExit(f"FAIL: a frame of tag {tag}")
    head, blocks, message = decode_binary(body[at:])

    def replace(value):
        if isinstance(value, dict):
            columns = value.get("columns")
            if isinstance(columns, list) and columns and all(
                    isinstance(c, dict) and set(c) == {"$s"} for c in columns):
                streamed = streams[columns[0]["$s"]][1]
                if len(streamed) != len(columns) or any(
                        len(c) != value["rowCount"] for c in streamed):
                    raise SystemExit("FAIL: a streamed table unlike its stream")
                return {**value, "columns": streamed}
            return {key: replace(member) for key, member in value.items()}
        if isinstance(value, list):
            return [replace(member) for member in value]
        return value
    return head, batches, replace(message)


def decode_binary(body):
    """The answer's JSON with each {"$b": k} replaced by block k's cells."""
    if body[:8] != b"KIVCOLS1":
        raise SystemExit("FAIL: no binary answer")
    (head_length,) = struct.unpack_from("<Q", body, 8)
    message = json.loads(body[16:16 + head_length].decode("utf-8"))
    at, blocks = 16 + head_length, []
    while at < len(body):
        kind = body[at]
        (rows,) = struct.unpack_from("<Q", body, at + 1)
        cells, at = cells_of(body, at + 9, *KINDS[kind], rows)
        blocks.append(cells)
    if at != len(body):
        raise SystemExit("FAIL: the blocks do not end with the body")

    def replace(value):
        if isinstance(value, dict):
            if set(value) == {"$b"}:
                return blocks[value["$b"]]
            return {key: replace(member) for key, member in value.items()}
        if isinstance(value, list):
            return [replace(member) for member in value]
        return value
    return message, len(blocks), replace(message)


def main():
    port, database, user, password = sys.argv[1:5]
    cs = f"{database},{user},0,{password}"
    flow, request = texts.flow_request(port, cs)
    params = [cs, False, request]
    kind, columns, length, body = call(port, "DataRequest", params, "text, binary")
    if kind != "application/vnd.kiv.columns" or columns != "binary" or int(length) != len(body):
        raise SystemExit(f"FAIL: answered {kind!r}, Kiv-Columns {columns!r}, length {length!r}")
    head, blocks, binary = decode_binary(body)
    if blocks < 3:
        raise SystemExit(f"FAIL: {blocks} blocks (two series columns and ArrayIndex expected)")
    kind, columns, length, stream_body = call(port, "DataRequest", params, "text, binary, stream")
    if kind != "application/vnd.kiv.column-stream" or columns != "stream" or length is not None:
        raise SystemExit(f"FAIL: streamed {kind!r}, Kiv-Columns {columns!r}, length {length!r}")
    stream_head, batches, streamed = decode_stream(stream_body)
    if batches < 1 or '"$s"' not in json.dumps(stream_head):
        raise SystemExit(f"FAIL: {batches} batches, a head naming no stream")
    _, _, _, text_body = call(port, "DataRequest", params, "text")
    _, plain_columns, _, plain_body = call(port, "DataRequest", params, None)
    text, plain = json.loads(text_body)["result"], json.loads(plain_body)["result"]
    if plain_columns is not None:
        raise SystemExit(f"FAIL: Kiv-Columns {plain_columns!r} answered to no announcement")
    binary_table, _ = texts.table(binary["result"]["value"][0])
    streamed_table, _ = texts.table(streamed["result"]["value"][0])
    text_table, _ = texts.table(text["value"][0])
    plain_table, _ = texts.table(plain["value"][0])
    rows = len(plain_table["DateTime"])
    for name, cells in plain_table.items():
        exact = [struct.pack("<d", c) if isinstance(c, float) else c for c in cells]
        for form, table in (("binary", binary_table), ("streamed", streamed_table)):
            if [struct.pack("<d", c) if isinstance(c, float) else c
                    for c in table[name]] != exact:
                raise SystemExit(f"FAIL: the {form} column {name} is not the plain one bit for bit")
    if text_table != plain_table or rows < 1000:
        raise SystemExit(f"FAIL: the three forms disagree ({rows} rows)")
    array_index, _ = texts.table(binary["result"]["byref"]["2"])
    if array_index["ArrayIndex"] != [0, 0, 0]:
        raise SystemExit(f"FAIL: ArrayIndex {array_index['ArrayIndex']}")
    if "$b" not in json.dumps(head):
        raise SystemExit("FAIL: the head names no block")
    print(f"ok: {rows} rows read from binary columns and from {batches} streamed batches,"
          " equal to the plain answer bit for bit")


if __name__ == "__main__":
    main()
