# shellcheck shell=bash
# JSON-RPC calls to the cluster's daemons (source it, inside the lab):
# rpc_call ADDRESS METHOD PARAMS sets answer (the body, or empty) and
# curl_rc, bounded by the client library's default call time-out (30 s).
# The connection string, with the administrator's password, goes to curl
# on its standard input, never on a command line.
# Needs: state (the cluster's state folder).
call_timeout=30
admin_cs="\"plant,admin,0,$(cat "$state/secrets/admin")\""

rpc_call() {
  curl_rc=0
  answer="$(printf '{"jsonrpc":"2.0","id":1,"method":"%s","params":[%s]}' "$2" "$3" \
    | curl -s --max-time "$call_timeout" -X POST "http://$1:8417/rpc" \
      -H 'Content-Type: application/json' --data-binary @-)" || curl_rc=$?
}

# save_item ADDRESS NAME: an item under "Demo Plant" with two attributes made
# from the set point template (ids 4 and 3 of the demo plant).
save_item() {
  rpc_call "$1" SaveItem "$admin_cs,0,4,32,0,\"$2\",\"\",[],[\"3,A,,0\",\"3,B,,0\"],[],[],null"
}

# write_values ADDRESS VALUE ATTRIBUTE...: one CommitData writing VALUE to
# every ATTRIBUTE in one transaction.
write_values() {
  local address="$1" value="$2" ids values
  shift 2
  ids="$(IFS=,; echo "$*")"
  values="$(printf '"%s",' "${@/*/$value}")"
  rpc_call "$address" CommitData "$admin_cs,false,{\"\$t\":\"recordset\",\"fields\":[\
{\"name\":\"AttributeID\",\"type\":3,\"size\":4,\"attributes\":32},\
{\"name\":\"Value\",\"type\":200,\"size\":50,\"attributes\":32}],\"state\":1,\
\"rowCount\":$#,\"columns\":[[$ids],[${values%,}]]}"
}

# outcome: "ok" for an answer that succeeded (a save's true, a write's empty
# text), "timeout" for a call past its time-out, else the error's message.
outcome() {
  if [ "$curl_rc" -eq 28 ]; then
    echo timeout
  elif [ "$curl_rc" -ne 0 ]; then
    echo "curl error $curl_rc"
  elif [[ "$answer" == *'"result":{"value":true,'* || "$answer" == *'"result":{"value":"",'* ]]; then
    echo ok
  elif [[ "$answer" == *'"message":"'* ]]; then
    local message="${answer#*\"message\":\"}"
    echo "${message%%\"*}"
  else
    echo "unexpected answer: $answer"
  fi
}

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
