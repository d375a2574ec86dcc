#!/usr/bin/env bash
# Runs a decoder written from docs/protocol.md alone (CHECK, a Python
# program beside this script: column_texts_check.py, binary_columns_check.py)
# against a kiv-portal daemon with the demo database on a free port of
# 127.0.0.1.
# Usage: decoder_test.sh CHECK path/to/kiv-portal
set -euo pipefail
check="$1"
portal="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/check_lib.sh"

printf 'admin-secret\n' > "$work/admin.pw"
"$portal" init --data "$work" --name demo --demo --admin-password-file "$work/admin.pw" \
  --hash-cost min > /dev/null
start_portal "$portal" "$work" "$work/serve.log"
PYTHONDONTWRITEBYTECODE=1 python3 "$here/$check" "$port" demo admin admin-secret
