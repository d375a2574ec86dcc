# Shared set-up of the shell checks (source it): a private work folder that is
# removed on exit together with a portal server started by start_portal, and
# fail for a failed check.
work="$(mktemp -d)"
server=""
cleanup() {
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# expect_output NAME PATTERN TEXT: TEXT contains PATTERN (fixed string).
expect_output() { [[ "$3" == *"$2"* ]] || fail "$1: expected '$2' in:"$'\n'"$3"; }

# demo_data KIV_PORTAL: the demo database "demo" in $work/data (sets data),
# its administrator's random password in $work/admin.pw, owner-only.
demo_data() {
  data="$work/data"
  mkdir -p "$data"
  (umask 077 && head -c 24 /dev/urandom | base64 > "$work/admin.pw")
  "$1" init --data "$data" --name demo --demo --admin-password-file "$work/admin.pw" \
    --hash-cost min > /dev/null
}

# start_portal KIV_PORTAL DATA LOG [SERVE_OPTION...]: serves DATA on a free
# port of 127.0.0.1, logging to LOG; sets server (its process) and port.
start_portal() {
  : > "$3"  # exists before the first read below, however late the server starts
  "$1" serve --data "$2" --listen 127.0.0.1 --port 0 "${@:4}" > "$3" 2>&1 &
  server=$!
  port=""
  for _ in $(seq 1 100); do
    # The log may not exist yet: the server's shell makes it.
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$3" 2> /dev/null || true)"
    [[ -n "$port" ]] && break
    sleep 0.05
  done
  [[ -n "$port" ]] || fail "the server did not report its port"
}

# portal_call METHOD PARAMS: the answer of the portal that start_portal started
# to one JSON-RPC call (PARAMS: what goes inside the params array).
portal_call() {
  curl -s -X POST "http://127.0.0.1:$port/rpc" -H 'Content-Type: application/json' \
    -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"$1\",\"params\":[$2]}"
}
