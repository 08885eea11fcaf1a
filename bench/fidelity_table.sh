#!/usr/bin/env bash
# The table of docs/fidelity.md: how close the tables come to their sources, by the independent
# brute-force check (bench/fidelity_check.cpp), for the builder on the whole coordinates (`grid`)
# and for `build` (`best`: the fit build keeps), at nodes 101 and 403 (the clear pane at the patch
# centres 101, 304 and 507).
#   bench/fidelity_table.sh [build/default] [examples/roller-shade.xml]
set -euo pipefail
build=${1:-build/default}
fabric=${2:-examples/roller-shade.xml}
check="$build/bench/fidelity_check"
[ -x "$check" ] || { echo "no $check: build the default preset first" >&2; exit 1; }
row() {  # label, source, nodes
  local label=$1 source=$2 nodes=$3
  local out
  out=$("$check" "$source" "$nodes" grid,best)
  local grid best
  grid=$(awk '$2 == "grid" {printf "%s%s", sep, $3; sep=" / "}' <<<"$out")
  best=$(awk '$2 == "best" {printf "%s%s", sep, $3; sep=" / "}' <<<"$out")
  echo "| $label | $grid | $best |"
}
echo "| source | whole coordinates | build |"
echo "|---|---|---|"
row "ABg A = 0.001, B = 1e-4, g = 2" abg:0.001:1e-4:2 101,403
row "ABg A = 0.001, B = 1e-5, g = 2" abg:0.001:1e-5:2 101,403
row "ABg A = 0.001, B = 1e-4, g = 1.5" abg:0.001:1e-4:1.5 101,403
row "Gaussian lobe, sigma 3 degrees" gauss:3 101,403
row "Gaussian lobe, sigma 1 degree" gauss:1 101,403
row "Gaussian lobe, sigma 0.25 degrees" gauss:0.25 101,403
row "Klems roller-shade fabric ($(basename "$fabric"))" "klems:$fabric" 101,403
row "Klems clear pane, nodes 101 / 304 / 507" klems-clear 101,304,507
