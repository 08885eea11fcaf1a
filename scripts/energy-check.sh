#!/usr/bin/env bash
# build's energy report held to brute force on a collection of BSDF XML files: for every block of
# every file in DIR (transmission and reflection, front and back, the visible band; a side a file
# lacks made by reciprocity from the other where it holds that side's transmission), the largest
# difference over the 35 nodes between the report's hemispherical part and in-grid part and the
# same integrated by stratified sampling of the source's BSDF (bench/energy_check.cpp), one
# Markdown table row each. An hour or so on many cores for the 19 shared files.
#   scripts/energy-check.sh DIR [ENERGY_CHECK]   (ENERGY_CHECK: build/default/bench/energy_check)
set -uo pipefail
dir=${1:?usage: scripts/energy-check.sh DIR [ENERGY_CHECK]}
check=${2:-build/default/bench/energy_check}
[ -x "$check" ] || { echo "no $check: build the default preset first" >&2; exit 1; }

echo "| file | block | largest difference: hemispherical | in_grid |"
echo "|---|---|---|---|"
row() {  # file block options...
  local name=$1 block=$2
  shift 2
  local out
  out=$("$check" "$@" 2>&1)
  if grep -q "no <WavelengthDataBlock> with <WavelengthDataDirection>" <<<"$out"; then
    return 1
  fi
  local figures
  figures=$(sed -n 's/^largest difference: hemispherical \(.*\), in_grid \(.*\)$/\1 | \2/p' <<<"$out")
  if [ -z "$figures" ]; then
    figures="$(tail -n 1 <<<"$out" | sed "s|^energy_check: ||; s|^$1: ||; s/|/\\\\|/g" | cut -c1-100) |"
  fi
  echo "| $name | $block | $figures |"
}
for file in "$dir"/*.xml; do
  name=$(basename "$file" .xml)
  for side in front back; do
    row "$name" "Transmission ${side^}" "$file" --side "$side" ||
      row "$name" "Transmission ${side^} by reciprocity" "$file" --side "$side" --reciprocal
  done
  for side in front back; do
    row "$name" "Reflection ${side^}" "$file" --side "$side" --reflection
  done
done
