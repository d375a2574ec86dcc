#!/usr/bin/env bash
# Failover under load on a cluster of its own (scripts/cluster up, two
# daemons), taken down afterwards whatever the result.
#   failover_test.sh PORTAL          the test (failover_run.sh test)
#   failover_test.sh PORTAL --kills N   N primary kills (the soak)
#   failover_test.sh PORTAL --cuts N    N primaries cut off the network
# Exits 77 (skipped) when the kernel refuses the namespaces or the cluster's
# packages are missing, saying which.
set -euo pipefail
portal="$1"
shift
mode=test kills=1 daemons=2 how=kill
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) mode=soak kills="$2"; shift 2 ;;
    --cuts) mode=soak kills="$2" how=cut; shift 2 ;;
    --daemons) daemons="$2"; shift 2 ;;
    *) echo "usage: $0 PORTAL [--kills N | --cuts N] [--daemons N]" >&2; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
cluster="$here/../../scripts/cluster"

for tool in patroni etcd /usr/lib/postgresql/15/bin/postgres; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/bootstrap installs it)"
    exit 77
  fi
done
if ! why="$(unshare --user --map-root-user --net --mount --pid --fork --mount-proc \
  ip link add kivtest0 type bridge 2>&1)"; then
  echo "SKIP: the kernel refuses a user namespace with its own network: $why"
  exit 77
fi

folder="$(mktemp -d /tmp/kiv-failover-XXXXXX)"
chmod 711 "$folder" # the services run as nobody when the test runs as root
export KIV_CLUSTER_STATE="$folder/state"
trap '"$cluster" down; rm -rf "$folder"' EXIT
"$cluster" up --daemons "$daemons" --portal "$portal"
if ! "$cluster" run client "$here/failover_run.sh" "$mode" "$kills" "$how"; then
  echo "the cluster as the test left it:" >&2
  "$cluster" status >&2 || true
  # KIV_CLUSTER_LOGS=FOLDER keeps every machine's logs there.
  if [ -n "${KIV_CLUSTER_LOGS:-}" ]; then
    mkdir -p "$KIV_CLUSTER_LOGS"
    for log in "$KIV_CLUSTER_STATE"/*/*.log; do
      cp "$log" "$KIV_CLUSTER_LOGS/$(basename "$(dirname "$log")")-$(basename "$log")"
    done
  fi
  # Patroni's decisions, and the last calls each daemon answered.
  for log in "$KIV_CLUSTER_STATE"/db*/patroni.log; do
    echo "--- $log (decisions)" >&2
    grep -E 'promot|demot|acquired|rewind|Assigning|assigned|healthiest node|lag|timeline|ERROR' \
      "$log" | grep -v 'following a different leader' | tail -40 >&2
  done
  for log in "$KIV_CLUSTER_STATE"/app*/serve.log; do
    echo "--- $log (last lines)" >&2
    tail -5 "$log" >&2
  done
  exit 1
fi
