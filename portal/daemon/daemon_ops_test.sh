#!/usr/bin/env bash
# The operator's side of kiv-portal: init into a missing folder, every default
# in serve --help, the request log (text and JSON, never a password), and
# import of history files.
# Usage: daemon_ops_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
source "$(dirname "$0")/../../tests/support/check_lib.sh"
export KIV_PORTAL_ADMIN_PASSWORD=admin-secret

# -- init makes a missing data folder, with its parents, owner-only
data="$work/new/data"
"$portal" init --data "$data" --name demo --demo --hash-cost min > /dev/null
for folder in "$work/new" "$data"; do
  [[ "$(stat -c %a "$folder")" == 700 ]] || fail "$folder is not owner-only"
done
touch "$work/plain-file"
for bad in "$work/plain-file" "$work/plain-file/data"; do
  if "$portal" init --data "$bad" --name demo --hash-cost min 2> "$work/init.err"; then
    fail "init into $bad succeeded"
  fi
  grep -q "^kiv-portal: Cannot make the data folder $bad: .*not a folder$" "$work/init.err" ||
    fail "no clear message for $bad: $(cat "$work/init.err")"
done
if env -u KIV_PORTAL_ADMIN_PASSWORD "$portal" init --data "$work/nopw" --name x 2> /dev/null; then
  fail "init without a password succeeded"
fi
[[ ! -e "$work/nopw" ]] || fail "a failed init left a folder behind"

# -- serve --help shows the default of every option that has one
"$portal" serve --help > "$work/help.txt"
options="$(grep -oE '^  --[a-z-]+' "$work/help.txt" | tr -d ' ')"
for option in $options; do
  case "$option" in --help | --data | --stores | --tls-cert | --tls-key | --public-name | --config) continue ;; esac
  grep -qE "^  $option [^ ]*=[^ ]+" "$work/help.txt" || fail "serve --help shows no default for $option"
done
for shown in '--threads INT=8' '--port INT=8417' '--listen TEXT=127.0.0.1' \
  '--durability full|normal=normal' '--log-format json|text=text' '--body-budget MIB=256' \
  'Fixed limits:'; do
  grep -qF -- "$shown" "$work/help.txt" || fail "serve --help lacks '$shown'"
done

# -- the request log
call() {
  curl -s -o /dev/null -X POST "http://127.0.0.1:$port/rpc" -H 'Content-Type: application/json' -d "$1"
}
rpc() { printf '{"jsonrpc":"2.0","id":%s,"method":"%s","params":[%s]}' "$1" "$2" "$3"; }
good='"demo,admin,0,admin-secret"'
requests() {
  call "$(rpc 1 TestConnection "$good")"
  call "$(rpc 2 TestConnection '"demo,admin,0,wrong-secret"')"
  call "$(rpc 3 TestConnection '"demo,nobody,0,other-secret"')"
  call "[$(rpc 4 Elements "$good,0,-1"),$(rpc 5 Elements '"demo,admin-secret",0,-1'),$(rpc 6 Nope "$good")]"
  call '{"jsonrpc":"2.0","id":7,"method":"TestConnection","params":["demo,admin,0,admin-secret"'
  call "$(rpc 8 Elements "$good,\"zero-secret\",-1")"
  # A user name that would forge a line of its own.
  call "$(rpc 9 TestConnection '"demo,x\nkiv-portal: request forged\"q,0,forged-secret"')"
}

stop_portal() {
  kill -TERM "$server"
  wait "$server" || fail "the server did not stop cleanly"
  server=""
}

start_portal "$portal" "$data" "$work/text.log" --hash-cost min
requests
stop_portal
grep -qE '^kiv-portal: request time=20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z address="127\.0\.0\.1" user="admin" database="demo" method="Elements" ms=[0-9]+\.[0-9]{3} rows=3 result=ok$' \
  "$work/text.log" || fail "no text line for Elements: $(cat "$work/text.log")"
grep -q '^kiv-portal: login refused: user "admin" of "demo" from "127.0.0.1": wrong password$' \
  "$work/text.log" || fail "the refused login has no line of its own"
[[ "$(grep -c '^kiv-portal: request ' "$work/text.log")" == 9 ]] || fail "not one line per call"
grep -qF 'user="x\x0Akiv-portal: request forged\x22q" database="demo"' "$work/text.log" ||
  fail "a user name is not escaped: $(cat "$work/text.log")"

start_portal "$portal" "$data" "$work/json.log" --hash-cost min --log-format json
requests
stop_portal
grep -v -e '^listening on' -e '^stopping' "$work/json.log" > "$work/json.lines"
python3 - "$work/json.lines" << 'PY' || fail "the JSON log: $(cat "$work/json.lines")"
import json, re, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
for line in lines:
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", line["time"]), line
requests = [line for line in lines if "result" in line]
refused = [line["message"] for line in lines if "message" in line]
assert len(requests) == 9, requests
assert all(r["address"] == "127.0.0.1" and r["ms"] >= 0 for r in requests), requests
seen = [(r.get("method"), r.get("user"), r.get("rows"), r["result"], r.get("error"))
        for r in requests]
assert seen == [
    ("TestConnection", "admin", None, "ok", None),
    ("TestConnection", "admin", None, "ok", None),   # refused: answered false
    ("TestConnection", "nobody", None, "ok", None),
    ("Elements", "admin", 3, "ok", None),
    ("Elements", None, None, "error", -2147220991),  # the connection string is malformed
    ("Nope", None, None, "error", 438),
    (None, None, None, "error", -32700),
    ("Elements", "admin", None, "error", 13),
    ("TestConnection", 'x\nkiv-portal: request forged"q', None, "ok", None),
], seen
assert all(r["database"] == "demo" for r in requests if "user" in r), requests
assert refused == ['login refused: user "admin" of "demo" from "127.0.0.1": wrong password',
                   'login refused: user "nobody" of "demo" from "127.0.0.1": unknown user',
                   'login refused: user "x\\x0Akiv-portal: request forged\\x22q" of "demo" from '
                   '"127.0.0.1": unknown user'], refused
PY
if grep -q secret "$work/text.log" "$work/json.log"; then fail "a log holds a password"; fi

# -- import
flow="Demo Plant/North Area/Pump P-101/Flow"
import_file() { "$portal" import --data "$data" --name demo --attribute "$flow" "$@"; }
samples() {
  python3 - "$data/demo.kivdb" "$1" "$2" << 'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows = db.execute("SELECT s.t, s.value FROM samples s JOIN attributes a ON a.id = s.attribute_id"
                  " JOIN items i ON i.id = a.item_id WHERE i.name = 'Pump P-101' AND a.name = 'Flow'"
                  " AND s.t BETWEEN ? AND ? ORDER BY s.t", (int(sys.argv[2]), int(sys.argv[3])))
print(" ".join(f"{t}={v:g}" for t, v in rows))
PY
}
# 2030-01-01 00:00:00 UTC and on; local times in a zone one hour east (two in summer).
t0=1893456000
printf '\xEF\xBB\xBFtime,value\r\n2030-01-01T00:00:00Z,1.5\r\n"2030-01-01 01:01", -2\r\n\r\n2030-01-01T02:02:00+02:00 , 3e2\n' \
  > "$work/history.csv"
TZ=CET-1CEST,M3.5.0,M10.5.0/3 import_file "$work/history.csv" > "$work/import.out"
[[ "$(cat "$work/import.out")" == "imported 3 rows into $flow" ]] || fail "import: $(cat "$work/import.out")"
[[ "$(samples $t0 $((t0 + 3600)))" == "$t0=1.5 $((t0 + 60))=-2 $((t0 + 120))=300" ]] ||
  fail "imported samples: $(samples $t0 $((t0 + 3600)))"
printf '2030-07-01 12:00:00,7\n2030-01-01T00:00:00Z,8\n' |
  TZ=CET-1CEST,M3.5.0,M10.5.0/3 import_file - > /dev/null
[[ "$(samples $t0 $t0) $(samples 1909130400 1909130400)" == "$t0=8 1909130400=7" ]] ||
  fail "standard input, summer time, or replacing a stored time: $(samples $t0 $t0)"

# A bad row names its line, and nothing of the file is imported.
before="$(samples 0 9999999999 | wc -w)"
bad_rows=(
  "3|2031-01-01 00:00,1\n2031-01-01 00:01,2\n2031-01-01 00:02,1,5\n|time,value only"
  "2|2031-01-01 00:00,1\n2031-01-01 00:01,2,5\n|time,value only"
  "2|2031-01-01 00:00,1\n2031-01-01 00:01,\n|'' is not a number"
  "2|2031-01-01 00:00,1\n2031-01-01 00:01,1;5\n|'1;5' is not a number"
  "2|2031-01-01 00:00,1\n2031-01-01 00:01,nan\n|'nan' is not a number"
  "2|2031-01-01 00:00,1\n2031-01-01 00:01\n|a row is time,value"
  "3|time,value\n2031-01-01 00:00,1\n2031-13-01 00:00,2\n|'2031-13-01 00:00' is not a time"
  "1|31.12.2031 00:00,1\n|'31.12.2031 00:00' is not a time"
  "3|2031-01-01T00:00Z,1\n2031-01-01T00:01Z,1\n2031-01-01T01:00+01:00,2\n|is on line 1 as well"
)
for case in "${bad_rows[@]}"; do
  IFS='|' read -r line rows message <<< "$case"
  if printf "$rows" | import_file - 2> "$work/import.err" > /dev/null; then
    fail "a bad file was imported: $rows"
  fi
  grep -qF "kiv-portal: line $line: " "$work/import.err" && grep -qF "$message" "$work/import.err" ||
    fail "no line $line and '$message' for $rows: $(cat "$work/import.err")"
done
[[ "$(samples 0 9999999999 | wc -w)" == "$before" ]] || fail "a bad file imported rows"

# The attribute must exist and hold a time series.
for wrong in "Demo Plant/North Area/Pump P-101/Nope|No attribute \"Nope\" in Demo Plant/North Area/Pump P-101" \
  "Demo Plant/Nowhere/Flow|No item Demo Plant/Nowhere" \
  "Demo Plant/North Area/Pump P-101|No attribute" \
  "Demo Plant/North Area/Pump P-101/Setpoint|no time series"; do
  IFS='|' read -r path message <<< "$wrong"
  if printf '2031-01-01 00:00,1\n' | "$portal" import --data "$data" --name demo \
    --attribute "$path" - 2> "$work/import.err"; then fail "import into $path succeeded"; fi
  grep -qF "$message" "$work/import.err" || fail "import into $path: $(cat "$work/import.err")"
done
for unreadable in "$work/missing.csv" "$work"; do
  if import_file "$unreadable" 2> "$work/import.err"; then fail "$unreadable was imported"; fi
  grep -qF "Cannot read $unreadable" "$work/import.err" || fail "$(cat "$work/import.err")"
done

# -- rollup: a database whose rollups went missing is rolled up again from
# its samples, and marked complete.
rollups() {
  python3 - "$data/demo.kivdb" "$1" << 'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute(sys.argv[2])
db.commit()
print(db.execute("SELECT (SELECT count(*) FROM sample_rollups), (SELECT ready FROM rollup_status)").fetchone())
PY
}
made="$(rollups "SELECT 1")"
[[ "$(rollups "DELETE FROM sample_rollups")" == "(0, 1)" ]] || fail "rollups not deleted"
rollups "UPDATE rollup_status SET ready = 0" > /dev/null
"$portal" rollup --rebuild --data "$data" --name demo > "$work/rollup.out" ||
  fail "rollup: $(cat "$work/rollup.out")"
grep -qE "^rolled up the samples of [1-9][0-9]* attributes$" "$work/rollup.out" ||
  fail "rollup: $(cat "$work/rollup.out")"
[[ "$(rollups "SELECT 1")" == "$made" && "$made" == *", 1)" ]] ||
  fail "rebuilt rollups: $(rollups "SELECT 1"), made $made"
if "$portal" rollup --data "$data" --name demo 2> /dev/null; then fail "rollup without --rebuild"; fi
if "$portal" rollup --rebuild --data "$data" --name nope 2> "$work/rollup.err"; then
  fail "rollup of a missing database"
fi
echo "daemon operator test passed"
