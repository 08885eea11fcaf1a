#!/usr/bin/env bash
# The reports in a real browser: the example roller shade's set built, verified against its Klems
# file and without data, ABg fitted to the example scan, each with --html, and each page opened
# from disk in headless Chromium by browser_check.js (a console error, a plot not drawn or a blank
# screenshot fails it). Exits 77 (skipped) when chromium is not installed.
#   browser_test.sh TOOL EXAMPLES DOCS_EXAMPLES WORK
# NODE_PATH must name the node_modules that holds playwright-core (build/npm/node_modules).
set -euo pipefail
tool=$1 examples=$2 docs_examples=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
command -v chromium >/dev/null || { echo "no chromium on PATH (scripts/test.sh installs it)"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
"$tool" build --from "$examples/roller-shade.xml" --out "$work/shade" >/dev/null
"$tool" verify "$work/shade" --against "$examples/roller-shade.xml" --rays 4000 \
  --html "$work/shade.html" >/dev/null
node "$here/browser_check.js" "$work/shade.html" "$work/shade.png" --node 305 --node 507 \
  --quantity fidelity --quantity p
"$tool" verify "$work/shade" --rays 2000 --html "$work/tables.html" >/dev/null
node "$here/browser_check.js" "$work/tables.html" "$work/tables.png" --quantity in_grid
"$tool" fit abg "$docs_examples/abg-scan.csv" --html "$work/fit.html" >/dev/null
node "$here/browser_check.js" "$work/fit.html" "$work/fit.png"
