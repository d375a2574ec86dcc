#!/usr/bin/env bash
# kiv-portal with a PostgreSQL store of the test cluster: init --store
# postgresql from a stores file (a readable file warns), the refusals of a
# store that holds a database already and of the wrong --store, serve with
# the configuration in KIV_PORTAL_STORES, and answers over JSON-RPC; import
# into the store; retention of whole partitions.
# Usage: daemon_postgres_test.sh path/to/kiv-portal STATE (cluster.sh's)
set -euo pipefail
portal="$1"
base="$(cat "$2/uri")"
source "$(dirname "$0")/../support/check_lib.sh"
data="$work"
schema="kiv_daemon_$$"
psql "$base" -qc "CREATE SCHEMA $schema" > /dev/null
trap 'psql "$base" -qc "DROP SCHEMA IF EXISTS $schema CASCADE" > /dev/null 2>&1 || true; cleanup' EXIT
uri="$base&options=-csearch_path%3D$schema"

printf 'plant = %s\n' "$uri" > "$data/stores"
chmod 644 "$data/stores"
export KIV_PORTAL_ADMIN_PASSWORD=admin-secret
"$portal" init --data "$data" --stores "$data/stores" --name plant --store postgresql --demo \
  --hash-cost min > /dev/null 2> "$data/init.err"
grep -q "can be read by others (mode 644)" "$data/init.err" \
  || fail "no warning for a stores file others can read: $(cat "$data/init.err")"
chmod 600 "$data/stores"
if "$portal" init --data "$data" --stores "$data/stores" --name plant --store postgresql \
  2> "$data/again.err"; then fail "init over a store that holds a database succeeded"; fi
grep -q "exists already" "$data/again.err" || fail "no clear message: $(cat "$data/again.err")"
if "$portal" init --data "$data" --stores "$data/stores" --name plant 2> "$data/sqlite.err"; then
  fail "init --store sqlite of a PostgreSQL name succeeded"
fi
grep -q "give --store postgresql" "$data/sqlite.err" || fail "no hint: $(cat "$data/sqlite.err")"
[[ ! -e "$data/plant.kivdb" ]] || fail "a file was made for a PostgreSQL name"
! grep -rq "options=" "$data"/*.err || fail "a message repeats the URI"

printf '2023-01-01T00:00:00Z,1.5\n2023-01-01T00:01:00Z,2.5\n' > "$data/history.csv"
"$portal" import --data "$data" --stores "$data/stores" --name plant \
  --attribute "Demo Plant/North Area/Pump P-101/Flow" "$data/history.csv" > /dev/null
[[ "$(psql "$uri" -Atc "SELECT count(*) FROM samples WHERE t < 1672531300")" == 2 ]] \
  || fail "import did not reach the PostgreSQL store"

# Retention: the month of the import goes whole; the demo's January 2024
# stays, the cut being inside it; a bad time and an SQLite name are refused.
retain() { "$portal" retention --data "$data" --stores "$data/stores" "$@"; }
retain --name plant --older-than "2024-01-01 11:05:00" > "$data/retention.out"
grep -qx "dropped samples_202301" "$data/retention.out" || fail "retention: $(cat "$data/retention.out")"
! grep -q "samples_2024" "$data/retention.out" || fail "a partition was cut: $(cat "$data/retention.out")"
[[ "$(psql "$uri" -Atc "SELECT count(*) FROM samples WHERE t < 1672531300")" == 0 ]] \
  || fail "the dropped samples are still there"
if retain --name plant --older-than 2024-13-01 2> "$data/bad.err"; then fail "a bad time was taken"; fi
grep -q "UTC time" "$data/bad.err" || fail "no clear message: $(cat "$data/bad.err")"
if retain --name other --older-than 2024-01-01 2> "$data/lite.err"; then fail "SQLite retention"; fi
grep -q "only a PostgreSQL store" "$data/lite.err" || fail "no clear message: $(cat "$data/lite.err")"

KIV_PORTAL_STORES="$(cat "$data/stores")" start_portal "$portal" "$data" "$data/serve.log"
answer="$(portal_call RegisteredServers "")"
[[ "$answer" == *'["plant"]'* ]] || fail "RegisteredServers: $answer"
answer="$(portal_call TestConnection '"plant,admin,0,admin-secret"')"
[[ "$answer" == *'"value":true'* ]] || fail "TestConnection: $answer"
[[ "$(psql "$uri" -Atc "SELECT count(*) FROM items")" -gt 5 ]] || fail "the demo plant is missing"
echo "ok"
