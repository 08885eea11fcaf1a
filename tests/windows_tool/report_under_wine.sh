#!/usr/bin/env bash
# verify --against --html and fit --html by tabscatter.exe under Wine, on Windows paths with a
# space and an umlaut, against the Linux tool's pages of the same set and data: the two must be
# the same page, line for line, except the lines that carry the date, a path or the command line
# (the header's written, set, source and command lines).
# Environment as for tool_under_wine.sh, and SHADE (examples/roller-shade.xml).
set -euo pipefail
export WINEDEBUG=-all
export LC_ALL=C.UTF-8

fail() { echo "FAIL (report): $*" >&2; exit 1; }
wine() { bash "$RUN_UNDER_WINE" "$WINE" "$@"; }

windows_root="C:\\Daten\\Streulicht Sätze\\report"
linux_root="$WINEPREFIX/drive_c/Daten/Streulicht Sätze/report"
work="$WORK/report"
rm -rf "$linux_root" "$work"
mkdir -p "$linux_root" "$work"

# The lines compared: all but those that name the date, a path or the command line.
compared() { grep -v -E '^<dt>(written|set|source|command)</dt>' "$1"; }
same_page() {  # windows page, linux page
  [ -s "$1" ] || fail "$1 was not written"
  [ "$(grep -c '^<dt>written</dt>' "$1")" -eq 1 ] || fail "$1 has no date line of its own"
  if ! cmp -s <(compared "$1") <(compared "$2"); then
    fail "the pages differ: $(diff <(compared "$1") <(compared "$2") | cut -c1-300 | head -n 20)"
  fi
  echo "$(compared "$2" | wc -l) of $(wc -l <"$2") lines the same ($(wc -c <"$2") bytes)"
}

# One set, built by the Linux tool, read by both; the shade's Klems file under a Windows name.
"$LINUX_TOOL" build --from "$SHADE" --out "$linux_root/shade ä" >/dev/null
cp "$SHADE" "$linux_root/shade ä.xml"
set +e
wine "$EXE" verify "$windows_root\\shade ä" --against "$windows_root\\shade ä.xml" --rays 4000 \
  --threads 2 --html "$windows_root\\report ä.html" >"$work/out" 2>"$work/err"
status=$?
set -e
[ "$status" -eq 0 ] || fail "verify exited $status: $(tr -d '\r' <"$work/err")"
"$LINUX_TOOL" verify "$linux_root/shade ä" --against "$linux_root/shade ä.xml" --rays 4000 \
  --threads 2 --library "$LINUX_LIBRARY" --html "$work/linux.html" >/dev/null
grep -qF "<dt>set</dt><dd>$windows_root\\shade ä</dd>" "$linux_root/report ä.html" ||
  fail "the Windows page does not name the set by its Windows path"
same_page "$linux_root/report ä.html" "$work/linux.html"

cp "$EXAMPLES/abg-scan.csv" "$linux_root/scan ä.csv"
wine "$EXE" fit abg "$windows_root\\scan ä.csv" --html "$windows_root\\fit ä.html" >/dev/null 2>&1 ||
  fail "fit --html failed"
"$LINUX_TOOL" fit abg "$linux_root/scan ä.csv" --html "$work/fit.html" >/dev/null
same_page "$linux_root/fit ä.html" "$work/fit.html"
echo "ok: report"
