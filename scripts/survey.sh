#!/usr/bin/env bash
# What the tool makes of a collection of BSDF XML files: every block of every file in DIR
# (transmission and reflection, front and back) built band by band and each band's set verified
# against its own band at the defaults, one Markdown table row per file, block and band: whether it
# builds (or the one line that says why not), the hemispherical transmittance or reflectance at
# normal incidence, the largest fidelity of the build, the verdict of verify --against and the
# seconds both took. A block a file does not hold has no row.
#   scripts/survey.sh DIR [TOOL]      (TOOL: build/default/tools/tabscatter)
set -uo pipefail
dir=${1:?usage: scripts/survey.sh DIR [TOOL]}
tool=${2:-build/default/tools/tabscatter}
[ -x "$tool" ] || { echo "no $tool: build the default preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A value of the report's JSON: the set's (one key a line) or the first node's.
json_value() { sed -n "s/^ *\"$2\": \([^,]*\),*$/\1/p" "$1" | head -n 1; }
first_node_value() { grep -o "\"$2\": [^,}]*" "$1" | head -n 1 | sed 's/.*: //'; }
elapsed() { awk -v a="$(date +%s.%N)" -v b="$1" 'BEGIN {print a - b}'; }

echo "| file | block | band | build | hemispherical at 0 deg | largest fidelity | verify --against itself | seconds |"
echo "|---|---|---|---|---|---|---|---|"
for file in "$dir"/*.xml; do
  name=$(basename "$file" .xml)
  for kind in Transmission Reflection; do
    for side in front back; do
      block="$kind ${side^}"
      options=(--side "$side")
      [ "$kind" = Reflection ] && options+=(--reflection)
      out="$work/$name-${kind,,}-$side"
      start=$(date +%s.%N)
      log=$("$tool" build --from "$file" --wavelength all "${options[@]}" --out "$out" \
            --report "$out-reports/energy.json" 2>&1)
      status=$?
      if [ $status -ne 0 ]; then
        # A block the file does not hold in any band is no block of the survey.
        grep -q "no <WavelengthDataBlock> with <WavelengthDataDirection> '$block'" <<<"$log" &&
          continue
        reason=$(grep 'error:' <<<"$log" | tail -n 1 |
                 sed "s|^tabscatter: error: ||; s|^$file: ||; s/|/\\\\|/g")
        printf '| %s | %s | | no: %s | | | | %.1f |\n' "$name" "$block" "$reason" "$(elapsed "$start")"
        continue
      fi
      build_seconds=$(elapsed "$start")
      bands=$(sed -n 's/^  \([^ ]*\) .*hemispherical at normal incidence.*/\1/p' <<<"$log")
      count=$(wc -w <<<"$bands")
      for band in $bands; do
        report="$out-reports/energy-$band.json"
        hemispherical=$(first_node_value "$report" hemispherical)
        fidelity=$(json_value "$report" largest_fidelity)
        start=$(date +%s.%N)
        verdict=$("$tool" verify "$out/$band" --against "$file" --wavelength "$band" \
                  "${options[@]}" 2>&1 | tail -n 1)
        case "$verdict" in
          ok:*) verdict="passes" ;;
          *) verdict="FAILS: $(sed 's/|/\\|/g' <<<"$verdict" | cut -c1-120)" ;;
        esac
        seconds=$(awk -v a="$(elapsed "$start")" -v c="$build_seconds" -v n="$count" \
                  'BEGIN {print a + c / n}')
        printf '| %s | %s | %s | builds | %.4f | %.2f%% | %s | %.1f |\n' "$name" "$block" "$band" \
          "$hemispherical" "$(awk -v f="$fidelity" 'BEGIN {print 100 * f}')" "$verdict" "$seconds"
      done
    done
  done
done
