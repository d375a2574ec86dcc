#!/usr/bin/env bash
# The failover test's body, run inside the lab of a cluster that is up
# (failover_test.sh starts it): saves and writes through every daemon while
# the cluster loses machines, then the checks.
#   failover_run.sh test       a primary killed (Patroni and PostgreSQL, SIGKILL),
#                              a primary cut off the network, the synchronous
#                              standby killed, an etcd member killed
#   failover_run.sh soak N [kill|cut]
#                              N primary kills (or cuts), one after the other
# After each loss: the time until every daemon serves writes again, and the
# lost machine back (an old primary as a standby). At the end: every
# acknowledged save and write is present and whole, nothing is half-made or
# kept twice, every error a client saw was "portal store unavailable" during
# a failover, and no call ran past its time-out.
set -euo pipefail
mode="$1"
kills="${2:-1}"
here="$(cd "$(dirname "$0")" && pwd)"
cluster="$here/../../scripts/cluster"
state="$KIV_CLUSTER_STATE"
source "$here/calls.sh"
work="$state/failover"
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  for m in db1 db2 db3; do
    echo "$m: $(c run client curl -s --max-time 2 "http://$(c address "$m"):8008/cluster")" >&2
  done
  exit 1
}
c() { "$cluster" _inside "$@"; }
sql() { c sql "$1" kiv; }

daemons=()
for m in $(sed -n 's/^daemons=//p' "$state/settings" | xargs seq 1); do
  daemons+=("$(c address "app$m")")
done

# The daemons' processes, to tell at the end that none was restarted.
daemon_pids() {
  for m in $(seq 1 "${#daemons[@]}"); do c processes "app$m" | awk '$2 == "kiv-portal" { print $1 }'; done
}
daemon_pids >"$work/daemons.before"

# attributes_of NAME: the attribute ids a save of NAME answered.
attributes_of() {
  save_item "$1" "$2"
  [ "$(outcome)" = ok ] || fail "saving $2: $answer"
  local ids="${answer#*\"11\":[}"
  echo "${ids%%]*}" | tr ',' ' '
}

# Each daemon: two savers and a writer of two values, and a probe item.
: >"$work/writers"
for d in "${!daemons[@]}"; do
  address="${daemons[$d]}"
  echo "$d $(attributes_of "$address" "W$d")" >>"$work/writers"
  attributes_of "$address" "P$d" >"$work/probe.$d"
done
rm -f "$work/stop"
loaders=()
for d in "${!daemons[@]}"; do
  address="${daemons[$d]}"
  for t in 1 2; do
    "$here/load.sh" "$state" "$work/stop" "$work/save.$d.$t" "$address" save "save-$d.$t" &
    loaders+=($!)
  done
  # shellcheck disable=SC2046
  "$here/load.sh" "$state" "$work/stop" "$work/write.$d" "$address" write \
    $(sed -n "s/^$d //p" "$work/writers") &
  loaders+=($!)
done
stop_load() {
  touch "$work/stop"
  wait "${loaders[@]}" || true
}
trap 'touch "$work/stop"' EXIT
sleep 2

# until_true SECONDS WHAT CMD...: CMD succeeds within SECONDS, else the test fails.
until_true() {
  local seconds="$1" what="$2"
  shift 2
  local end=$(($(now_ms) + seconds * 1000))
  until "$@" >/dev/null 2>&1; do
    (($(now_ms) < end)) || fail "$what within ${seconds} s"
    sleep 0.1
  done
}
new_leader() { local l; l="$(c primary)" && [ "$l" != "$1" ]; }
streaming() {
  [ "$(sql "SELECT count(*) FROM pg_stat_replication WHERE application_name = '$1' \
    AND state = 'streaming'")" = 1 ]
}
# Patroni's own view (the /sync key in etcd): a synchronous standby that runs,
# the only kind of node it promotes in synchronous mode.
has_sync_standby() {
  c run client curl -s --max-time 2 "http://$(c address "$(c primary)"):8008/cluster" \
    | grep -q '"role": "sync_standby", "state": "running"'
}

# serves_writes_again SINCE_MS: waits until a write through every daemon
# succeeds (each probing every 100 ms, one call after the other); prints
# the milliseconds from SINCE_MS until the last daemon's first success.
probe_value=0
serves_writes_again() {
  local since="$1" probes=()
  probe_value=$((probe_value + 1))
  for d in "${!daemons[@]}"; do
    (
      end=$(($(now_ms) + 90000))
      while (($(now_ms) < end)); do
        # shellcheck disable=SC2046
        write_values "${daemons[$d]}" "$probe_value" $(cat "$work/probe.$d")
        if [ "$(outcome)" = ok ]; then
          now_ms >"$work/served.$d"
          exit 0
        fi
        sleep 0.1
      done
      exit 1
    ) &
    probes+=($!)
  done
  for p in "${probes[@]}"; do wait "$p" || fail "a daemon served no write within 90 s"; done
  local last=0
  for d in "${!daemons[@]}"; do
    local t
    t="$(cat "$work/served.$d")"
    ((t > last)) && last="$t"
  done
  echo $((last - since))
}

# A primary lost (kill: Patroni and PostgreSQL SIGKILLed; cut: its link
# down): a new leader, every daemon writing, the old one a standby again.
: >"$work/windows"
lose_primary() {
  local how="$1" old start took
  old="$(c primary)"
  start="$(now_ms)"
  case "$how" in
    kill) c kill "$old" patroni ;;
    cut) c link "$old" down ;;
  esac
  until_true 60 "a new leader after the $how of $old" new_leader "$old"
  took="$(serves_writes_again "$start")"
  echo "$start $((start + took))" >>"$work/windows"
  echo "$how $old $took" >>"$work/recoveries"
  echo "primary $old ${how}: every daemon served writes again after $took ms (new leader $(c primary))"
  case "$how" in
    kill) c start "$old" patroni ;;
    cut) c link "$old" up ;;
  esac
  until_true 120 "$old back as a standby" streaming "$old"
  until_true 60 "a synchronous standby again" has_sync_standby
}

: >"$work/recoveries"
case "$mode" in
  test)
    lose_primary kill
    lose_primary cut
    # The synchronous standby killed: writes go on (Patroni makes the other
    # standby synchronous), then it comes back.
    sync="$(sql "SELECT application_name FROM pg_stat_replication WHERE sync_state = 'sync'")"
    start="$(now_ms)"
    c kill "$sync" patroni
    took="$(serves_writes_again "$start")"
    echo "standby $sync killed: every daemon wrote within $took ms"
    c start "$sync" patroni
    until_true 120 "$sync back as a standby" streaming "$sync"
    # An etcd member lost (the leader's own): the leader keeps its key
    # through the other two, writes go on, and the member rejoins.
    leader="$(c primary)"
    c kill "$leader" etcd
    sleep 3 # past Patroni's retry time-out, within which it must find another member
    took="$(serves_writes_again "$(now_ms)")"
    [ "$(c primary)" = "$leader" ] || fail "losing one etcd member changed the leader"
    echo "etcd member of $leader killed: the leader stayed; 3 s later every daemon wrote" \
      "within $took ms"
    c start "$leader" etcd
    until_true 30 "etcd healthy on every member" c run client etcdctl \
      --endpoints "http://$(c address db1):2379,http://$(c address db2):2379,http://$(c address db3):2379" \
      endpoint health
    ;;
  soak)
    for _ in $(seq 1 "$kills"); do lose_primary "${3:-kill}"; done
    ;;
  *) fail "usage: $0 test | soak N" ;;
esac
sleep 2
stop_load

# ---- checks ----
# Saves: every acknowledged one kept once with both attributes; any other
# kept at most once, and whole.
sql "SELECT i.name, count(a.id) FROM items i LEFT JOIN attributes a ON a.item_id = i.id
     WHERE i.name LIKE 'save-%' GROUP BY i.id, i.name" | tr '|' ' ' >"$work/kept"
half="$(awk '$2 != 2' "$work/kept")"
[ -z "$half" ] || fail "saved items without both attributes: $half"
twice="$(awk '{ print $1 }' "$work/kept" | sort | uniq -d)"
[ -z "$twice" ] || fail "saves kept twice: $twice"
cat "$work"/save.* >"$work/saves"
acknowledged_saves="$(awk '$4 == "ok"' "$work/saves" | wc -l)"
lost_saves="$(awk '$4 == "ok" { print $3 }' "$work/saves" | sort \
  | comm -23 - <(awk '{ print $1 }' "$work/kept" | sort) | wc -l)"

# Writes: each writer's two values are equal (one transaction), at least its
# last acknowledged value and at most its last attempted one.
lost_writes=0 acknowledged_writes=0
while read -r d a b; do
  values="$(sql "SELECT string_agg(value, ' ' ORDER BY attribute_id) FROM single_values
                 WHERE attribute_id IN ($a, $b)")"
  read -r va vb <<<"$values"
  [ "$va" = "$vb" ] || fail "writer $d's values differ: $values"
  last_ok="$(awk '$4 == "ok" { v = $3 } END { print v + 0 }' "$work/write.$d")"
  last_try="$(awk '{ v = $3 } END { print v + 0 }' "$work/write.$d")"
  acknowledged_writes=$((acknowledged_writes + $(awk '$4 == "ok"' "$work/write.$d" | wc -l)))
  ((${va%.*} >= last_ok)) || lost_writes=$((lost_writes + 1))
  ((${va%.*} <= last_try)) || fail "writer $d holds $va, never written"
done <"$work/writers"

# Errors: "portal store unavailable" only, each call overlapping a failover's
# window (from the loss until every daemon served writes); no time-out.
cat "$work"/save.* "$work"/write.* >"$work/calls"
errors="$(awk '$4 != "ok"' "$work/calls" | wc -l)"
wrong="$(awk '$4 != "ok"' "$work/calls" | grep -v ' portal store unavailable' || true)"
[ -z "$wrong" ] || fail "errors other than \"portal store unavailable\":"$'\n'"$(echo "$wrong" | head)"
outside="$(awk 'NR == FNR { from[n] = $1; to[n++] = $2; next }
  $4 != "ok" { inside = 0; for (i = 0; i < n; i++) if ($1 <= to[i] && $2 >= from[i]) inside = 1
               if (!inside) print }' "$work/windows" "$work/calls")"
[ -z "$outside" ] || fail "errors outside every failover:"$'\n'"$(echo "$outside" | head)"
slowest="$(awk '{ d = $2 - $1; if (d > m) m = d } END { print m + 0 }' "$work/calls")"
((slowest < call_timeout * 1000)) || fail "a call took $slowest ms, past its time-out"

# The daemons served throughout without a restart: the same processes, and
# none reported a sanitizer's error.
[ "$(daemon_pids)" = "$(cat "$work/daemons.before")" ] || fail "a daemon was restarted or is gone"
[ "$(wc -l <"$work/daemons.before")" = "${#daemons[@]}" ] || fail "a daemon did not run"
for m in $(seq 1 "${#daemons[@]}"); do
  if grep -E 'AddressSanitizer|LeakSanitizer|runtime error' "$state/app$m/serve.log"; then
    fail "the daemon of app$m reported an error"
  fi
done

recoveries="$(awk '$1 == "kill" || $1 == "cut" { print $3 }' "$work/recoveries" | sort -n)"
count="$(echo "$recoveries" | wc -l)"
p50="$(echo "$recoveries" | sed -n "$(((count + 1) / 2))p")"
max="$(echo "$recoveries" | tail -1)"
echo "acknowledged: $acknowledged_saves saves, $acknowledged_writes writes;" \
  "lost: $lost_saves saves, $lost_writes writes"
echo "primary losses: $count; every daemon serving writes again after p50 $p50 ms, max $max ms"
echo "client errors: $errors, all \"portal store unavailable\" during a failover;" \
  "slowest call $slowest ms; by reason:"
awk '$4 != "ok" { $1 = $2 = $3 = ""; sub(/^ +/, ""); print substr($0, 1, 100) }' "$work/calls" \
  | sed 's/[0-9][0-9.]*/N/g' | sort | uniq -c | sort -rn | head -8
((lost_saves == 0 && lost_writes == 0)) || fail "acknowledged saves or writes were lost"
((acknowledged_saves > 0 && acknowledged_writes > 0)) || fail "no load ran"
