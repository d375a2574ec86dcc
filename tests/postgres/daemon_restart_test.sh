#!/usr/bin/env bash
# kiv-portal serve on a PostgreSQL store whose server restarts under it. The
# daemon's pool first holds a connection per worker thread (calls held up
# by a table lock, so that they all run at once), within the bound
# docs/portal.md gives; after the restart, which ends every one of those
# sessions, no call fails: TestConnection (the health check), Elements, and
# a burst of calls at once. The cluster is one of its own (cluster.sh), so
# that the restart ends no other test's sessions.
# Usage: daemon_restart_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
cluster="$(dirname "$0")/cluster.sh"
source "$(dirname "$0")/../support/check_lib.sh"
state="$work/cluster"
trap '"$cluster" stop "$state" || true; cleanup' EXIT
"$cluster" start "$state"
uri="$(cat "$state/uri")"
threads=8

printf 'plant = %s\n' "$uri" > "$work/stores"
chmod 600 "$work/stores"
export KIV_PORTAL_ADMIN_PASSWORD=admin-secret
"$portal" init --data "$work" --stores "$work/stores" --name plant --store postgresql --demo \
  --hash-cost min > /dev/null
start_portal "$portal" "$work" "$work/serve.log" --stores "$work/stores" --threads "$threads" \
  --hash-cost min
cs='"plant,admin,0,admin-secret"'

# wait_for SQL: until SQL answers t (10 s at most).
wait_for() {
  for _ in $(seq 1 200); do
    [[ "$(psql "$uri" -Atc "$1")" == t ]] && return 0
    sleep 0.05
  done
  fail "waited in vain for: $1"
}

# calls_at_once METHOD PARAMS COUNT: COUNT calls sent together; prints
# every answer that is not a result.
calls_at_once() {
  local pids=()
  for i in $(seq 1 "$3"); do
    portal_call "$1" "$2" > "$work/answer.$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  for i in $(seq 1 "$3"); do
    grep -q '"result"' "$work/answer.$i" || echo "$1: $(cat "$work/answer.$i")"
  done
}

sessions() {
  psql "$uri" -Atc "SELECT count(*) FROM pg_stat_activity WHERE backend_type = 'client backend'
                    AND pid <> pg_backend_pid()"
}

answer="$(portal_call TestConnection "$cs")"
[[ "$answer" == *'"value":true'* ]] || fail "no first answer: $answer"

# Twice as many calls as workers, all held up by a lock on the items until
# every worker waits.
mkfifo "$work/locker"
psql "$uri" -q < "$work/locker" > /dev/null &
locker=$!
exec 3> "$work/locker"
echo "BEGIN; LOCK TABLE items IN ACCESS EXCLUSIVE MODE;" >&3
wait_for "SELECT count(*) = 1 FROM pg_locks WHERE relation = 'items'::regclass AND granted"
calls_at_once Elements "$cs,0,-1" $((2 * threads)) > "$work/held.txt" &
held=$!
wait_for "SELECT count(*) >= $threads FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
echo "COMMIT;" >&3
exec 3>&-
wait "$locker"
wait "$held"
[[ ! -s "$work/held.txt" ]] || fail "calls failed before the restart: $(cat "$work/held.txt")"
pooled="$(sessions)"
# One per worker thread, and at most as many again for the login back-off.
((pooled >= threads && pooled <= 2 * threads)) \
  || fail "$pooled sessions for $threads worker threads"

"$cluster" restart "$state"
failed=""
for _ in $(seq 1 "$pooled"); do
  answer="$(portal_call TestConnection "$cs")"
  [[ "$answer" == *'"value":true'* ]] || failed+="TestConnection: $answer"$'\n'
  answer="$(portal_call Elements "$cs,0,-1")"
  [[ "$answer" == *'"result"'* ]] || failed+="Elements: $answer"$'\n'
done
failed+="$(calls_at_once Elements "$cs,0,-1" $((2 * threads)))"
[[ -z "$failed" ]] || fail "calls failed after the restart:"$'\n'"$failed"
after="$(sessions)"
((after <= 2 * threads)) || fail "$after sessions after the restart"
echo "ok: $pooled sessions for $threads worker threads before the restart, $after after"
