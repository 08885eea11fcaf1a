#!/usr/bin/env bash
# What the tool makes of a collection of BSDF XML files: every file in DIR built band by band
# (with --side back where the file holds only back transmission) and each band's set verified
# against its own band at the defaults, one Markdown table row per file and band: whether it builds
# (or the one line that says why not), the hemispherical transmittance at normal incidence, the
# largest fidelity of the build, the verdict of verify --against and the seconds both took.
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

echo "| file | band | side | build | hemispherical at 0 deg | largest fidelity | verify --against itself | seconds |"
echo "|---|---|---|---|---|---|---|---|"
for file in "$dir"/*.xml; do
  name=$(basename "$file" .xml)
  side=front
  start=$(date +%s.%N)
  log=$("$tool" build --from "$file" --wavelength all --side "$side" --out "$work/$name" \
        --report "$work/$name-reports/energy.json" 2>&1)
  status=$?
  if [ $status -ne 0 ] && grep -q -- '--side back' <<<"$log"; then
    side=back
    log=$("$tool" build --from "$file" --wavelength all --side "$side" --out "$work/$name" \
          --report "$work/$name-reports/energy.json" 2>&1)
    status=$?
  fi
  if [ $status -ne 0 ]; then
    reason=$(grep 'error:' <<<"$log" | tail -n 1 | sed "s|^tabscatter: error: ||; s|^$file: ||; s/|/\\\\|/g")
    seconds=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN {print a - b}')
    printf '| %s | | | no: %s | | | | %.1f |\n' "$name" "$reason" "$seconds"
    continue
  fi
  build_seconds=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN {print a - b}')
  bands=$(sed -n 's/^  \([^ ]*\) .*hemispherical at normal incidence.*/\1/p' <<<"$log")
  count=$(wc -w <<<"$bands")
  for band in $bands; do
    report="$work/$name-reports/energy-$band.json"
    hemispherical=$(first_node_value "$report" hemispherical)
    fidelity=$(json_value "$report" largest_fidelity)
    start=$(date +%s.%N)
    verdict=$("$tool" verify "$work/$name/$band" --against "$file" --wavelength "$band" \
              --side "$side" 2>&1 | tail -n 1)
    case "$verdict" in
      ok:*) verdict="passes" ;;
      *) verdict="FAILS: $(sed 's/|/\\|/g' <<<"$verdict" | cut -c1-120)" ;;
    esac
    seconds=$(awk -v a="$(date +%s.%N)" -v b="$start" -v c="$build_seconds" -v n="$count" \
              'BEGIN {print a - b + c / n}')
    printf '| %s | %s | %s | builds | %.4f | %.2f%% | %s | %.1f |\n' "$name" "$band" "$side" \
      "$hemispherical" "$(awk -v f="$fidelity" 'BEGIN {print 100 * f}')" "$verdict" "$seconds"
  done
done
