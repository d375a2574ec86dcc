#!/usr/bin/env bash
# Runs binary_columns_check.py, a decoder written from docs/protocol.md alone,
# against a kiv-portal daemon with the demo database on a free port of
# 127.0.0.1.
# Usage: binary_columns_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/check_lib.sh"

printf 'admin-secret\n' > "$work/admin.pw"
"$portal" init --data "$work" --name demo --demo --admin-password-file "$work/admin.pw" \
  --hash-cost min > /dev/null
start_portal "$portal" "$work" "$work/serve.log"
PYTHONDONTWRITEBYTECODE=1 python3 "$here/binary_columns_check.py" "$port" demo admin admin-secret
