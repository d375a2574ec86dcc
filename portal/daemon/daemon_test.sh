#!/usr/bin/env bash
# End-to-end check of the kiv-portal program: init (demo and self-test),
# passwd, serve on a free port of 127.0.0.1, answers over JSON-RPC, a clean
# stop on SIGTERM, and refusals of bad names, missing passwords and missing
# TLS files.
# Usage: daemon_test.sh path/to/kiv-portal
set -euo pipefail
portal="$1"
source "$(dirname "$0")/../../tests/support/check_lib.sh"
data="$work"

printf 'admin-secret\n' > "$data/admin.pw"
"$portal" init --data "$data" --name demo --demo --admin-password-file "$data/admin.pw" \
  --hash-cost min > /dev/null
KIV_PORTAL_ADMIN_PASSWORD=env-secret "$portal" init --data "$data" --name KivTest --selftest \
  --hash-cost min > /dev/null
if "$portal" init --data "$data" --name '../escape' --demo --admin-password-file "$data/admin.pw" \
  2> /dev/null; then fail "a name with .. was accepted"; fi
[[ ! -e "$data/../escape.kivdb" ]] || fail "a file was made outside the data folder"
if env -u KIV_PORTAL_ADMIN_PASSWORD "$portal" init --data "$data" --name nopw 2> /dev/null; then
  fail "init without a password succeeded"
fi
if "$portal" init --data "$data" --name demo --admin-password-file "$data/admin.pw" \
  2> /dev/null; then fail "init over an existing database succeeded"; fi
[[ "$(stat -c %a "$data/demo.kivdb")" == "600" ]] || fail "the database is readable by others"
"$portal" user --data "$data" --name demo --user carl --group Operators > /dev/null
if "$portal" user --data "$data" --name demo --user dora --group NoSuchGroup 2> /dev/null; then
  fail "a user joined a group that does not exist"
fi
printf 'carl-secret\n' | "$portal" passwd --data "$data" --name demo --user carl \
  --hash-cost min > /dev/null
printf 'viewer-secret\n' | "$portal" passwd --data "$data" --name demo --user viewer \
  --hash-cost min > /dev/null

if "$portal" serve --data "$data" --port 0 --tls-cert "$data/none.pem" --tls-key "$data/none.key" \
  2> "$data/tls.err"; then fail "serve started without its TLS files"; fi
grep -q "Cannot read the TLS certificate file $data/none.pem" "$data/tls.err" \
  || fail "no clear message for a missing certificate: $(cat "$data/tls.err")"

start_portal "$portal" "$data" "$data/serve.log"

answer="$(portal_call RegisteredServers "")"
[[ "$answer" == *'["KivTest","demo"]'* ]] || fail "RegisteredServers: $answer"
answer="$(portal_call TestConnection '"demo,viewer,0,viewer-secret"')"
[[ "$answer" == *'"value":true'* ]] || fail "TestConnection with the new password: $answer"
answer="$(portal_call TestConnection '"demo,carl,0,carl-secret"')"
[[ "$answer" == *'"value":true'* ]] || fail "TestConnection of an added user: $answer"
answer="$(portal_call TestConnection '"demo,dora,0,"')"
[[ "$answer" == *'"value":false'* ]] || fail "a user that was not added: $answer"
answer="$(portal_call TestConnection '"demo,admin,0,wrong"')"
[[ "$answer" == *'"value":false'* ]] || fail "TestConnection with a wrong password: $answer"
answer="$(portal_call TestConnection '"KivTest,admin,0,env-secret"')"
[[ "$answer" == *'"value":true'* ]] || fail "TestConnection of the self-test database: $answer"
grep -q '^kiv-portal: login refused: user "admin" of "demo" from "127.0.0.1": wrong password$' \
  "$data/serve.log" || fail "no log line for the wrong password"
grep -q 'user "dora" of "demo" from "127.0.0.1": unknown user$' "$data/serve.log" ||
  fail "no log line for the unknown user"
if grep -q secret "$data/serve.log"; then fail "the log holds a password"; fi

kill -TERM "$server"
wait "$server" || fail "the server did not stop cleanly"
server=""
grep -q "stopping" "$data/serve.log" || fail "no orderly stop"
echo "daemon test passed"
