#!/usr/bin/env bash
# The README's first command. On a fresh Debian machine: installs what is missing, builds the
# library and the tabscatter tool, makes a sample table set from the built-in lobe model, checks
# it, pictures it, and traces a million rays through the library as a host would.
# Everything it writes goes under build/ (build/default for the build, build/demo for the results).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
start=$(date +%s)

need_packages "${base_packages[@]}"

echo "== configure + build: library and tool (preset default)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tabscatter tabscatter_cli

tool=build/default/tools/tabscatter
demo=build/demo
mkdir -p "$demo"

echo "== build a table set from the lobe model"
"$tool" build --model lobe --out "$demo/tables" --force
echo "== check it"
"$tool" check "$demo/tables"
echo "== picture it"
"$tool" show "$demo/tables" --png "$demo/tables.png"
echo "== trace 1,000,000 rays: polar angle 12 deg, azimuth 200 deg, transmission 0.8"
"$tool" trace --tables "$demo/tables" --theta 12 --phi 200 --transmission 0.8 --rays 1000000 \
  --png "$demo/scatter.png"

echo "== demo done in $(( $(date +%s) - start )) s; pictures: $demo/scatter.png $demo/tables.png"
