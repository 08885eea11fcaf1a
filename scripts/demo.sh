#!/usr/bin/env bash
# The README's first command. On a fresh Debian machine: installs what is missing, builds the
# library and the tabscatter tool, and walks the path measured data take: a table set built from
# the example angle table of a diffuser film (examples/diffuser-film.csv) with its energy report,
# and the library's rays verified against the film's data; the example Klems file of a roller
# shade built and verified the same way, its transmission and then its reflection block
# (--reflection). Then a set from the built-in lobe model, checked, pictured and traced with a
# million rays through the library as a host would, the ABg scatter model imported and verified
# like measured data, ABg fitted to an example in-plane scan, and tables built from the scan itself
# and verified against it; last a BRDF, the example scan of a polished mirror
# (examples/mirror-brdf.csv), fitted by fit auto and built and verified as reflection. Everything
# it writes goes under build/ (build/default for the build, build/demo for the results).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
start=$(date +%s)

# chromium: the screenshot of the HTML report.
need_packages "${base_packages[@]}" chromium

echo "== configure + build: library and tool (preset default)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tabscatter tabscatter_cli

tool=build/default/tools/tabscatter
demo=build/demo
mkdir -p "$demo"
rm -rf "$demo/reports"

echo "== measured data: the example angle table of a diffuser film, resampled onto the 35 nodes;"
echo "   the energy report per node, its warning and the Transmission to give the host"
"$tool" build --from examples/diffuser-film.csv --isotropic --out "$demo/diffuser" \
  --report "$demo/reports/diffuser.json" --force
echo "== verify the set against the film's data: 20,000 rays per node through the library, binned in"
echo "   angle space against the data's in-grid distribution; BSDF slices of every node as PNG"
"$tool" verify "$demo/diffuser" --against examples/diffuser-film.csv --isotropic --png "$demo/diffuser-verify.png"
echo "== measured data: the example Klems BSDF XML file of a roller shade, built and verified"
"$tool" build --from examples/roller-shade.xml --out "$demo/roller-shade" \
  --report "$demo/reports/roller-shade.json" --force | tail -n 4
echo "   with its report as one HTML page, and a screenshot of the page in headless Chromium"
"$tool" verify "$demo/roller-shade" --against examples/roller-shade.xml --html "$demo/report.html" | tail -n 3
NODE_PATH=build/npm/node_modules node tools/report_page/browser_check.js "$demo/report.html" \
  "$demo/report.png" --node 305 --full-page | tail -n 1
echo "== the same file's reflection block (Reflection Front, --reflection): tables about the specular"
echo "   ray, the diffuse reflectance mostly beyond their reach; verified, with its verify page"
"$tool" build --from examples/roller-shade.xml --reflection --out "$demo/roller-shade-reflection" \
  --report "$demo/reports/roller-shade-reflection.json" --force | grep -E '^(reading |warning: |Transmission |built )'
"$tool" verify "$demo/roller-shade-reflection" --against examples/roller-shade.xml --reflection \
  --html "$demo/roller-shade-reflection.html" | tail -n 3

echo "== build a table set from the built-in lobe model"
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
echo "== verify the ABg set against the ABg model"
"$tool" verify "$demo/abg" --model abg --A 0.02 --B 0.003 --g 2 --png "$demo/abg-verify.png"

echo "== fit ABg to an in-plane scan (docs/examples/abg-scan.csv: three incidences, 5% noise): A, B, g with"
echo "   their errors, the residual, the transmittance of the fit against the scan's; the plot as PNG"
"$tool" fit abg docs/examples/abg-scan.csv --png "$demo/abg-fit.png" --json "$demo/abg-fit.json"
echo "== the same for a scan that ABg does not describe (a narrow peak over a diffuse floor): said in words"
"$tool" fit abg docs/examples/abg-scan-floor.csv --png "$demo/abg-fit-floor.png"
echo "== build tables from the scan itself (extended to the hemisphere) and verify them against it"
"$tool" build --from docs/examples/abg-scan.csv --out "$demo/scan" --force
"$tool" verify "$demo/scan" --against docs/examples/abg-scan.csv

echo "== a BRDF: the example in-plane scan of a polished mirror (examples/mirror-brdf.csv, a narrow"
echo "   core over a wide skirt), read with --reflection; fit auto fits every model and chooses; the"
echo "   Harvey plot as PNG"
"$tool" fit auto examples/mirror-brdf.csv --reflection --png "$demo/mirror-fit.png"
echo "== build tables from the mirror's scan about the specular ray and verify them against it"
"$tool" build --from examples/mirror-brdf.csv --reflection --out "$demo/mirror" \
  --report "$demo/reports/mirror.json" --force | grep -E '^(reading |in_grid over |Transmission |built )'
"$tool" verify "$demo/mirror" --against examples/mirror-brdf.csv --reflection | tail -n 2

echo "== demo done in $(( $(date +%s) - start )) s; pictures: $demo/diffuser-verify.png $demo/scatter.png" \
  "$demo/tables.png $demo/abg-verify.png $demo/abg-fit.png $demo/abg-fit-floor.png $demo/mirror-fit.png" \
  "$demo/report.png; verify pages: $demo/report.html $demo/roller-shade-reflection.html"
