#!/usr/bin/env bash
# Runs check.js (jayson, a JSON-RPC client the project did not write) against
# a kiv-portal daemon with the demo database on a free port of 127.0.0.1; it
# reads the table layouts it checks from docs/protocol.md.
# The client is installed from the npm cache only (scripts/bootstrap fills
# it), so the test needs no network.
# Usage: protocol_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/check_lib.sh"

cp "$here/package.json" "$here/package-lock.json" "$here/check.js" "$work/"
if ! (cd "$work" && npm ci --offline --ignore-scripts --no-audit --no-fund --loglevel=error > npm.log 2>&1); then
  cat "$work/npm.log" >&2
  fail "npm ci --offline failed: run scripts/bootstrap to fill the npm cache"
fi

printf 'admin-secret\n' > "$work/admin.pw"
"$portal" init --data "$work" --name demo --demo --admin-password-file "$work/admin.pw" \
  --hash-cost min > /dev/null
# A password with commas and a space, which only the last field can hold.
viewer_password='view,er, secret'
printf '%s\n' "$viewer_password" |
  "$portal" passwd --data "$work" --name demo --user viewer --hash-cost min > /dev/null
start_portal "$portal" "$work" "$work/serve.log"
node "$work/check.js" "$port" admin admin-secret "$here/../../docs/protocol.md" "$viewer_password"
