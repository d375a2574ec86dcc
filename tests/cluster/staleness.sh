#!/usr/bin/env bash
# How far a standby read trails the primary under a steady write load, run
# inside the lab of a cluster up with --read-from standby (scripts/cluster
# staleness). The load: pgbench on the primary at RATE single-row updates a
# second, each committed synchronously, for SECONDS. Meanwhile:
# - the staleness: every standby's replay_lag in pg_stat_replication (the
#   time from the primary's flush of a commit until the standby has replayed
#   it, so until a read there sees it), sampled every 50 ms;
# - read-your-writes: through every daemon, items saved one after the other,
#   each listed right after its save by the same client (Elements of its
#   parent), which the daemon may serve from a standby.
#   staleness.sh [--seconds 20] [--rate 1000]
set -euo pipefail
seconds=20 rate=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N] [--rate N]" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
cluster="$here/../../scripts/cluster"
state="$KIV_CLUSTER_STATE"
source "$here/calls.sh"
c() { "$cluster" _inside "$@"; }
[ "$(sed -n 's/^read_from=//p' "$state/settings")" = standby ] \
  || { echo "staleness: the cluster must be up with --read-from standby" >&2; exit 2; }
work="$(mktemp -d "$state/staleness.XXXXXX")"
leader="$(c primary)"
export PGPASSFILE="$state/secrets/postgres.pgpass" PGOPTIONS='-c client_min_messages=warning'
primary="host=$(c address "$leader") user=postgres dbname=postgres"

psql -X -q -At "$primary" -c "DROP TABLE IF EXISTS load_rows" \
  -c "CREATE TABLE load_rows(id int PRIMARY KEY, v bigint NOT NULL)" \
  -c "INSERT INTO load_rows SELECT g, 0 FROM generate_series(1, 1000) g"
printf '%s\n' '\set id random(1, 1000)' 'UPDATE load_rows SET v = v + 1 WHERE id = :id;' \
  >"$work/update.sql"
/usr/lib/postgresql/15/bin/pgbench -n -f "$work/update.sql" -R "$rate" -T "$seconds" -c 8 -j 2 \
  "$primary" >"$work/pgbench.log" 2>&1 &
load=$!

# Samples of every standby's replay lag, in milliseconds, every 50 ms on one
# session.
for _ in $(seq 1 $((seconds * 20))); do
  echo "SELECT application_name, round(extract(epoch FROM replay_lag) * 1000, 2)
        FROM pg_stat_replication WHERE replay_lag IS NOT NULL;"
  echo 'SELECT pg_sleep(0.05) \g /dev/null'
done >"$work/samples.sql"
psql -X -q -At "$primary" -f "$work/samples.sql" >"$work/lag" &
sampler=$!

# Read-your-writes through every daemon, while the load runs.
ryw_total=0 ryw_missed=0
daemons="$(sed -n 's/^daemons=//p' "$state/settings")"
end=$(($(now_ms) + (seconds - 2) * 1000))
i=0
while (($(now_ms) < end)); do
  for d in $(seq 1 "$daemons"); do
    address="$(c address "app$d")"
    i=$((i + 1))
    name="ryw-$d-$i"
    save_item "$address" "$name"
    [ "$(outcome)" = ok ] || { echo "staleness: saving $name: $answer" >&2; exit 1; }
    rpc_call "$address" Elements "$admin_cs,0,4"
    ryw_total=$((ryw_total + 1))
    [[ "$answer" == *"\"$name\""* ]] || ryw_missed=$((ryw_missed + 1))
  done
done
wait "$sampler"
wait "$load" || { cat "$work/pgbench.log" >&2; exit 1; }

# The daemons' reads reached the standbys: their sessions there.
standby_sessions=0
for m in db1 db2 db3; do
  [ "$m" = "$leader" ] && continue
  n="$(psql -X -q -At "host=$(c address "$m") user=postgres dbname=postgres" \
    -c "SELECT count(*) FROM pg_stat_activity WHERE usename = 'kiv'")"
  standby_sessions=$((standby_sessions + n))
done
psql -X -q -At "$primary" -c "DROP TABLE load_rows"

echo "load: $(sed -n 's/^tps = \([0-9.]*\).*/\1/p' "$work/pgbench.log" | head -1) writes/s" \
  "for ${seconds} s (pgbench, asked for $rate/s, synchronous commits);" \
  "latency $(sed -n 's/^latency average = //p' "$work/pgbench.log")"
awk -F'|' '{ print $1 }' "$work/lag" | sort -u | while read -r standby; do
  awk -F'|' -v s="$standby" '$1 == s { print $2 }' "$work/lag" | sort -n >"$work/lag.$standby"
  n="$(wc -l <"$work/lag.$standby")"
  pick() { sed -n "$(((n * $1 + 99) / 100))p" "$work/lag.$standby"; }
  echo "standby $standby replay lag over $n samples: p50 $(pick 50) ms, p99 $(pick 99) ms," \
    "max $(tail -1 "$work/lag.$standby") ms"
done
echo "read-your-writes: $((ryw_total - ryw_missed)) of $ryw_total saves listed by the next read;" \
  "daemon sessions on the standbys: $standby_sessions"
rm -rf "$work"
((ryw_missed == 0))
