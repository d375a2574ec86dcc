#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   cluster.sh start STATE   initdb in a new folder under /tmp, start the server
#                            listening only on a Unix socket in that folder
#                            (no TCP), write STATE/uri (the database "kiv")
#   cluster.sh restart STATE stop the server (ending every session, as an
#                            operator's restart does) and start it again
#   cluster.sh stop STATE    stop the server and remove its folder and STATE
# As root, the server runs as the user "nobody" (initdb refuses root). The
# socket accepts this machine's users only (trust over the local socket).
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
action="${1:-}"
state="${2:-}"
if [ -z "$action" ] || [ -z "$state" ]; then
  echo "usage: $0 start|restart|stop STATE" >&2
  exit 2
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

stop() {
  if [ -f "$state/cluster" ]; then
    local folder
    folder="$(cat "$state/cluster")"
    case "$folder" in
      /tmp/kiv-pg-*)
        if [ -d "$folder/data" ]; then
          as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
        fi
        rm -rf "$folder"
        ;;
    esac
  fi
  rm -rf "$state"
}

case "$action" in
  start)
    if [ ! -x "$bin/initdb" ]; then
      echo "cluster.sh: PostgreSQL 15 is not installed" >&2
      exit 1
    fi
    stop
    mkdir -p "$state"
    folder="$(mktemp -d /tmp/kiv-pg-XXXXXX)"
    echo "$folder" >"$state/cluster"
    chmod 755 "$folder"
    if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$folder"; fi
    if ! as_owner "$bin/initdb" -D "$folder/data" -U kiv -A trust -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$folder/initdb.log" 2>&1; then
      cat "$folder/initdb.log" >&2
      stop
      exit 1
    fi
    # The cluster lives for one run: no syncs.
    if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $folder -c fsync=off -c full_page_writes=off \
          -c synchronous_commit=off -c max_connections=400 -c shared_buffers=128MB" \
      start >/dev/null; then
      cat "$folder/server.log" >&2
      stop
      exit 1
    fi
    as_owner "$bin/psql" -h "$folder" -U kiv -d postgres -q -c "CREATE DATABASE kiv" >/dev/null
    echo "postgresql://kiv@/kiv?host=$folder" >"$state/uri"
    ;;
  restart)
    folder="$(cat "$state/cluster")"
    # The options of the first start come back from postmaster.opts.
    if ! as_owner "$bin/pg_ctl" -D "$folder/data" -l "$folder/server.log" -m fast -w -t 60 \
      restart >/dev/null; then
      cat "$folder/server.log" >&2
      exit 1
    fi
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|restart|stop STATE" >&2
    exit 2
    ;;
esac
