#!/usr/bin/env bash
# Runs the examples of docs/cli.md against a fresh demo plant, as the page
# says they run: in a folder with the demo under build/demo, KIV_DATA and
# KIV_USER exported and the password in KIV_PASSWORD. Each example ("$ kiv
# ..." in a code block, "\" continuing a line) must end as its output says:
# with exit code 0, or not 0 when its first line is an error ("kiv: ...",
# "--option: ..."), 130 for watch, ended by Ctrl-C after its first value; and
# its first line of output (standard output, then standard error) must read
# as the page's first line, numbers and runs of spaces aside; a request of a
# time range must show samples of the demo (which holds the week before it
# was made, so that fixed dates go stale). Examples that
# reach a remote portal (--server, other than an address kiv refuses
# itself) are not run: they need a portal elsewhere.
# Usage: cli_docs_test.sh path/to/kiv path/to/kiv-portal path/to/docs/cli.md
set -euo pipefail
kiv="$(realpath "$1")"
portal="$(realpath "$2")"
page="$(realpath "$3")"
source "$(dirname "$0")/../support/check_lib.sh"

export TZ=UTC LC_ALL=C.UTF-8
unset KIV_DATA KIV_DATABASE KIV_USER KIV_PASSWORD COLUMNS
umask 077
cd "$work"
mkdir -p bin build/demo/icons
ln -s "$kiv" bin/kiv
export PATH="$work/bin:$PATH"
(head -c 24 /dev/urandom | base64 > build/demo/admin.pw)
"$portal" init --data build/demo/data --name demo --demo --admin-password-file build/demo/admin.pw \
  --hash-cost min > /dev/null
export KIV_DATA=build/demo/data KIV_USER=admin KIV_PASSWORD="$(cat build/demo/admin.pw)"

# The examples and the first line of each one's output, one record per
# example: the command, a tab, the first line shown ("" when none).
python3 - "$page" > examples.tsv << 'END'
import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
inside = False
command = None
def flush(first):
    global command
    if command is not None:
        print(command + '\t' + first)
    command = None
i = 0
while i < len(lines):
    line = lines[i]
    i += 1
    if line.startswith('```'):
        flush('')
        inside = not inside
        continue
    if not inside:
        continue
    if line.startswith('$ '):
        flush('')
        text = line[2:]
        while text.endswith('\\') and i < len(lines):
            text = text[:-1] + ' ' + lines[i].strip()
            i += 1
        command = text
    elif command is not None:
        flush(line)
flush('')
END
[[ "$(wc -l < examples.tsv)" -ge 20 ]] || fail "only $(wc -l < examples.tsv) examples found in $page"

# The setup that the self-test example expects: its two databases in
# selftest-data and its settings file as the page shows it.
password="$(cat build/demo/admin.pw)"
for name in KivTest KivTest2; do
  KIV_PORTAL_ADMIN_PASSWORD="$password" "$portal" init --data selftest-data --name "$name" \
    --selftest --hash-cost min > /dev/null
done
python3 - "$page" "$password" > selftest.conf << 'END'
import sys
text = open(sys.argv[1], encoding='utf-8').read()
block = text.split('$ cat selftest.conf\n', 1)[1].split('\n$ ', 1)[0]
print(block.replace('...', sys.argv[2]))
END

# Numbers, and how wide columns are padded, change with the data.
shape() { sed -E 's/[0-9]+/#/g; s/ +/ /g; s/ $//' <<< "$1"; }
ran=0
skipped=0
while IFS=$'\t' read -r command first; do
  if [[ "$command" == *"--server"* && "$first" != "kiv: not a portal address"* ]]; then
    skipped=$((skipped + 1))
    continue
  fi
  words=($command)
  program=""
  for word in "${words[@]}"; do
    [[ "$word" == *=* && -z "$program" ]] && continue
    program="$word"
    break
  done
  [[ "$program" == kiv ]] || continue
  status=0
  if [[ "$command" == *" watch "* ]]; then
    # Ctrl-C once it has printed its first value. The files are emptied
    # first, so that the wait below cannot see the previous example's output
    # and interrupt the shell before it has started kiv.
    : > out
    : > err
    bash -c "exec $command" > out 2> err &
    watcher=$!
    for _ in $(seq 1 300); do [[ -s out ]] && break; sleep 0.1; done
    kill -INT "$watcher"
    wait "$watcher" || status=$?
    [[ "$status" -eq 130 ]] || fail "'$command': exit code $status, not 130:"$'\n'"$(cat err)"
  else
    timeout 60 bash -o pipefail -c "$command" > out 2> err || status=$?
    if [[ "$first" == "kiv: "* || "$first" == --* ]]; then
      [[ "$status" -ne 0 ]] || fail "'$command' did not fail"
    else
      [[ "$status" -eq 0 ]] || fail "'$command': exit code $status:"$'\n'"$(cat err)"
    fi
  fi
  # A time range that the demo holds: a request of one shows samples (times
  # to the second), or a chart of them.
  if [[ "$status" -eq 0 && "$command" == *" request "*"--start"* ]]; then
    grep -Eq '[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}:[0-9]{2}|^wrote [1-9]|┤' out \
      || fail "'$command' shows no samples:"$'\n'"$(cat out)"
  fi
  if [[ -n "$first" && "$first" != "..." && "$first" != "^C" ]]; then
    got="$(awk 'NR == 1' out err)"
    [[ "$(shape "$got")" == "$(shape "$first")" ]] \
      || fail "'$command': the first line is"$'\n'"$got"$'\n'"not as the page shows it:"$'\n'"$first"
  fi
  ran=$((ran + 1))
done < examples.tsv
echo "cli docs: $ran examples ran, $skipped with a remote portal not run"
