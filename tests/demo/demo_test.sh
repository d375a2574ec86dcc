#!/usr/bin/env bash
# Runs the demo's tour (scripts/demo_tour, what scripts/demo runs after its
# build) on a built tree without a terminal, as a newcomer's first run in a
# pipe or over ssh would, and checks what it tells them: every step works,
# the programs are where it says and its PATH line finds them, the Python
# package imports with the PYTHONPATH it shows, and the server it started is
# stopped again, as it says.
# Usage: demo_test.sh BUILD_FOLDER
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/check_lib.sh"

KIV_DEMO_PORT=0 "$here/../../scripts/demo_tour" "$build" "$work/demo" < /dev/null > "$work/out" 2>&1 ||
  fail "the tour failed:"$'\n'"$(cat "$work/out")"
out="$(cat "$work/out")"

expect_output "the written value read back" "45.5" "$out"
expect_output "where kiv is" "kiv         $build/tools/kiv/kiv" "$out"
expect_output "where kiv-portal is" "kiv-portal  $build/portal/daemon/kiv-portal" "$out"
path_line="$(grep '^export PATH=' <<< "$out")" || fail "no PATH line in:"$'\n'"$out"
(
  eval "$path_line"
  kiv --version | grep -q '^kiv ' || fail "kiv is not on the PATH line's PATH"
  kiv-portal --version > /dev/null || fail "kiv-portal is not on the PATH line's PATH"
)

if compgen -G "$build/python/kivclient/_core*.so" > /dev/null; then
  expect_output "the Python step" "Pump P-101  (item 7)" "$out"
fi

expect_output "the stop" "no terminal: kiv-portal has been stopped again" "$out"
address="$(grep -o 'http://127\.0\.0\.1:[0-9]*/' <<< "$out")" || fail "no viewer address in:"$'\n'"$out"
! curl -s -o /dev/null --max-time 5 "${address}health" || fail "the server still answers at $address"
echo "demo tour passed"
