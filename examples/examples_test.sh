#!/usr/bin/env bash
# Runs the examples against a kiv-portal serving the demo plant on a free
# port of 127.0.0.1: browse, request a day, write a set point and read it back.
# Usage: examples_test.sh path/to/kiv-portal FOLDER-OF-THE-EXAMPLES
set -euo pipefail
portal="$1"
examples="$2"
source "$(dirname "$0")/../tests/support/check_lib.sh"

printf 'examples-secret\n' > "$work/admin.pw"
mkdir "$work/data"
"$portal" init --data "$work/data" --name demo --demo --admin-password-file "$work/admin.pw" \
  --hash-cost min > /dev/null
start_portal "$portal" "$work/data" "$work/serve.log"
export KIV_PASSWORD=examples-secret
at=(127.0.0.1:"$port" demo admin)
pump="Demo Plant/North Area/Pump P-101"

out="$("$examples/browse_tree" "${at[@]}")"
grep -qx "    Pump P-101" <<< "$out" || fail "browse_tree: no pump P-101 in: $out"
grep -qx "      - Flow" <<< "$out" || fail "browse_tree: no Flow attribute in: $out"

out="$("$examples/request_day" "${at[@]}" "$pump/Flow")"
rows="$(grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  [0-9.-]+$' <<< "$out" || true)"
[[ "$rows" -ge 23 && "$rows" -le 25 ]] || fail "request_day: $rows hourly rows in: $out"

out="$("$examples/write_value" "${at[@]}" "$pump/setpoint" 45.5)"
[[ "$out" == "wrote 45.5 to $pump/Setpoint" ]] || fail "write_value: $out"
out="$("$examples/request_day" "${at[@]}" "$pump/Setpoint")"
grep -q "  45.5$" <<< "$out" || fail "the written value did not come back: $out"

status=0
KIV_PASSWORD=wrong-secret "$examples/browse_tree" "${at[@]}" 2> "$work/err" || status=$?
[[ "$status" -eq 1 && "$(cat "$work/err")" == "login refused" ]] || fail "a wrong password: $status"
echo "examples passed"
