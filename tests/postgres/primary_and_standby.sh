# Sourced by the tests that serve a portal on a primary and its streaming
# standby, clusters of their own (cluster.sh), removed when the test exits.
# Needs $work (from check_lib.sh). Sets: cluster (the script), primary and
# standby (their socket folders), direct and replica (their URIs for psql),
# cs (the admin's connection string) and call METHOD PARAMS, a JSON-RPC call
# to the daemon on $port bounded by the client library's default call
# time-out (30 s): a call that hangs past it fails the test.
cluster="$(dirname "${BASH_SOURCE[0]}")/cluster.sh"
trap '"$cluster" stop "$work/standby" || true; "$cluster" stop "$work/primary" || true; cleanup' EXIT
"$cluster" start "$work/primary"
"$cluster" standby "$work/standby" "$work/primary"
primary="$(cat "$work/primary/cluster")"
standby="$(cat "$work/standby/cluster")"
direct="$(cat "$work/primary/uri")"
replica="$(cat "$work/standby/uri")"
cs='"plant,admin,0,admin-secret"'
call() {
  curl -s --max-time 30 -X POST "http://127.0.0.1:$port/rpc" -H 'Content-Type: application/json' \
    -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"$1\",\"params\":[$2]}" \
    || fail "$1 had no answer within 30 s (curl exit $?)"
}
