#!/usr/bin/env bash
# What the HTML report costs, for the example roller shade (35 nodes, 20,000 rays each), on two
# cores (taskset -c 0,1, --threads 2): the time verify --against takes without --html and with it
# (the best of RUNS alternating runs each), the page's size, and the time headless Chromium takes
# from opening the page to the page's mark that its plots are drawn (the best of RUNS opens).
# The goals: at most 2 s added to verify, at most 10 MB, at most 2 s to open.
#
#   bench/report_bench.sh [RUNS]      (build/default built; chromium installed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
tool=$root/build/default/tools/tabscatter
work=$root/build/bench-report
rm -rf "$work"
mkdir -p "$work"
"$tool" build --from "$root/examples/roller-shade.xml" --out "$work/shade" >/dev/null

seconds() {  # command...: the seconds it took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
best() { sort -g | head -n 1; }

plain=() html=()
for ((run = 1; run <= runs; ++run)); do
  plain+=("$(seconds taskset -c 0,1 "$tool" verify "$work/shade" --against "$root/examples/roller-shade.xml" --threads 2)")
  html+=("$(seconds taskset -c 0,1 "$tool" verify "$work/shade" --against "$root/examples/roller-shade.xml" --threads 2 --html "$work/report.html")")
done
plain_best=$(printf '%s\n' "${plain[@]}" | best)
html_best=$(printf '%s\n' "${html[@]}" | best)
echo "verify --against on 2 cores: $plain_best s without --html, $html_best s with it:" \
  "$(echo "$html_best - $plain_best" | bc) s added (runs: ${plain[*]} / ${html[*]})"
echo "page: $(wc -c <"$work/report.html") bytes"

opens=()
for ((run = 1; run <= runs; ++run)); do
  line=$(NODE_PATH=$root/build/npm/node_modules node "$root/tools/report_page/browser_check.js" \
    "$work/report.html" "$work/report.png" | grep '^opened in')
  opens+=("$(sed 's/opened in \([0-9]*\) ms/\1/' <<<"$line")")
done
echo "opened in Chromium (to the page's mark that its plots are drawn): best" \
  "$(printf '%s\n' "${opens[@]}" | best) ms (runs: ${opens[*]} ms)"
