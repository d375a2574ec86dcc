#!/usr/bin/env bash
# End-to-end check of the kiv command-line client against a small demo
# database: servers, browse, show, request, write and icons on the embedded
# portal; servers, browse and a login over HTTP and HTTPS (--ca-file) against
# kiv-portal on a free port of 127.0.0.1; refused logins, untrusted
# certificates and bad input give a non-zero exit code
# and a clear message without the password in it.
# Usage: cli_test.sh path/to/kiv path/to/kiv-portal
set -euo pipefail
kiv="$1"
portal="$2"
source "$(dirname "$0")/../support/check_lib.sh"

export TZ=UTC LC_ALL=C.UTF-8
unset KIV_DATA KIV_DATABASE KIV_USER KIV_PASSWORD
umask 077
demo_data "$portal"
# The demo's samples end at the current hour (UTC), one a minute.
end="$(date -u '+%Y-%m-%d %H:00:00')"
start="$(date -u -d "$end 2 hours ago" '+%Y-%m-%d %H:%M:%S')"

run() { "$kiv" --data "$data" --user admin --password-file "$work/admin.pw" "$@"; }
# expect_usage MESSAGE ARGS...: kiv ARGS stops with exit 2 and MESSAGE, and
# names no bound in a long row of digits.
expect_usage() {
  local message="$1" status=0
  shift
  run "$@" 2> "$work/err" || status=$?
  [[ "$status" -eq 2 ]] || fail "$*: exit code $status"
  expect_output "$*" "$message" "$(cat "$work/err")"
  if grep -Eq '[0-9]{12}' "$work/err"; then fail "$*: a long bound in $(cat "$work/err")"; fi
}
flow1="Demo Plant/North Area/Pump P-101/Flow"
flow2="Demo Plant/North Area/Pump P-102/Flow"
setpoint="Demo Plant/North Area/Pump P-101/Setpoint"

# servers needs no login.
out="$("$kiv" --data "$data" servers)"
[[ "$out" == $'DATABASE\ndemo' ]] || fail "servers: $out"

# browse: the tree with kinds, IDs, icons, rights and attribute formats.
out="$(run browse)"
expect_output browse "Demo Plant" "$out"
expect_output browse "read-only group" "$out"
[[ "$out" =~ "      Flow "+attribute\ +[0-9]+\ +[0-9]+\ Sensor\ +VRWMA\ +time\ series\ +Double ]] \
  || fail "browse: no indented Flow attribute row in:"$'\n'"$out"
out="$(run --format csv browse "demo plant/north area" --items-only)"
[[ "$out" == $'path,kind,item_id,attribute_id,icon,access,format,type\nDemo Plant/North Area,group,5,,2 Area,VRWMA,,\nDemo Plant/North Area/Pump P-101,item,'* ]] \
  || fail "browse csv: $out"
[[ "$out" != *,attribute,* ]] || fail "browse --items-only listed attributes"

# show: an attribute's fields, parameters and properties; an item by ID.
out="$(run show "$flow1")"
expect_output show "format:      time series" "$out"
expect_output show "STARTDATETIME  =NOW()-1" "$out"
expect_output show "Unit  m3/h" "$out"
id="$(run --format csv browse "Demo Plant/North Area/Pump P-101" --items-only | sed -n '2p' | cut -d, -f3)"
out="$(run show --id "$id")"
expect_output "show --id" "path:        Demo Plant/North Area/Pump P-101" "$out"
expect_output "show --id" "Manufacturer  Flowmax" "$out"

# request: two hours of raw samples of two pumps, combined, in local time
# (UTC here; CSV gives ISO 8601 times with the offset, after a line naming
# the table): 121 minutes from start to end inclusive.
iso_start="${start/ /T}+00:00"
iso_end="${end/ /T}+00:00"
out="$(run --format csv request "$flow1" "$flow2" --start "$start" --end "$end" | sed 1d)"
[[ "$(sed -n 1p <<< "$out")" == "DateTime,Pump P-101/Flow,Pump P-102/Flow" ]] || fail "request header: $out"
[[ "$(wc -l <<< "$out")" -eq 122 ]] || fail "request: $(wc -l <<< "$out") lines"
[[ "$(sed -n 2p <<< "$out")" =~ ^"$iso_start",[0-9.]+,[0-9.]+$ ]] || fail "request first row: $out"
[[ "$(sed -n '$p' <<< "$out")" == "$iso_end,"* ]] || fail "request last row: $out"
# Aggregated per hour: the parameters reach the portal.
out="$(run --format csv request "$flow1" --start "$start" --end "$end" --interval 3600 \
  --aggregate count | sed 1d)"
[[ "$out" == "DateTime,Pump P-101/Flow"$'\n'"$iso_start,60"$'\n'*",60"$'\n'"$iso_end,1" ]] \
  || fail "request count per hour: $out"
if run request "$flow1" --aggregate median 2> "$work/err"; then fail "an unknown aggregate ran"; fi
# Time series asked with other formats: their table first, as they come
# alone, then a table for each other attribute in the order asked; with
# --combine too, where the single value has its own table, not a column.
hourly=(--start "$start" --end "$end" --interval 3600)
status="Demo Plant/North Area/Pump P-101/Status"
series="$(run --format csv request "$flow1" "$flow2" "${hourly[@]}")"
single="$(run --format csv request "$setpoint" "${hourly[@]}")"
multi="$(run --format csv request "$status" "${hourly[@]}")"
[[ "$single" == *$'\n'"$iso_end,42.5" ]] || fail "request of a single value: $single"
for combine in "" --combine; do
  out="$(run --format csv request "$setpoint" "$flow1" "$status" "$flow2" "${hourly[@]}" $combine)"
  [[ "$out" == "$series"$'\n\n'"$single"$'\n\n'"$multi" ]] \
    || fail "request of mixed formats ${combine:-without --combine}:"$'\n'"$out"
done
# Times as people type them: ISO 8601 with Z or an offset, read in a zone
# three hours east of UTC, name the same samples (shown in local time, with
# the offset); the
# local form may leave out the seconds.
local_start="$(date -u -d "$start 3 hours" '+%Y-%m-%d %H:%M:%S')"
out="$(TZ='<+03>-3' run --format csv request "$flow1" --start "${start/ /T}Z" \
  --end "$(date -u -d "$end 1 hour" '+%Y-%m-%dT%H:%M:%S')+01:00" | sed 1d)"
[[ "$(wc -l <<< "$out")" -eq 122 ]] || fail "request in ISO 8601: $(wc -l <<< "$out") lines"
[[ "$(sed -n 2p <<< "$out")" == "${local_start/ /T}+03:00,"* ]] || fail "request in ISO 8601: $out"
out="$(run --format csv request "$flow1" --start "${start:0:16}" --end "${end:0:16}" | sed 1d)"
[[ "$(wc -l <<< "$out")" -eq 122 ]] || fail "request hh:mm: $(wc -l <<< "$out") lines"
out="$(run --format csv request "$flow1" --start "=NOW()-1/24" --interval 3600 --aggregate count | sed 1d)"
[[ "$(sed -n 1p <<< "$out")" == "DateTime,Pump P-101/Flow" ]] || fail "request =NOW()-1/24: $out"
for bad in "yesterday" "2026-02-30" "2026-12-22 25:00" "2026-12-22T06:00:00+25:00" "=NOW(" "=1+1"; do
  expect_usage "--start: '$bad' is not a time" request "$flow1" --start "$bad"
  expect_output "--start $bad" "use local yyyy-mm-dd[ hh:mm[:ss]], ISO 8601 with Z or an offset" \
    "$(cat "$work/err")"
done
expect_usage "--end $start is before --start $end" request "$flow1" --start "$end" --end "$start"

# write: a single value reads back; a time series cannot be written.
out="$(run write "$setpoint" 47.25)"
expect_output write "wrote 47.25 to $setpoint" "$out"
out="$(run --format csv request "$setpoint" | sed 1d)"
[[ "$(sed -n 2p <<< "$out")" == *",47.25" ]] || fail "written value not read back: $out"
if run write "$flow1" 3 2> "$work/err"; then fail "a time series was written"; fi
expect_output "write refused" "Data write failed (Attribute cannot be written)" "$(cat "$work/err")"
expect_output "write refused" "-2147221490" "$(cat "$work/err")"

# icons: the demo's seven, with their pictures written as PNG files.
mkdir "$work/png"
out="$(run icons --png "$work/png" 2> /dev/null)"
expect_output icons "Pump" "$out"
[[ "$(wc -l <<< "$out")" -eq 8 ]] || fail "icons: $out"
[[ "$(ls "$work/png" | wc -l)" -eq 21 ]] || fail "icons --png wrote: $(ls "$work/png")"
[[ "$(head -c 4 "$work/png/icon-1-large.png" | od -An -c | tr -d ' ')" == "211PNG" ]] \
  || fail "not a PNG file"

# selftest: every check passes against two self-test databases (a folder of
# their own); a wrong administrator password fails the login checks and the
# exit code says so.
mkdir "$work/selftest"
KIV_PORTAL_ADMIN_PASSWORD=selftest-secret "$portal" init --data "$work/selftest" --name KivTest \
  --selftest --hash-cost min > /dev/null
KIV_PORTAL_ADMIN_PASSWORD=selftest-secret "$portal" init --data "$work/selftest" --name KivTest2 \
  --selftest --hash-cost min > /dev/null
cat > "$work/selftest.conf" << 'END'
KIV_SELFTEST_SERVER=KivTest
KIV_SELFTEST_ADMIN_USER=admin
KIV_SELFTEST_ADMIN_PASSWORD=selftest-secret
KIV_SELFTEST_WRONG_USER=nobody
KIV_SELFTEST_SECOND_SERVER=KivTest2
KIV_SELFTEST_SECOND_USER=admin
KIV_SELFTEST_SECOND_PASSWORD=selftest-secret
END
out="$("$kiv" --data "$work/selftest" --format csv selftest --settings "$work/selftest.conf")"
[[ "$(grep -c ',passed$' <<< "$out")" -eq 4 ]] || fail "selftest: $out"
status=0
out="$(KIV_SELFTEST_ADMIN_PASSWORD=wrong-secret-1234 "$kiv" --data "$work/selftest" selftest \
  --settings "$work/selftest.conf")" || status=$?
[[ "$status" -eq 1 ]] || fail "selftest with a wrong password: exit code $status"
expect_output "selftest failing" "FAILED" "$out"
[[ "$out" != *wrong-secret* ]] || fail "the password was printed"

# Errors: unknown paths, refused logins (the password never shows), no
# password on the command line, none at all without a terminal.
status=0
run show "Demo Plant/Nowhere" 2> "$work/err" || status=$?
[[ "$status" -eq 1 ]] || fail "unknown path exit code $status"
expect_output "unknown path" "no item or attribute 'Nowhere' in Demo Plant" "$(cat "$work/err")"
printf 'wrong-secret-1234\n' > "$work/wrong.pw"
status=0
"$kiv" --data "$data" --user admin --password-file "$work/wrong.pw" browse > "$work/out" 2> "$work/err" \
  || status=$?
[[ "$status" -eq 3 ]] || fail "wrong password exit code $status"
expect_output "wrong password" "login refused: user 'admin' on database 'demo'" "$(cat "$work/err")"
if grep -q "wrong-secret" "$work/out" "$work/err"; then fail "the password was printed"; fi
status=0
KIV_PASSWORD=wrong-secret-1234 "$kiv" --data "$data" --user nobody browse 2> "$work/err" || status=$?
[[ "$status" -eq 3 ]] || fail "unknown user exit code $status"
if grep -q "wrong-secret" "$work/err"; then fail "the password was printed"; fi
if "$kiv" --data "$data" --user admin --password secret browse 2> /dev/null; then
  fail "a password was taken from the command line"
fi
if command -v setsid > /dev/null; then
  status=0
  setsid -w "$kiv" --data "$data" --user admin browse < /dev/null 2> "$work/err" || status=$?
  [[ "$status" -eq 2 ]] || fail "no password: exit code $status"
  expect_output "no password" "no password" "$(cat "$work/err")"
fi
if "$kiv" browse 2> "$work/err"; then fail "ran without a portal"; fi
expect_output "no portal" "no portal" "$(cat "$work/err")"
# A password file that cannot be read is wrong usage; one that others can
# read is taken, with a warning.
status=0
"$kiv" --data "$data" --user admin --password-file "$work/missing.pw" browse 2> "$work/err" \
  || status=$?
[[ "$status" -eq 2 ]] || fail "unreadable password file: exit code $status"
expect_output "unreadable password file" "cannot be read: $work/missing.pw" "$(cat "$work/err")"
cp "$work/admin.pw" "$work/shared.pw"
chmod 644 "$work/shared.pw"
"$kiv" --data "$data" --user admin --password-file "$work/shared.pw" browse > /dev/null \
  2> "$work/err" || fail "a shared password file was refused"
expect_output "shared password file" "can be read by others (mode 644)" "$(cat "$work/err")"
run browse > /dev/null 2> "$work/err"
[[ ! -s "$work/err" ]] || fail "an owner-only password file was warned about: $(cat "$work/err")"
# The prompt names the user and the database (a terminal from script(1)).
if command -v script > /dev/null; then
  out="$(timeout 10 script -qec "$kiv --data $data --user admin browse" /dev/null < /dev/null \
    2>&1 || true)"
  expect_output "password prompt" "Password for admin on demo: " "$out"
fi

# The usual conventions: versions, unknown commands, bounds in plain digits.
[[ "$("$kiv" --version)" =~ ^kiv\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "kiv --version"
[[ "$("$portal" --version)" =~ ^kiv-portal\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "kiv-portal --version"
status=0
"$kiv" --data "$data" foo 2> "$work/err" || status=$?
[[ "$status" -eq 2 ]] || fail "unknown command: exit code $status"
expect_output "unknown command" "unknown command 'foo'; the commands are: servers, browse" \
  "$(cat "$work/err")"
expect_usage "--depth: must be 0 or more, not -1" browse --depth -1
expect_usage "--interval: must be 0 or more, not -5" request "$flow1" --interval -5
expect_usage "--max-rows: must be 0 or more, not -1" request "$flow1" --max-rows -1

# Addresses: anything but HOST[:PORT] and http(s)://HOST[:PORT][/] is wrong
# usage, and the message names the forms.
for bad in "127.0.0.1:99999" "ftp://127.0.0.1" "http://127.0.0.1:8417/rpc" "admin@127.0.0.1" \
  "http://" "127.0.0.1:"; do
  status=0
  "$kiv" --server "$bad" servers 2> "$work/err" || status=$?
  [[ "$status" -eq 2 ]] || fail "--server $bad: exit code $status"
  expect_output "--server $bad" "not a portal address: '$bad'; use HOST, HOST:PORT, http://" \
    "$(cat "$work/err")"
done

# Over HTTP: the same database served by kiv-portal on 127.0.0.1.
start_portal "$portal" "$data" "$work/serve.log"
remote() { "$kiv" --server "127.0.0.1:$port" --timeout 5000 "$@"; }
[[ "$(remote servers)" == $'DATABASE\ndemo' ]] || fail "remote servers"
for address in "http://127.0.0.1:$port" "HTTP://127.0.0.1:$port/" "localhost:$port"; do
  [[ "$("$kiv" --server "$address" servers)" == $'DATABASE\ndemo' ]] || fail "servers at $address"
done
out="$(KIV_USER=admin KIV_PASSWORD="$(cat "$work/admin.pw")" remote --format csv browse --items-only)"
expect_output "remote browse" "Demo Plant/South Area/Tank T-201,item," "$out"
status=0
KIV_PASSWORD=wrong-secret-1234 remote --user admin browse 2> "$work/err" || status=$?
[[ "$status" -eq 3 ]] || fail "remote wrong password exit code $status"
if grep -q "wrong-secret" "$work/err" "$work/serve.log"; then fail "the password was printed"; fi
kill -TERM "$server"
wait "$server" || true
server=""
status=0
remote servers 2> "$work/err" || status=$?
[[ "$status" -eq 1 ]] || fail "stopped server: exit code $status"
expect_output "stopped server" "Get registered servers failed" "$(cat "$work/err")"
# A portal that cannot be reached is reported as such, whatever the command
# and however the address is written: never as no database or a refused
# login.
for args in "servers" "browse" "--database demo browse"; do
  status=0
  KIV_PASSWORD=any-secret-1234 "$kiv" --server "http://127.0.0.1:$port/" --timeout 5000 \
    --user admin $args 2> "$work/err" || status=$?
  [[ "$status" -eq 1 ]] || fail "unreachable portal, $args: exit code $status"
  expect_output "unreachable portal, $args" "from KivClient" "$(cat "$work/err")"
  if grep -Eq "no database|login refused" "$work/err"; then
    fail "unreachable portal, $args: $(cat "$work/err")"
  fi
done

# Over HTTPS: a throw-away CA and a certificate for 127.0.0.1 it signs. kiv
# trusts the CA through --ca-file and refuses the server without it.
ec=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
openssl req -x509 "${ec[@]}" -days 2 -subj /CN=kiv-test-ca -keyout "$work/ca.key" \
  -out "$work/ca.pem" 2> /dev/null
openssl req "${ec[@]}" -subj /CN=127.0.0.1 -keyout "$work/tls.key" -out "$work/tls.csr" 2> /dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > "$work/tls.ext"
openssl x509 -req -in "$work/tls.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -set_serial 1 \
  -days 2 -extfile "$work/tls.ext" -out "$work/tls.pem" 2> /dev/null
start_portal "$portal" "$data" "$work/serve-tls.log" --tls-cert "$work/tls.pem" \
  --tls-key "$work/tls.key"
secure() { "$kiv" --server "https://127.0.0.1:$port" --timeout 5000 "$@"; }
[[ "$(secure --ca-file "$work/ca.pem" servers)" == $'DATABASE\ndemo' ]] || fail "https servers"
[[ "$("$kiv" --server "HTTPS://127.0.0.1:$port/" --ca-file "$work/ca.pem" servers)" \
  == $'DATABASE\ndemo' ]] || fail "servers at HTTPS://127.0.0.1:$port/"
out="$(KIV_USER=admin KIV_PASSWORD="$(cat "$work/admin.pw")" secure --ca-file "$work/ca.pem" \
  --format csv browse --items-only)"
expect_output "https browse" "Demo Plant/South Area/Tank T-201,item," "$out"
status=0
secure servers 2> "$work/err" || status=$?
[[ "$status" -eq 1 ]] || fail "untrusted server: exit code $status"
expect_output "untrusted server" "issued by an authority that is not trusted" "$(cat "$work/err")"
status=0
"$kiv" --server "127.0.0.1:$port" --ca-file "$work/ca.pem" servers 2> "$work/err" || status=$?
[[ "$status" -eq 2 ]] || fail "--ca-file without https: exit code $status"
expect_output "--ca-file without https" "https://" "$(cat "$work/err")"

echo "cli test passed"
