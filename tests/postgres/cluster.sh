#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests.
#   cluster.sh start STATE   initdb in a new folder under /tmp, start the server
#                            listening only on a Unix socket in that folder
#                            (no TCP), write STATE/uri (the database "kiv")
#   cluster.sh restart STATE stop the server (ending every session, as an
#                            operator's restart does) and start it again
#   cluster.sh down STATE    stop the server at once (as a crash would: no
#                            session is told), keeping its folder
#   cluster.sh up STATE      start the server that down stopped
#   cluster.sh standby STATE PRIMARY
#                            a streaming standby of the cluster PRIMARY (a
#                            STATE of start), read-only, in a folder of its
#                            own; STATE/uri names it; stop removes it
#   cluster.sh stop STATE    stop the server and remove its folder and STATE
# As root, the server runs as the user "nobody" (initdb refuses root). The
# socket accepts this machine's users only (trust over the local socket).
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
action="${1:-}"
state="${2:-}"
if [ -z "$action" ] || [ -z "$state" ]; then
  echo "usage: $0 start|restart|down|up|stop STATE, or standby STATE PRIMARY" >&2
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

# start_server FOLDER: the server of FOLDER/data on a Unix socket in FOLDER.
start_server() {
  # The cluster lives for one run: no syncs.
  if ! as_owner "$bin/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $1 -c fsync=off -c full_page_writes=off \
        -c synchronous_commit=off -c max_connections=400 -c shared_buffers=128MB \
        -c shared_preload_libraries=pg_stat_statements" \
    start >/dev/null; then
    cat "$1/server.log" >&2
    return 1
  fi
}

# new_folder: a new cluster folder for STATE, owned by the server's user.
new_folder() {
  stop
  mkdir -p "$state"
  folder="$(mktemp -d /tmp/kiv-pg-XXXXXX)"
  echo "$folder" >"$state/cluster"
  chmod 755 "$folder"
  if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$folder"; fi
}

case "$action" in
  start)
    if [ ! -x "$bin/initdb" ]; then
      echo "cluster.sh: PostgreSQL 15 is not installed" >&2
      exit 1
    fi
    new_folder
    if ! as_owner "$bin/initdb" -D "$folder/data" -U kiv -A trust -E UTF8 --locale=C.UTF-8 \
      --no-sync >"$folder/initdb.log" 2>&1; then
      cat "$folder/initdb.log" >&2
      stop
      exit 1
    fi
    if ! start_server "$folder"; then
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
  down)
    folder="$(cat "$state/cluster")"
    as_owner "$bin/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null
    ;;
  up)
    start_server "$(cat "$state/cluster")"
    ;;
  standby)
    primary="$(cat "${3:?usage: $0 standby STATE PRIMARY}/cluster")"
    new_folder
    # initdb's trust rules let local users replicate; -R makes it a standby
    # that follows the primary's socket.
    if ! as_owner "$bin/pg_basebackup" -h "$primary" -U kiv -D "$folder/data" -R -X stream -c fast \
      >"$folder/basebackup.log" 2>&1 || ! start_server "$folder"; then
      cat "$folder/basebackup.log" >&2
      stop
      exit 1
    fi
    echo "postgresql://kiv@/kiv?host=$folder" >"$state/uri"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|restart|down|up|stop STATE, or standby STATE PRIMARY" >&2
    exit 2
    ;;
esac
