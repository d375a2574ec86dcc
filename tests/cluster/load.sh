#!/usr/bin/env bash
# One client of the failover test, run inside the lab until the file STOP
# exists: saves or writes, one after the other, through one daemon, each call
# logged to LOG as "START_MS END_MS NAME_OR_VALUE OUTCOME".
#   load.sh STATE STOP LOG ADDRESS save PREFIX
#              saves items PREFIX-1, PREFIX-2, ... (two attributes each)
#   load.sh STATE STOP LOG ADDRESS write ATTRIBUTE...
#              writes 1, 2, ... to all ATTRIBUTEs in one call each
set -euo pipefail
state="$1" stop="$2" log="$3" address="$4" kind="$5"
shift 5
source "$(dirname "$0")/calls.sh"

i=0
while [ ! -e "$stop" ]; do
  i=$((i + 1))
  start="$(now_ms)"
  case "$kind" in
    save) name="$1-$i" && save_item "$address" "$name" ;;
    write) name="$i" && write_values "$address" "$i" "$@" ;;
  esac
  echo "$start $(now_ms) $name $(outcome)" >>"$log"
done
