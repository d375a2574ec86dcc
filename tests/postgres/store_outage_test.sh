#!/usr/bin/env bash
# kiv-portal serve on a store URI that names three hosts: a socket folder
# where nothing listens, a standby and its primary (clusters of its own,
# cluster.sh). Saves reach the primary. While the primary is down (and the
# standby takes no writes), calls answer "portal store unavailable" at once,
# not after a hang; when it is up again the daemon serves without a restart.
# Saves running while the server is stopped at once are acknowledged and
# kept once, or answered "portal store unavailable": never kept twice.
# Prints how long an unavailable call took and how long after the primary's
# start the first call succeeded.
# Usage: store_outage_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
source "$(dirname "$0")/../support/check_lib.sh"
source "$(dirname "$0")/primary_and_standby.sh"
mkdir "$work/absent"

printf 'plant = postgresql://kiv@/kiv?host=%s,%s,%s\n' "$work/absent" "$standby" "$primary" \
  > "$work/stores"
chmod 600 "$work/stores"
export KIV_PORTAL_ADMIN_PASSWORD=admin-secret
"$portal" init --data "$work" --stores "$work/stores" --name plant --store postgresql --demo \
  --hash-cost min > /dev/null
# The throw-away cluster commits without waiting for its log; the daemon's
# sessions wait, so that an acknowledged save survives the stop at once.
start_portal "$portal" "$work" "$work/serve.log" --stores "$work/stores" --hash-cost min \
  --durability full
now_ms() { echo $(($(date +%s%N) / 1000000)); }
save() { call SaveItem "$cs,0,-1,32,0,\"$1\",\"\",[],[],[],[],null"; }
count() { psql "$direct" -Atc "SELECT count(*) FROM items WHERE name = '$1'"; }

answer="$(save "Before")"
[[ "$answer" == *'"value":true'* ]] || fail "no save through the host list: $answer"
[[ "$(count Before)" == 1 ]] || fail "the save is not on the primary"
[[ "$(psql "$replica" -Atc 'SELECT pg_is_in_recovery()')" == t ]] \
  || fail "the second host is not a standby"

# Saves in flight while the primary stops at once: the savers go on until
# the primary is down and has been seen down, so that some saves come before
# the stop and some after it, however fast the saves are.
savers=()
for t in 1 2 3; do
  (i=0
   while [[ ! -e "$work/stop" ]] && ((i < 5000)); do
     i=$((i + 1))
     echo "S$t-$i $(save "S$t-$i")"
   done > "$work/saves.$t") &
  savers+=($!)
done
sleep 0.3
"$cluster" down "$work/primary"
start="$(now_ms)"
answer="$(call TestConnection "$cs")"
unavailable_ms=$(($(now_ms) - start))
expect_output "TestConnection while down" 'portal store unavailable' "$answer"
expect_output "SaveItem while down" 'portal store unavailable' "$(save "While down")"
sleep 0.2
touch "$work/stop"
wait "${savers[@]}"

"$cluster" up "$work/primary"
start="$(now_ms)"
for _ in $(seq 1 200); do
  answer="$(call TestConnection "$cs")"
  [[ "$answer" == *'"value":true'* ]] && break
  sleep 0.05
done
back_ms=$(($(now_ms) - start))
[[ "$answer" == *'"value":true'* ]] || fail "no call succeeded after the primary came back: $answer"
answer="$(save "After")"
[[ "$answer" == *'"value":true'* ]] || fail "no save after the primary came back: $answer"

[[ "$(count "While down")" == 0 ]] || fail "a save answered unavailable was kept"
acknowledged=0 refused=0
while read -r name answer; do
  kept="$(count "$name")"
  if [[ "$answer" == *'"value":true'* ]]; then
    [[ "$kept" == 1 ]] || fail "acknowledged save $name kept $kept times"
    acknowledged=$((acknowledged + 1))
  else
    expect_output "save $name" 'portal store unavailable' "$answer"
    ((kept <= 1)) || fail "refused save $name kept $kept times"
    refused=$((refused + 1))
  fi
done < <(cat "$work"/saves.*)
((acknowledged > 0 && refused > 0)) || fail "the stop did not fall among the saves"
echo "ok: an unavailable call answered in ${unavailable_ms} ms; the first call succeeded" \
  "${back_ms} ms after the primary's start; saves: $acknowledged acknowledged, $refused refused"
