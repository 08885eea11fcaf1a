#!/usr/bin/env bash
# The README's first command. On a fresh Debian machine: installs what is missing, builds the
# library and the tabscatter tool, makes a sample table set from the built-in lobe model, checks
# it, pictures it, traces a million rays through the library as a host would, and imports an ABg
# scatter model through the same resampling that measured data take, printing its energy report.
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

echo "== import a scatter model given as a BSDF: ABg (A=0.02, B=0.003, g=2), resampled onto the 35"
echo "   nodes like measured data; the energy report per node, also as JSON"
"$tool" build --model abg --A 0.02 --B 0.003 --g 2 --out "$demo/abg" --report "$demo/abg-report.json" --force
# The verify step goes here: verify "$demo/abg" --against the same ABg source, node by node.

echo "== demo done in $(( $(date +%s) - start )) s; pictures: $demo/scatter.png $demo/tables.png"
