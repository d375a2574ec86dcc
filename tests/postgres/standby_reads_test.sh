#!/usr/bin/env bash
# kiv-portal serve --read-from standby on a store URI that names a standby
# and its primary (clusters of its own, cluster.sh). Saves reach the
# primary; a client's read right after its own write sees it; reads are
# served by the standby (its sessions); with the standby's replay paused, the
# writer's read still sees its write (from the primary, after the bounded
# wait); with the standby down, reads fall back to the primary without an
# error.
# Usage: standby_reads_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
source "$(dirname "$0")/../support/check_lib.sh"
source "$(dirname "$0")/primary_and_standby.sh"

printf 'plant = postgresql://kiv@/kiv?host=%s,%s\n' "$standby" "$primary" > "$work/stores"
chmod 600 "$work/stores"
export KIV_PORTAL_ADMIN_PASSWORD=admin-secret
"$portal" init --data "$work" --stores "$work/stores" --name plant --store postgresql --demo \
  --hash-cost min > /dev/null
start_portal "$portal" "$work" "$work/serve.log" --stores "$work/stores" --hash-cost min \
  --read-from standby --standby-max-lag 1000
rename() { call UpdateItem "$cs,$item,\"$1\",\"\""; }
# The top level's items, names included.
top() { call GetItem "$cs,-1,null,null,null,null,null,null,null"; }
# The daemon's sessions on a server (every one but the asking psql's).
sessions() {
  psql "$1" -Atc "SELECT count(*) FROM pg_stat_activity WHERE datname = 'kiv'
                  AND backend_type = 'client backend' AND pid <> pg_backend_pid()"
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

answer="$(call SaveItem "$cs,0,-1,32,0,\"Fresh\",\"\",[],[],[],[],null")"
[[ "$answer" == *'"value":true'* ]] || fail "no save with --read-from standby: $answer"
item="$(sed -n 's/.*"byref":{"1":\([0-9]*\).*/\1/p' <<< "$answer")"
[[ -n "$item" ]] || fail "no new item ID in $answer"
[[ "$(psql "$direct" -Atc "SELECT count(*) FROM items WHERE name = 'Fresh'")" == 1 ]] \
  || fail "the save is not on the primary"

# Read-your-writes: each read right after the same client's write sees it.
for i in $(seq 1 20); do
  rename "Name$i" > /dev/null
  expect_output "read after write $i" "\"Name$i\"" "$(top)"
done
(($(sessions "$replica") >= 1)) || fail "no read was served by the standby"

# Replay paused: the standby falls behind the client's write, and the read
# goes to the primary once the bounded wait is over.
psql "$replica" -Atc "SELECT pg_wal_replay_pause()" > /dev/null
rename "Unreplayed" > /dev/null
start="$(now_ms)"
expect_output "read after write, replay paused" '"Unreplayed"' "$(top)"
paused_ms=$(($(now_ms) - start))
((paused_ms < 10000)) || fail "the read waited ${paused_ms} ms for a standby that lags"
psql "$replica" -Atc "SELECT pg_wal_replay_resume()" > /dev/null

# The standby down: reads and writes on the primary, no error.
"$cluster" down "$work/standby"
for i in 1 2 3; do
  rename "Alone$i" > /dev/null
  expect_output "read with the standby down $i" "\"Alone$i\"" "$(top)"
done
echo "a read waiting for a paused standby took ${paused_ms} ms"
