#!/usr/bin/env bash
# Check of kiv watch on the portal's subscriptions: in process with samples
# that another process imports, over HTTP with values another kiv writes in
# text and CSV, across a restart of kiv-portal serve (a value written while
# it is down comes after), and polling, with a note, against a portal
# without subscriptions (a stand-in on 127.0.0.1 that answers their
# operations as unknown and passes the rest to the real portal).
# Usage: watch_test.sh path/to/kiv path/to/kiv-portal
set -euo pipefail
kiv="$1"
portal="$2"
source "$(dirname "$0")/../support/check_lib.sh"

export TZ=UTC LC_ALL=C.UTF-8
unset KIV_DATA KIV_DATABASE KIV_USER KIV_PASSWORD
umask 077
demo_data "$portal"
flow="Demo Plant/North Area/Pump P-101/Flow"
setpoint="Demo Plant/North Area/Pump P-101/Setpoint"
login=(--user admin --password-file "$work/admin.pw")
watchers=()
stop_watchers() { for w in "${watchers[@]}"; do kill "$w" 2> /dev/null || true; done; }
trap 'stop_watchers; cleanup' EXIT

# watch_start OUT ARG...: kiv ARG... watch in the background, into OUT and
# OUT.err; sets watcher.
watch_start() {
  local out="$1"
  shift
  "$kiv" "$@" > "$out" 2> "$out.err" &
  watcher=$!
  watchers+=("$watcher")
}
# wait_for FILE TEXT: FILE holds TEXT within ten seconds.
wait_for() {
  for _ in $(seq 1 100); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  fail "watch did not print $2: $(cat "$1" "$1.err")"
}
# interrupt: Ctrl-C ends the watcher with 130.
interrupt() {
  kill -INT "$watcher"
  local status=0
  wait "$watcher" || status=$?
  [[ "$status" -eq 130 ]] || fail "watch after Ctrl-C: exit code $status, $(cat "$1.err")"
}

# In process: samples imported by another process while kiv watches come in
# order, each once, after the newest one there was.
watch_start "$work/in.csv" --data "$data" "${login[@]}" --format csv watch "$flow"
wait_for "$work/in.csv" "$flow"
base=$(( $(date -u +%s) / 60 * 60 + 3600 ))
for i in 1 2 3; do
  date -u -d "@$(( base + i * 60 ))" "+%Y-%m-%dT%H:%M:%SZ,10$i.5" >> "$work/samples.csv"
done
"$portal" import --data "$data" --name demo --attribute "$flow" "$work/samples.csv" > /dev/null
wait_for "$work/in.csv" "103.5"
interrupt "$work/in.csv"
python3 - "$work/in.csv" "$flow" << 'END' || fail "in-process watch: $(cat "$work/in.csv")"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert all(r["attribute"] == sys.argv[2] for r in rows), rows
values = [r["value"] for r in rows[1:]]
assert values == ["101.5", "102.5", "103.5"], rows
assert [r["time"] for r in rows] == sorted(r["time"] for r in rows), rows
END
grep -q "polling" "$work/in.csv.err" && fail "in-process watch polled: $(cat "$work/in.csv.err")"

# Over HTTP, in text: each value another kiv writes, also one written while
# the portal is down and restarted on the same port.
start_portal "$portal" "$data" "$work/serve.log"
remote=(--server "127.0.0.1:$port" "${login[@]}")
"$kiv" "${remote[@]}" write "$setpoint" 11.5 > /dev/null
watch_start "$work/http.txt" "${remote[@]}" watch "$setpoint"
wait_for "$work/http.txt" "11.5"
"$kiv" "${remote[@]}" write "$setpoint" 12.5 > /dev/null
wait_for "$work/http.txt" "12.5"
kill "$server"
wait "$server" 2> /dev/null || true
"$kiv" --data "$data" "${login[@]}" write "$setpoint" 13.5 > /dev/null
"$portal" serve --data "$data" --listen 127.0.0.1 --port "$port" > "$work/serve2.log" 2>&1 &
server=$!
wait_for "$work/http.txt" "13.5"
"$kiv" "${remote[@]}" write "$setpoint" 14.5 > /dev/null
wait_for "$work/http.txt" "14.5"
interrupt "$work/http.txt"
values="$(awk -F'  ' '{print $3}' "$work/http.txt" | tr '\n' ' ')"
[[ "$values" == "11.5 12.5 13.5 14.5 " ]] || fail "watch over HTTP printed: $(cat "$work/http.txt")"
expect_output "the restart" "trying again" "$(cat "$work/http.txt.err")"

# A portal without subscriptions: polling, with a note.
proxy_log="$work/proxy.log"
python3 - "$port" > "$proxy_log" 2>&1 << 'END' &
import http.server, json, sys, urllib.request
target = f"http://127.0.0.1:{sys.argv[1]}"
unknown = {"Subscribe", "ChangeSubscription", "Changes", "Unsubscribe"}
class Stand(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        request = json.loads(body)
        if request.get("method") in unknown:
            answer = json.dumps({"jsonrpc": "2.0", "id": request.get("id"), "error": {
                "code": -32601, "message": "no such operation", "data": {
                    "number": 438, "source": "KivPortal.KivData",
                    "description": "no such operation"}}}).encode()
        else:
            forwarded = urllib.request.Request(target + self.path, body,
                                               {"Content-Type": "application/json"})
            answer = urllib.request.urlopen(forwarded).read()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Stand)
print(f"listening on 127.0.0.1:{server.server_port}", flush=True)
server.serve_forever()
END
watchers+=($!)
proxy=""
for _ in $(seq 1 100); do
  proxy="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$proxy_log")"
  [[ -n "$proxy" ]] && break
  sleep 0.05
done
[[ -n "$proxy" ]] || fail "the stand-in did not start: $(cat "$proxy_log")"
watch_start "$work/poll.jsonl" --server "127.0.0.1:$proxy" "${login[@]}" --format jsonl \
  watch "$setpoint" --every 0.2
wait_for "$work/poll.jsonl" "14.5"
"$kiv" "${remote[@]}" write "$setpoint" 15.5 > /dev/null
wait_for "$work/poll.jsonl" "15.5"
interrupt "$work/poll.jsonl"
expect_output "the fallback" "kiv: the portal has no subscriptions; polling every 0.2 s" \
  "$(cat "$work/poll.jsonl.err")"
echo "watch checks passed"
