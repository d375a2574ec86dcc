#!/usr/bin/env bash
# Running kiv-portal serve as a service: its configuration file, /health,
# /ready, /metrics, and the drain on SIGTERM (a request under way is still
# answered, a new connection is refused, the drain limit holds).
# Usage: serve_ops_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
source "$(dirname "$0")/../../tests/support/check_lib.sh"
demo_data "$portal"
password="$(cat "$work/admin.pw")"
good="\"demo,admin,0,$password\""

get() { curl -s -o "$work/body" -w '%{http_code}' "$@"; }
metric() { awk -v name="$1" '$1 == name { print $2 }' "$work/metrics"; }

# -- the configuration file: every option under its own name; a key it does
# not know is an error, not a silent default
cat > "$work/serve.conf" << CONF
# kiv-portal serve
data = "$data"
threads = 3
hash-cost = "min"
drain-limit = 5
public-name = ["portal.example", "other.example"]
CONF
printf 'colour = "blue"\n' >> "$work/bad.conf"
cat "$work/serve.conf" >> "$work/bad.conf"
if "$portal" serve --config "$work/bad.conf" --port 0 > /dev/null 2> "$work/bad.err"; then
  fail "serve accepted an unknown key in its configuration"
fi
grep -q colour "$work/bad.err" || fail "no clear message for an unknown key: $(cat "$work/bad.err")"
printf '[serve]\nport = 0\n' > "$work/section.conf"
if "$portal" serve --config "$work/section.conf" --data "$data" 2> "$work/section.err"; then
  fail "serve accepted a section in its configuration"
fi
grep -qF 'has no section "serve"' "$work/section.err" ||
  fail "no clear message for a section: $(cat "$work/section.err")"

# A store that cannot be reached (a closed port) keeps the daemon unready.
closed="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
(umask 077 && echo "gone = postgresql://kiv@127.0.0.1:$closed/gone" > "$work/stores.conf")

# The command line wins over the file.
start_portal "$portal" "$data" "$work/serve.log" --config "$work/serve.conf" --threads 4
[[ "$(get "http://127.0.0.1:$port/health")" == 200 && "$(cat "$work/body")" == ok ]] ||
  fail "/health does not answer ok"
[[ "$(get "http://127.0.0.1:$port/ready")" == 200 && "$(cat "$work/body")" == ready ]] ||
  fail "/ready does not answer ready: $(cat "$work/body")"

# -- /metrics counts calls by method and result, and refused logins
portal_call TestConnection "$good" > /dev/null
portal_call TestConnection '"demo,admin,0,wrong-password"' > /dev/null
portal_call Elements "$good,0,-1" > /dev/null
portal_call Nope "$good" > /dev/null
for host in "portal.example:$port" "other.example" "127.0.0.1:$port"; do
  [[ "$(get -H "Host: $host" "http://127.0.0.1:$port/metrics")" == 200 ]] ||
    fail "/metrics refused for $host"
done
cp "$work/body" "$work/metrics"
while read -r name value; do
  [[ "$(metric "$name")" == "$value" ]] || fail "$name is $(metric "$name"), not $value"
done << EXPECTED
kiv_portal_calls_total{method="TestConnection",result="ok"} 2
kiv_portal_calls_total{method="Elements",result="ok"} 1
kiv_portal_calls_total{method="other",result="error"} 1
kiv_portal_call_duration_seconds_count{method="TestConnection"} 2
kiv_portal_call_duration_seconds_bucket{method="Elements",le="+Inf"} 1
kiv_portal_logins_refused_total 1
kiv_portal_workers 4
kiv_portal_store_connections_lent 0
kiv_portal_store_connections_dropped_total 0
EXPECTED
(( "$(metric kiv_portal_store_connections)" >= 1 )) || fail "no pooled store connection counted"
grep -q '^# TYPE kiv_portal_call_duration_seconds histogram$' "$work/metrics" ||
  fail "no histogram type line"
if grep -q "$password" "$work/metrics"; then fail "/metrics shows a password"; fi
# Like the endpoint, /metrics answers only the hosts the daemon serves; the
# probes answer any.
[[ "$(get -H 'Host: rebound.example' "http://127.0.0.1:$port/metrics")" == 421 ]] ||
  fail "/metrics answered a host the daemon does not serve"
[[ "$(get -H 'Host: rebound.example' "http://127.0.0.1:$port/ready")" == 200 ]] ||
  fail "/ready refused a probe naming another host"

# -- drain: a request whose body is still arriving when SIGTERM comes is
# answered; a new connection meanwhile is refused; the daemon exits with 0
slow_call() {
  { printf '{"jsonrpc":"2.0","id":7,"method":"TestConnection",'; sleep "$1"
    printf '"params":[%s]}' "$good"; } |
    curl -s -X POST -T - -H 'Content-Type: application/json' "http://127.0.0.1:$port/rpc"
}
# Until the daemon holds the slow call's connection besides the scrape's own.
await_slow_call() {
  for _ in $(seq 1 100); do
    get "http://127.0.0.1:$port/metrics" > /dev/null && cp "$work/body" "$work/metrics"
    (( "$(metric kiv_portal_connections)" >= 2 )) && { sleep 0.2; return; }
    sleep 0.05
  done
  fail "the slow call did not reach the daemon"
}
slow_call 2 > "$work/slow.out" &
slow=$!
await_slow_call
kill -TERM "$server"
sleep 0.3
if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/health"; then
  fail "a new connection was served while draining"
fi
kill -0 "$server" 2> /dev/null || fail "the daemon did not wait for the request under way"
wait "$slow" || fail "the request under way failed"
grep -qF '"id":7,"result":{"value":true' "$work/slow.out" || fail "no answer while draining: $(cat "$work/slow.out")"
wait "$server" || fail "the drained daemon did not exit with 0"
server=""

# -- /ready with a store that cannot be reached, and the drain limit: a
# request that is still not whole after it is cut off, and the exit says so
KIV_PORTAL_STORES="" start_portal "$portal" "$data" "$work/limit.log" --hash-cost min \
  --stores "$work/stores.conf" --drain-limit 1
[[ "$(get "http://127.0.0.1:$port/ready")" == 503 && "$(cat "$work/body")" == "not ready" ]] ||
  fail "/ready with an unreachable store: $(cat "$work/body")"
slow_call 10 > /dev/null 2>&1 &
slow=$!
await_slow_call
kill -TERM "$server"
if wait "$server"; then fail "a drain cut short exited with 0"; fi
server=""
grep -q '^kiv-portal: drain limit reached' "$work/limit.log" ||
  fail "no line for the drain limit: $(cat "$work/limit.log")"
kill "$slow" 2> /dev/null || true
echo "serve ops: all checks passed"
