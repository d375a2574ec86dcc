#!/usr/bin/env bash
# Check of kiv's output for scripts and of long-running commands, against a
# small demo database: --format json, jsonl and csv (parsed by Python's json
# and csv modules), ISO 8601 times with their offset across the repeated
# autumn hour, --utc, CSV numbers with '.' in a German locale, table titles,
# the default row cap, Ctrl-C, and kiv watch against kiv-portal on 127.0.0.1.
# Usage: cli_format_test.sh path/to/kiv path/to/kiv-portal
set -euo pipefail
kiv="$1"
portal="$2"
source "$(dirname "$0")/../support/check_lib.sh"
# py SCRIPT: runs Python on standard input; the script fails by assertion.
py() { python3 -c "import csv, json, sys; $1"; }

export TZ=UTC LC_ALL=C.UTF-8
unset KIV_DATA KIV_DATABASE KIV_USER KIV_PASSWORD
umask 077
demo_data "$portal"
end="$(date -u '+%Y-%m-%d %H:00:00')"
start="$(date -u -d "$end 2 hours ago" '+%Y-%m-%d %H:%M:%S')"
run() { "$kiv" --data "$data" --user admin --password-file "$work/admin.pw" "$@"; }
flow1="Demo Plant/North Area/Pump P-101/Flow"
flow2="Demo Plant/North Area/Pump P-102/Flow"
setpoint="Demo Plant/North Area/Pump P-101/Setpoint"

# JSON: one document; a combined table names its attributes; values are
# numbers, times ISO 8601 with their offset.
run --format json request "$flow1" "$flow2" --start "$start" --end "$end" > "$work/out.json"
py "
doc = json.load(sys.stdin)
[table] = doc['tables']
assert table['table'] == '$flow1, $flow2', table['table']
assert table['attributes'] == ['$flow1', '$flow2'], table
assert table['columns'] == ['DateTime', 'Pump P-101/Flow', 'Pump P-102/Flow'], table['columns']
assert len(table['rows']) == 121, len(table['rows'])
first = table['rows'][0]
assert first['DateTime'] == '${start/ /T}+00:00', first
assert isinstance(first['Pump P-101/Flow'], float), first
" < "$work/out.json" || fail "json request: $(head -c 600 "$work/out.json")"
# One attribute: the table is named by its path, not "combined"; in text too.
out="$(run request "$flow1" --start "$start" --end "$end")"
[[ "$(sed -n 1p <<< "$out")" == "== $flow1" ]] || fail "text title: $(head -3 <<< "$out")"
# JSON lines: every row names its table; a time series and a single value
# give two tables.
run write "$setpoint" 47.25 > /dev/null
run --format jsonl request "$setpoint" "$flow1" --start "$start" --end "$end" > "$work/out.jsonl"
py "
rows = [json.loads(line) for line in sys.stdin]
tables = [r['table'] for r in rows]
assert tables.count('$flow1') == 121, tables[:3]
assert tables.count('$setpoint') == 1, tables[:3]
value = next(r['row'] for r in rows if r['table'] == '$setpoint')
assert 47.25 in value.values(), value
" < "$work/out.jsonl" || fail "jsonl request: $(head -c 600 "$work/out.jsonl")"
# Every command that prints tables speaks JSON.
check_json() {
  run --format json "$@" | py "
doc = json.load(sys.stdin)
assert len(doc['tables']) == 1 and doc['tables'][0]['rows'], doc
" || fail "json $*"
  run --format jsonl "$@" | py "
for line in sys.stdin: assert {'table', 'row'} <= json.loads(line).keys(), line
" || fail "jsonl $*"
}
check_json servers
check_json browse --depth 2
check_json show "$flow1"
check_json show --id 7
check_json icons
# browse: item and attribute IDs in columns of their own.
run --format json browse "Demo Plant/North Area/Pump P-101" | py "
rows = json.load(sys.stdin)['tables'][0]['rows']
item = rows[0]; flow = next(r for r in rows if r['path'] == '$flow1')
assert isinstance(item['item_id'], int) and item['attribute_id'] is None, item
assert flow['item_id'] is None and isinstance(flow['attribute_id'], int), flow
" || fail "browse ID columns"

# CSV: each request table is named by a line of its own, tables are
# separated by an empty line; '.' is the decimal separator in every locale.
run --format csv request "$setpoint" "$flow1" --start "$start" --end "$end" > "$work/out.csv"
py "
lines = sys.stdin.read().split('\n')
blocks = '\n'.join(lines).strip('\n').split('\n\n')
assert len(blocks) == 2, blocks
named = [list(csv.reader(b.split('\n'))) for b in blocks]
assert named[0][:2] == [['table', '$setpoint'], ['DateTime', 'Value']], named[0]
assert named[0][2][1] == '47.25', named[0]
assert named[1][0] == ['table', '$flow1'], named[1][:2]
assert named[1][1] == ['DateTime', 'Pump P-101/Flow'], named[1][1]
assert len(named[1]) == 123, len(named[1])
" < "$work/out.csv" || fail "csv request: $(head -5 "$work/out.csv")"
german=""
for name in de_DE.UTF-8 de_DE.utf8; do
  if locale -a 2> /dev/null | grep -qix "${name/UTF-8/utf8}"; then german="$name"; fi
done
if [[ -n "$german" ]]; then
  out="$(LC_ALL="$german" run --format csv request "$flow1" --start "$start" --end "$end")"
  [[ "$(sed -n 3p <<< "$out")" =~ ^[0-9T:+-]+,[0-9]+\.[0-9]+$ ]] || fail "csv in $german: $out"
  out="$(LC_ALL="$german" run request "$flow1" --start "$start" --end "$end")"
  [[ "$(sed -n 3p <<< "$out")" =~ [0-9],[0-9] ]] || fail "text in $german: $(head -3 <<< "$out")"
else
  echo "note: no German locale installed; the locale check is skipped (scripts/bootstrap makes one)"
fi

# The repeated autumn hour: samples every 15 minutes from 00:00 to 01:45 UTC
# on 2026-10-25 are 02:00 to 02:45 twice in Berlin, once with +02:00 and
# once with +01:00; --utc gives them in UTC.
flow_id="$(run --format json show "$flow1" | py "
print(next(r['value'] for r in json.load(sys.stdin)['tables'][0]['rows'] if r['name'] == 'id'))")"
base="$(date -u -d '2026-10-25 00:00:00' +%s)"
rows=()
for i in $(seq 0 7); do rows+=("($flow_id, $((base + i * 900)), $i.5)"); done
sqlite3 "$data/demo.kivdb" \
  "INSERT INTO samples(attribute_id, t, value) VALUES $(IFS=,; echo "${rows[*]}");"
berlin() { TZ=Europe/Berlin run "$@" request "$flow1" --start 2026-10-25T00:00:00Z \
  --end 2026-10-25T01:45:00Z --interval 0; }
berlin --format json | py "
times = [r['DateTime'] for r in json.load(sys.stdin)['tables'][0]['rows']]
want = ['2026-10-25T02:%02d:00+02:00' % m for m in (0, 15, 30, 45)]
want += ['2026-10-25T02:%02d:00+01:00' % m for m in (0, 15, 30, 45)]
assert times == want, times
" || fail "times with their offset in the repeated hour"
berlin --format jsonl --utc | py "
times = [json.loads(line)['row']['DateTime'] for line in sys.stdin]
assert times == ['2026-10-25T%02d:%02d:00Z' % (h, m) for h in (0, 1) for m in (0, 15, 30, 45)], times
" || fail "--utc times"
out="$(berlin --format csv)"
[[ "$(sed -n 7p <<< "$out")" == "2026-10-25T02:00:00+01:00,4.5" ]] || fail "csv times: $out"
out="$(berlin --utc)"
[[ "$(sed -n 3p <<< "$out")" == "2026-10-25 00:00:00  0.5" ]] || fail "text --utc: $out"

# The default row cap: 100001 samples of a year give 100000 rows and a note
# naming --max-rows; --max-rows 0 gives them all.
level="Demo Plant/South Area/Tank T-201/Level"
level_id="$(run --format json show "$level" | py "
print(next(r['value'] for r in json.load(sys.stdin)['tables'][0]['rows'] if r['name'] == 'id'))")"
sqlite3 "$data/demo.kivdb" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n
  WHERE i < 100000) INSERT INTO samples(attribute_id, t, value)
  SELECT $level_id, $(date -u -d '2020-01-01' +%s) + i * 60, i FROM n;"
year=(request "$level" --start 2020-01-01T00:00:00Z --end 2021-01-01T00:00:00Z --interval 0)
run --format csv "${year[@]}" > "$work/out.csv" 2> "$work/err"
[[ "$(wc -l < "$work/out.csv")" -eq 100002 ]] || fail "capped: $(wc -l < "$work/out.csv") lines"
expect_output "row cap note" "$level: 100000 rows, the most kiv asks for by default" "$(cat "$work/err")"
expect_output "row cap note" "--max-rows 0" "$(cat "$work/err")"
run --format csv "${year[@]}" --max-rows 0 > "$work/out.csv" 2> "$work/err"
[[ "$(wc -l < "$work/out.csv")" -eq 100003 && ! -s "$work/err" ]] \
  || fail "--max-rows 0: $(wc -l < "$work/out.csv") lines, $(cat "$work/err")"

# Progress on a terminal (from script(1)): a million rows written into a pipe
# that is not read for two seconds take more than a second however fast the
# machine, and standard error counts them; the line is cleared at the end.
# (Without a terminal standard error stays empty, above.)
if command -v script > /dev/null; then
  sqlite3 "$data/demo.kivdb" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
    WHERE i < 1000000) INSERT INTO samples(attribute_id, t, value)
    SELECT $level_id, $(date -u -d '2010-01-01' +%s) + i * 60, i FROM n;"
  out="$(script -qec "$kiv --data $data --user admin --password-file $work/admin.pw --format csv \
    request '$level' --start 2010-01-01 --end 2012-01-01 --max-rows 0 | { sleep 2; cat > $work/big.csv; }" /dev/null)"
  expect_output "progress" "rows written... " "$out"
  [[ "$out" == *$'\r\e[K' ]] || fail "progress: the line was not cleared: $out"
  [[ "$(wc -l < "$work/big.csv")" -eq 1000002 ]] || fail "progress: $(wc -l < "$work/big.csv")"
  rm "$work/big.csv"
fi

# Ctrl-C while kiv writes (its output not read for a moment): exit code 130,
# and the output ends with a whole line.
python3 - "$kiv" "$data" "$work/admin.pw" "${year[@]}" << 'END' || fail "Ctrl-C during output"
import signal, subprocess, sys, time
kiv, data, password = sys.argv[1:4]
child = subprocess.Popen([kiv, "--data", data, "--user", "admin", "--password-file", password,
                          "--format", "csv", *sys.argv[4:], "--max-rows", "0"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
head = child.stdout.read(100)  # kiv writes; the pipe then fills up
time.sleep(0.5)
child.send_signal(signal.SIGINT)
rest, err = child.communicate(timeout=30)
out = (head + rest).decode()
assert child.returncode == 130, (child.returncode, err)
assert out.endswith("\n") and len(out.splitlines()) < 100003, len(out.splitlines())
assert all(line.count(",") == 1 for line in out.splitlines()[1:]), out[-200:]
END

# watch over HTTP: the single value as it is, then each new one another
# process writes, with its time; Ctrl-C ends it with 130.
start_portal "$portal" "$data" "$work/serve.log"
remote() { "$kiv" --server "127.0.0.1:$port" --user admin --password-file "$work/admin.pw" "$@"; }
"$kiv" --server "127.0.0.1:$port" --user admin --password-file "$work/admin.pw" --format jsonl \
  watch "$setpoint" "$flow1" --every 0.2 > "$work/watch" 2> "$work/err" &
watcher=$!
wait_for() {
  for _ in $(seq 1 100); do grep -q "$1" "$work/watch" && return 0; sleep 0.1; done
  fail "watch did not print $1: $(cat "$work/watch" "$work/err")"
}
wait_for 47.25
remote write "$setpoint" 51.5 > /dev/null
wait_for 51.5
kill -INT "$watcher"
status=0
wait "$watcher" || status=$?
[[ "$status" -eq 130 ]] || fail "watch after Ctrl-C: exit code $status, $(cat "$work/err")"
py "
rows = [json.loads(line)['row'] for line in sys.stdin]
values = [r['value'] for r in rows if r['attribute'] == '$setpoint']
assert values == [47.25, 51.5], rows
assert all(r['time'].endswith('+00:00') for r in rows), rows
assert sum(r['attribute'] == '$flow1' for r in rows) == 1, rows
" < "$work/watch" || fail "watch: $(cat "$work/watch")"
expect_usage() {
  local message="$1" status=0
  shift
  run "$@" 2> "$work/err" || status=$?
  [[ "$status" -eq 2 ]] || fail "$*: exit code $status"
  expect_output "$*" "$message" "$(cat "$work/err")"
}
expect_usage "--every: must be 0.1 to 86400, not 0" watch "$setpoint" --every 0
expect_usage "use --format jsonl" --format json watch "$setpoint"
expect_usage "watch follows time series and single values" watch \
  "Demo Plant/North Area/Pump P-101/Status"

echo "cli format test passed"
