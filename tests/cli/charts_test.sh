#!/usr/bin/env bash
# kiv request --chart and --plot against a small demo database: the terminal
# chart fits COLUMNS and shows minimum, maximum and last value; --plot writes
# a PNG of the chart's size and an SVG with one path per series, axis labels
# and a legend; across the end of daylight-saving time series of different
# steps and units are drawn through their own samples on their own axes; a
# file of another kind is wrong usage, a file that cannot be written a
# failure that leaves nothing behind.
# Usage: charts_test.sh path/to/kiv path/to/kiv-portal
set -euo pipefail
kiv="$1"
portal="$2"
source "$(dirname "$0")/../support/check_lib.sh"

export TZ=UTC LC_ALL=C.UTF-8
unset KIV_DATA KIV_DATABASE KIV_USER KIV_PASSWORD COLUMNS
umask 077
demo_data "$portal"
run() { "$kiv" --data "$work/data" --user admin --password-file "$work/admin.pw" "$@"; }
flow1="Demo Plant/North Area/Pump P-101/Flow"
level="Demo Plant/South Area/Tank T-201/Level"
# Three hours of hourly averages, whole hours of the demo's samples.
end="$(date -u '+%Y-%m-%d %H:00:00')"
start="$(date -u -d "$end 3 hours ago" '+%Y-%m-%d %H:%M:%S')"
hourly=(--start "$start" --end "$end" --interval 3600 --aggregate AVG)

# The chart's figures are those of the table (after its title line and header).
table="$(run --format csv request "$flow1" "${hourly[@]}" | tail -n +3 | cut -d, -f2)"
min="$(sort -g <<< "$table" | head -1)"
max="$(sort -g <<< "$table" | tail -1)"
last="$(tail -1 <<< "$table")"
short() { printf '%.6g' "$1"; }
for columns in 50 100; do
  out="$(COLUMNS=$columns run request "$flow1" "$level" "${hourly[@]}" --chart)"
  expect_output "chart $columns" "Pump P-101/Flow (m3/h)" "$out"
  expect_output "chart $columns" "Tank T-201/Level (m)" "$out"
  expect_output "chart $columns" "min $(short "$min") m3/h" "$out"
  expect_output "chart $columns" "max $(short "$max") m3/h" "$out"
  expect_output "chart $columns" "last $(short "$last") m3/h" "$out"
  expect_output "chart $columns" "${start:0:16} to ${end:0:16}," "$out"
  expect_output "chart $columns" "local time (UTC+00:00)" "$out"
  widest="$(while IFS= read -r line; do echo "${#line}"; done <<< "$out" | sort -n | tail -1)"
  [[ "$widest" -le "$columns" ]] || fail "chart: a line of $widest columns for COLUMNS=$columns:"$'\n'"$out"
  [[ "$widest" -ge $((columns - 1)) ]] || fail "chart: $widest columns do not fill COLUMNS=$columns"
done
# Narrow terminals: every line fits, the time range broken where it must be.
for columns in 20 25 30 37; do
  out="$(COLUMNS=$columns run request "$flow1" "${hourly[@]}" --chart)"
  widest="$(while IFS= read -r line; do echo "${#line}"; done <<< "$out" | sort -n | tail -1)"
  [[ "$widest" -le "$columns" ]] || fail "chart: a line of $widest columns for COLUMNS=$columns:"$'\n'"$out"
  expect_output "chart $columns" "to ${end:0:16}," "$out"
done
# Not a terminal and no COLUMNS: 80 columns.
out="$(run request "$flow1" "${hourly[@]}" --chart)"
grep -q '┤' <<< "$out" || fail "chart without COLUMNS: $out"
[[ "$(while IFS= read -r line; do echo "${#line}"; done <<< "$out" | sort -n | tail -1)" -eq 80 ]] \
  || fail "chart without COLUMNS is not 80 columns wide:"$'\n'"$out"

# PNG: the signature and 1000 x 600 pixels in the header.
out="$(run request "$flow1" "$level" "${hourly[@]}" --plot "$work/trend.PNG")"
[[ "$out" == "wrote 2 series to $work/trend.PNG" ]] || fail "plot png: $out"
[[ "$(head -c 16 "$work/trend.PNG" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a0000000d49484452 ]] \
  || fail "plot png: no PNG header"
[[ "$(od -An -tu1 -j16 -N8 "$work/trend.PNG" | tr -s ' ')" == " 0 0 3 232 0 0 2 88" ]] \
  || fail "plot png: not 1000 x 600"

# SVG: one path per series, a legend entry each, value and time axis labels.
run request "$flow1" "$level" "Demo Plant/North Area/Pump P-102/Flow" "${hourly[@]}" --combine \
  --plot "$work/trend.svg" > /dev/null
svg="$(cat "$work/trend.svg")"
[[ "$(grep -c '<path class="series"' <<< "$svg")" -eq 3 ]] || fail "plot svg: not 3 series paths"
[[ "$(grep -c '<path class="legend"' <<< "$svg")" -eq 3 ]] || fail "plot svg: not 3 legend entries"
expect_output "plot svg" ">Pump P-102/Flow (m3/h)</text>" "$svg"
expect_output "plot svg" 'text-anchor="start" fill="#282828">m3/h</text>' "$svg"
expect_output "plot svg" 'text-anchor="end" fill="#282828">m</text>' "$svg"
expect_output "plot svg" ">${end:11:5}</text>" "$svg"
expect_output "plot svg" ">local time (UTC+00:00)</text>" "$svg"
grep -Eq '>[0-9]+</text>' <<< "$svg" || fail "plot svg: no value labels"
[[ "$(tail -1 <<< "$svg")" == "</svg>" ]] || fail "plot svg: not closed"

# Times in local time (another zone here) or, with --utc, in UTC; the same
# instants as above.
iso=(--start "${start/ /T}Z" --end "${end/ /T}Z" --interval 3600 --aggregate AVG)
svg="$(TZ='<+03>-3' run request "$flow1" "${iso[@]}" --plot "$work/local.svg" > /dev/null && cat "$work/local.svg")"
local_end="$(date -u -d "$end 3 hours" '+%H:%M')"
expect_output "plot in local time" ">$local_end</text>" "$svg"
expect_output "plot in local time" ">local time (UTC+03:00)</text>" "$svg"
svg="$(TZ='<+03>-3' run --utc request "$flow1" "${iso[@]}" --plot "$work/utc.svg" > /dev/null && cat "$work/utc.svg")"
expect_output "plot in UTC" ">${end:11:5}</text>" "$svg"
expect_output "plot in UTC" ">UTC</text>" "$svg"
out="$(TZ='<+03>-3' COLUMNS=60 run --utc request "$flow1" "${iso[@]}" --chart)"
expect_output "chart in UTC" "${start:0:16} to ${end:0:16}, UTC" "$out"

# Across the end of daylight-saving time in Berlin (local 2026-10-25 00:00
# to 04:00, where the demo has no samples), a flow every 15 minutes beside a
# level every 5: each line runs through its own samples, m3/h and m have an
# axis each, and the repeated hour's ticks say which pass they are.
for i in $(seq 0 60); do
  at="$(date -u -d "2026-10-24 22:00 UTC $((5 * i)) minutes" '+%Y-%m-%dT%H:%M:%SZ')"
  (( i % 3 == 0 )) && echo "$at,$((50 + i))" >> "$work/flow.csv"
  echo "$at,$((i % 7))" >> "$work/level.csv"
done
"$portal" import --data "$data" --name demo --attribute "$flow1" "$work/flow.csv" > /dev/null
"$portal" import --data "$data" --name demo --attribute "$level" "$work/level.csv" > /dev/null
change=(--start 2026-10-24T22:00:00Z --end 2026-10-25T03:00:00Z --interval 0)
TZ=Europe/Berlin run request "$flow1" "$level" "${change[@]}" --plot "$work/change.svg" > /dev/null
svg="$(cat "$work/change.svg")"
flow_line="$(grep -m1 '<path class="series"' <<< "$svg")"
[[ "$(grep -o '[ML][0-9]' <<< "$flow_line" | tr -d '0-9' | tr -d '\n')" == "M$(printf 'L%.0s' $(seq 20))" ]] \
  || fail "plot: the 15-minute series is not one line through its 21 samples: $flow_line"
expect_output "plot of two units" 'text-anchor="start" fill="#282828">m3/h</text>' "$svg"
expect_output "plot of two units" 'text-anchor="end" fill="#282828">m</text>' "$svg"
expect_output "plot across the change" ">+02:00</text>" "$svg"
expect_output "plot across the change" ">+01:00</text>" "$svg"
expect_output "plot across the change" ">local time</text>" "$svg"
out="$(TZ=Europe/Berlin COLUMNS=132 run request "$flow1" "${change[@]}" --chart)"
expect_output "chart across the change" "02:00+02:00" "$out"
expect_output "chart across the change" "02:00+01:00" "$out"

# Wrong usage before anything is asked; a failed write leaves no file.
status=0
run request "$flow1" --plot "$work/trend.jpg" 2> "$work/err" || status=$?
[[ "$status" -eq 2 ]] || fail "plot .jpg: exit code $status"
expect_output "plot .jpg" "use FILE.png or FILE.svg" "$(cat "$work/err")"
[[ ! -e "$work/trend.jpg" ]] || fail "plot .jpg: a file was written"
status=0
run request "$flow1" --plot "$work/missing/trend.png" 2> "$work/err" || status=$?
[[ "$status" -eq 1 ]] || fail "plot into a missing folder: exit code $status"
expect_output "plot into a missing folder" "cannot write" "$(cat "$work/err")"
# An answer without time series has nothing to draw.
status=0
run request "Demo Plant/North Area/Pump P-101/Status" --chart > /dev/null 2> "$work/err" || status=$?
[[ "$status" -eq 1 ]] || fail "chart of a multi value: exit code $status"
expect_output "chart of a multi value" "nothing to draw" "$(cat "$work/err")"
echo "charts checks passed"
