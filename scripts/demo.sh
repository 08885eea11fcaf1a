#!/usr/bin/env bash
# The README's first command. On a fresh Debian machine: installs what is missing, builds the
# library and the tabscatter tool, makes a sample table set from the built-in lobe model, checks
# it, pictures it, traces a million rays through the library as a host would, imports an ABg
# scatter model through the same resampling that measured data take, printing its energy report,
# fits ABg to an example in-plane scan and builds and verifies tables from the scan itself.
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
echo "== verify the ABg set against the ABg model: 20,000 rays per node through the library, binned"
echo "   in angle space against the model's in-grid distribution; BSDF slices of every node as PNG"
"$tool" verify "$demo/abg" --model abg --A 0.02 --B 0.003 --g 2 --png "$demo/abg-verify.png"

echo "== fit ABg to an in-plane scan (docs/examples/abg-scan.csv: three incidences, 5% noise): A, B, g with"
echo "   their errors, the residual, the transmittance of the fit against the scan's; the plot as PNG"
"$tool" fit abg docs/examples/abg-scan.csv --png "$demo/abg-fit.png" --json "$demo/abg-fit.json"
echo "== the same for a scan that ABg does not describe (a narrow peak over a diffuse floor): said in words"
"$tool" fit abg docs/examples/abg-scan-floor.csv --png "$demo/abg-fit-floor.png"
echo "== build tables from the scan itself (extended to the hemisphere) and verify them against it"
"$tool" build --from docs/examples/abg-scan.csv --out "$demo/scan" --force
"$tool" verify "$demo/scan" --against docs/examples/abg-scan.csv

echo "== demo done in $(( $(date +%s) - start )) s; pictures: $demo/scatter.png $demo/tables.png $demo/abg-verify.png" \
  "$demo/abg-fit.png $demo/abg-fit-floor.png"
