#!/usr/bin/env bash
# Times libraries side by side in alternating runs of bench/call_timing: a .so with the Linux
# build's program (build/default), a .dll with the Windows build's (build/windows-x64) under Wine.
# Alternating spreads the machine's slow spells over all of them. Prints every run, then each
# library's best figure and its ratio to the first library's.
#
#   bench/side_by_side.sh <runs> <library>...      e.g.
#   bench/side_by_side.sh 5 build/default/libtabscatter.so build/windows-x64/tabscatter.dll
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=$1
shift
linux_timer=$root/build/default/bench/call_timing
windows_timer=$root/build/windows-x64/bench/call_timing.exe
wine=$(command -v wine64 || command -v /usr/lib/wine/wine64 || command -v wine)
export WINEPREFIX=${WINEPREFIX:-$root/build/windows-x64/wineprefix} WINEDEBUG=-all
rounds=${ROUNDS:-5}
calls=${CALLS:-1000000}

declare -A best
for ((run = 1; run <= runs; ++run)); do
  for library in "$@"; do
    path=$(realpath "$library")
    if [[ $path == *.dll ]]; then
      line=$("$wine" "$windows_timer" "Z:${path//\//\\}" "$rounds" "$calls")
    else
      line=$("$linux_timer" "$path" "$rounds" "$calls")
    fi
    echo "run $run  $line"
    ns=$(sed -n 's/.* best *\([0-9.]*\) ns.*/\1/p' <<<"$line")
    if [[ -z ${best[$library]:-} ]] || awk "BEGIN{exit !($ns < ${best[$library]})}"; then
      best[$library]=$ns
    fi
  done
done
echo "best of $runs runs ($rounds rounds of $calls calls each):"
first=${best[$1]}
for library in "$@"; do
  awk -v l="$library" -v b="${best[$library]}" -v f="$first" \
    'BEGIN{printf "  %-50s %7.2f ns a call  %.3f x the first\n", l, b, b / f}'
done
