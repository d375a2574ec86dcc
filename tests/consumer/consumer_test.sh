#!/usr/bin/env bash
# Builds tests/consumer against installed KivClient trees, once through
# find_package and once through plain pkg-config --cflags --libs each, and
# runs every build against a kiv-portal (from the first tree) serving the
# demo plant on 127.0.0.1. A static tree's pkg-config --static must also name
# what its libraries need in turn; a shared library must export namespace kiv
# alone.
# Usage: consumer_test.sh PREFIX...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/check_lib.sh"

portal="$1/bin/kiv-portal"
printf 'consumer-secret\n' > "$work/admin.pw"
mkdir "$work/data"
"$portal" init --data "$work/data" --name demo --demo --admin-password-file "$work/admin.pw" \
  --hash-cost min > /dev/null
start_portal "$portal" "$work/data" "$work/serve.log"
export KIV_PASSWORD=consumer-secret

# run PROGRAM: the consumer's answer must name the library's version.
run() {
  local out
  out="$("$@" 127.0.0.1:"$port" demo admin)" || fail "$1 failed: $out"
  [[ "$out" =~ ^consumer\ [0-9]+\.[0-9]+\.[0-9]+\ [0-9]+$ ]] || fail "$1 answered: $out"
}

for prefix in "$@"; do
  name="$(basename "$prefix")"
  shared=""
  [[ -e "$prefix/lib/libkivclient.so" ]] && shared=yes
  cmake -S "$here" -B "$work/$name-cmake" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
  cmake --build "$work/$name-cmake" > /dev/null
  run "$work/$name-cmake/consumer"

  # shellcheck disable=SC2046
  c++ -std=c++20 "$here/main.cpp" -o "$work/$name-pc" \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs kivclient)
  if [[ -n "$shared" ]]; then
    ldd "$work/$name-pc" | grep -q "libkivclient.so.[0-9]" || fail "$name: not linked shared"
    LD_LIBRARY_PATH="$prefix/lib" run "$work/$name-pc"
    outside="$(nm -D --defined-only -C "$prefix/lib/libkivclient.so" |
      sed -E 's/^[0-9a-f]+ [A-Za-z] //' |
      grep -Ev '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?kiv::' || true)"
    [[ -z "$outside" ]] || fail "$name: exports symbols outside namespace kiv:"$'\n'"$outside"
  else
    ! ldd "$work/$name-pc" | grep -q libkivclient || fail "$name: linked shared"
    run "$work/$name-pc"
    full="$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --static --libs kivclient)"
    for flag in $(pkg-config --static --libs libcurl openssl libpng); do
      [[ " $full " == *" $flag "* ]] || fail "$name: pkg-config --static lacks $flag: $full"
    done
  fi
  echo "consumer: $name works through find_package and pkg-config"
done
