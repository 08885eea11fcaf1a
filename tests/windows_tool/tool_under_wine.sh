#!/usr/bin/env bash
# tabscatter.exe under Wine, on Windows paths with spaces and non-ASCII characters, compared with
# the Linux tool on the same inputs. One scenario per run:
#   tool_under_wine.sh build|broken_set|trace|verify|params|code_page|fit
# Environment: WINE (the loader), RUN_UNDER_WINE (tests/windows_host's wrapper, which tries once
# more a run that Wine failed to start), WINEPREFIX (made by the wine_prefix test), EXE (tabscatter.exe,
# with tabscatter.dll beside it), LINUX_TOOL and LINUX_LIBRARY (build/default's tool and library),
# WORK (a scratch directory of this build), ANSI_HOST (a host in the system's ANSI code page),
# VERSION (the project's version), EXAMPLES (docs/examples, the example scans).
#
# Drive C: of the prefix is $WINEPREFIX/drive_c, so a set the Windows tool writes under C:\Daten
# can be read from Linux, and the other way round.
set -euo pipefail
scenario=$1
export WINEDEBUG=-all
# Wine converts names and console text in the Unix locale's character set; the paths here are
# UTF-8 (run_under_wine.sh sets the same for every Windows program it starts).
export LC_ALL=C.UTF-8

fail() { echo "FAIL ($scenario): $*" >&2; exit 1; }
wine() { bash "$RUN_UNDER_WINE" "$WINE" "$@"; }

# Every scenario works in a folder of its own, under a name with a space and an umlaut.
windows_root="C:\\Daten\\Streulicht Sätze\\$scenario"
linux_root="$WINEPREFIX/drive_c/Daten/Streulicht Sätze/$scenario"
rm -rf "$linux_root" "$WORK/$scenario"
mkdir -p "$linux_root" "$WORK/$scenario"
windows_set="$windows_root\\panel ä"
linux_set="$linux_root/panel ä"

# Runs tabscatter.exe; its stdout and stderr go to $WORK/$scenario/out and err, its status to $status.
run_exe() {
  set +e
  wine "$EXE" "$@" >"$WORK/$scenario/out" 2>"$WORK/$scenario/err"
  status=$?
  set -e
  # The console streams are in text mode, as Windows programs' are: lines end in CR LF.
  out=$(tr -d '\r' <"$WORK/$scenario/out")
  err=$(tr -d '\r' <"$WORK/$scenario/err")
}
expect_status() {
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1; stdout: $out; stderr: $err"
}
expect_in() {  # text, pattern (fixed string)
  grep -qF -- "$2" <<<"$1" || fail "no '$2' in: $1"
}
linux_tool() { "$LINUX_TOOL" "$@"; }
# The Windows path of a Linux path outside drive C: (Wine's drive Z: is the root directory).
wine_path() { echo "Z:${1//\//\\}"; }

# The trace CSVs agree ray by ray: the same result code, directions equal to 1e-12 (the two C
# libraries may round a cosine differently in the last bit). Prints how many rays are the same
# byte for byte.
same_rays() {
  local windows=$1 linux=$2
  local identical
  identical=$(paste -d'\n' "$windows" "$linux" | paste -d' ' - - | awk '$1 == $2' | wc -l)
  echo "$((identical - 1)) of $(($(wc -l <"$linux") - 1)) rays the same byte for byte"
  [ "$(wc -l <"$windows")" -eq "$(wc -l <"$linux")" ] || fail "$windows and $linux differ in length"
  paste -d, "$windows" "$linux" | awk -F, '
    NR == 1 { next }
    { if ($4 != $8) { print "ray " NR-1 ": result " $4 " on Windows, " $8 " on Linux"; bad = 1; exit 1 }
      for (i = 1; i <= 3; i++) {
        d = $i - $(i + 4); if (d < 0) d = -d
        if (d > 1e-12) { print "ray " NR-1 ": direction " $i " on Windows, " $(i+4) " on Linux"; bad = 1; exit 1 }
      } }
    END { if (!bad) print NR-1 " rays agree" }' || fail "the trace CSVs differ"
}

# Two table files agree: the same size, the same bytes, or (where the two C libraries round a
# sine or an exponential differently in the last bit) every value equal to 1e-12 of its 0..127.
# Prints "same" or "close".
same_table() {
  local windows=$1 linux=$2
  [ "$(wc -c <"$windows")" -eq "$(wc -c <"$linux")" ] || fail "$windows: size differs from $linux"
  if cmp -s "$windows" "$linux"; then echo same; return; fi
  paste <(od -An -v -w8 -t f8 "$windows") <(od -An -v -w8 -t f8 "$linux") | awk '
    { d = $1 - $2; if (d < 0) d = -d
      if (d > 1e-12) { print "value " NR-1 ": " $1 " on Windows, " $2 " on Linux"; exit 1 } }' ||
    fail "$windows differs from $linux"
  echo close
}

case "$scenario" in
  build)
    # The same model gives the same 35 files, byte for byte, on both systems.
    run_exe build --model lobe --out "$windows_set"
    expect_status 0
    expect_in "$out" "built 35 tables from model lobe into $windows_set"
    linux_tool build --model lobe --out "$WORK/$scenario/linux" >/dev/null
    same=0
    for file in "$WORK/$scenario/linux/QLM/"*.bin; do
      [ "$(same_table "$linux_set/QLM/$(basename "$file")" "$file")" = same ] && same=$((same + 1))
    done
    echo "$same of 35 files byte for byte the same, the others equal to 1e-12"
    # Most nodes meet no last-bit rounding difference at all; a wholesale difference is a fault.
    [ "$same" -ge 30 ] || fail "only $same of 35 files are byte for byte the same"
    [ "$(ls "$linux_set/QLM" | grep -c '^HOV4417WT[0-9]*\.bin$')" -eq 35 ] ||
      fail "the Windows set has not 35 table files"
    [ -f "$linux_set/QLM/tabscatter-set.json" ] || fail "the Windows set has no record"
    # No staging directory is left beside the set.
    [ "$(ls -A "$linux_root")" = "panel ä" ] || fail "left beside the set: $(ls -A "$linux_root")"
    run_exe check "$windows_set"
    expect_status 0
    expect_in "$out" "ok: the library will load this set (35 files, 0 warnings)"
    # A second build without --force refuses in one line on stderr and keeps the set.
    run_exe build --model cone --out "$windows_set"
    expect_status 1
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "error not on one line: $err"
    expect_in "$err" "tabscatter: error: $windows_set"
    cmp "$WORK/$scenario/linux/QLM/HOV4417WT101.bin" "$linux_set/QLM/HOV4417WT101.bin" || fail "set changed"
    # The set the Windows tool wrote is the one the Linux tool checks as well.
    linux_tool check "$linux_set" >/dev/null || fail "the Linux tool rejects the Windows set"
    ;;

  broken_set)
    # A missing file, a not-a-number entry and a short file: the report names each one.
    linux_tool build --model lobe --out "$linux_set" >/dev/null
    rm "$linux_set/QLM/HOV4417WT203.bin"
    printf '\x00\x00\x00\x00\x00\x00\xf8\x7f' |
      dd of="$linux_set/QLM/HOV4417WT305.bin" bs=8 seek=4 conv=notrunc status=none
    truncate -s 1000 "$linux_set/QLM/HOV4417WT407.bin"
    run_exe check "$windows_set"
    expect_status 1
    expect_in "$out" "$windows_set\\QLM\\HOV4417WT203.bin: missing"
    expect_in "$out" "$windows_set\\QLM\\HOV4417WT305.bin: RowQuantiles percentile 4: nan is not finite"
    expect_in "$out" "$windows_set\\QLM\\HOV4417WT407.bin: short: 1000 bytes, 104240 needed"
    expect_in "$out" "FAILED: the library will not load this set (3 errors, 0 warnings)"
    # The same report as the Linux tool's, but for the separators of the paths.
    linux_report=$(linux_tool check "$linux_set" || true)
    windows_report=$(sed 's/\\/\//g' <<<"${out//"$windows_set"/"$linux_set"}")
    [ "$windows_report" = "$linux_report" ] || fail "reports differ: $windows_report // $linux_report"
    ;;

  trace)
    # The same rays through the DLL and through libtabscatter.so, for the same seeds.
    linux_tool build --model lobe --out "$linux_set" >/dev/null
    run_exe trace --tables "$windows_set" --theta 17 --phi 40 --rays 3000 --threads 2 \
      --csv "$windows_root\\rays ä.csv" --png "$windows_root\\bild ä.png"
    expect_status 0
    expect_in "$out" "refused           0 (0.0000%)"
    expect_in "$out" "rays written to   $windows_root\\rays ä.csv"
    [ "$(head -c 4 "$linux_root/bild ä.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "no PNG written"
    linux_tool trace --tables "$linux_set" --theta 17 --phi 40 --rays 3000 --threads 2 \
      --library "$LINUX_LIBRARY" --csv "$WORK/$scenario/linux.csv" >/dev/null
    same_rays "$linux_root/rays ä.csv" "$WORK/$scenario/linux.csv"
    # Sequential seeds too, and the refusals of a Transmission below 1.
    run_exe trace --tables "$windows_set" --theta 3 --phi 200 --rays 2000 --seeds sequential \
      --transmission 0.5 --csv "$windows_root\\sequential.csv"
    expect_status 0
    linux_tool trace --tables "$linux_set" --theta 3 --phi 200 --rays 2000 --seeds sequential \
      --transmission 0.5 --library "$LINUX_LIBRARY" --csv "$WORK/$scenario/sequential.csv" >/dev/null
    same_rays "$linux_root/sequential.csv" "$WORK/$scenario/sequential.csv"
    ;;

  verify)
    # The DLL's samples follow the tables; node by node the figures are the Linux library's.
    linux_tool build --model cone --out "$linux_set" >/dev/null
    run_exe verify "$windows_set" --rays 400 --threads 1
    expect_status 0
    expect_in "$out" "ok: the library's samples agree with the tables at all 35 nodes"
    linux_out=$(linux_tool verify "$linux_set" --rays 400 --threads 1 --library "$LINUX_LIBRARY")
    [ "$out" = "$linux_out" ] || fail "verify reports differ: $(diff <(echo "$out") <(echo "$linux_out"))"
    ;;

  params)
    # The tool's own version, and the version the DLL it loads carries.
    run_exe --version
    expect_status 0
    [ "$out" = "tabscatter $VERSION" ] || fail "--version says: $out"
    # The DLL beside the .exe by default, or the one --library names (a path with a space); the
    # names are the Linux library's.
    run_exe params
    expect_status 0
    [ "$(head -n 1 <<<"$out")" = "library  $(wine_path "$(dirname "$EXE")")\\tabscatter.dll (tabscatter $VERSION)" ] ||
      fail "params names another library or version: $(head -n 1 <<<"$out")"
    [ "$(tail -n +2 <<<"$out")" = "$(linux_tool params --library "$LINUX_LIBRARY" | tail -n +2)" ] ||
      fail "params differ: $out"
    mkdir -p "$linux_root/lib ä"
    cp "$(dirname "$EXE")/tabscatter.dll" "$linux_root/lib ä/"
    run_exe params --library "$windows_root\\lib ä\\tabscatter.dll"
    expect_status 0
    expect_in "$out" "library  $windows_root\\lib ä\\tabscatter.dll (tabscatter $VERSION)"
    expect_in "$out" '1  "Transmission"'
    # A DLL without the version marker (the same DLL with the marker overwritten by as many other
    # bytes) loads, and its version is unknown.
    LC_ALL=C sed 's/@(#)tabscatter /@(#)unmarked-- /' "$(dirname "$EXE")/tabscatter.dll" >"$linux_root/lib ä/other.dll"
    [ "$(cmp "$(dirname "$EXE")/tabscatter.dll" "$linux_root/lib ä/other.dll" | wc -l)" -eq 1 ] &&
      [ "$(wc -c <"$linux_root/lib ä/other.dll")" -eq "$(wc -c <"$(dirname "$EXE")/tabscatter.dll")" ] ||
      fail "the marker was not overwritten in place"
    run_exe params --library "$windows_root\\lib ä\\other.dll"
    expect_status 0
    expect_in "$out" "library  $windows_root\\lib ä\\other.dll (version unknown)"
    expect_in "$out" '1  "Transmission"'
    # A library that is not there: one line on stderr, non-zero status.
    run_exe params --library "$windows_root\\nicht da.dll"
    expect_status 1
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "error not on one line: $err"
    expect_in "$err" "tabscatter: error: $windows_root\\nicht da.dll: cannot load the library"
    ;;

  code_page)
    # "ä" exists in the ANSI code page of a western Windows (1252): no warning. Chinese and Greek
    # letters do not: the tool makes and reads the set, check warns that a host cannot pass it.
    linux_tool build --model lobe --out "$linux_set" >/dev/null
    run_exe check "$windows_set"
    expect_status 0
    expect_in "$out" "(35 files, 0 warnings)"
    far="$windows_root\\光 Σ"
    run_exe build --model lobe --out "$far"
    expect_status 0
    run_exe check "$far"
    expect_status 0
    expect_in "$out" "$far: warning: the directory name has characters outside this Windows' ANSI code page 1252"
    expect_in "$out" "ok: the library will load this set (35 files, 1 warnings)"
    run_exe check --json "$far"
    expect_in "$out" '"kind": "code_page"'
    run_exe show "$far" --node 305 --png "$far\\bild.png"
    expect_status 0
    [ -s "$linux_root/光 Σ/bild.png" ] || fail "show wrote no picture"
    run_exe trace --tables "$far" --theta 10 --phi 10 --rays 500
    expect_status 0
    expect_in "$out" "refused           0 (0.0000%)"
    # A host in code page 1252 hands the library "ä" as one byte and the set loads; "光 Σ" it
    # cannot express, and the library refuses the ray.
    dll_windows="$(dirname "$EXE")/tabscatter.dll"
    host_out=$(wine "$ANSI_HOST" "$dll_windows" "$windows_set" | tr -d '\r')
    [ "$host_out" = "code page 1252, every character kept, result 0" ] || fail "ansi host on ä: $host_out"
    host_out=$(wine "$ANSI_HOST" "$dll_windows" "$far" | tr -d '\r')
    [ "$host_out" = "code page 1252, characters lost, result -1" ] || fail "ansi host on 光 Σ: $host_out"
    ;;

  fit)
    # ABg fitted to the example scan, on a path with a space and an umlaut: the same parameters as
    # the Linux tool's to 1e-7 (the JSON's nine digits, of which the last may differ where the C
    # libraries round a logarithm differently), the JSON and the plot written; a scan that is
    # refused is one line on stderr.
    cp "$EXAMPLES/abg-scan.csv" "$linux_root/scan ä.csv"
    run_exe fit abg "$windows_root\\scan ä.csv" --json "$windows_root\\fit ä.json" --png "$windows_root\\fit ä.png"
    expect_status 0
    expect_in "$out" "read $windows_root\\scan ä.csv as inplane data: 1014 values at 3 incidences"
    expect_in "$out" "verdict: a good fit"
    [ "$(head -c 4 "$linux_root/fit ä.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "no PNG written"
    linux_tool fit abg "$EXAMPLES/abg-scan.csv" --json "$WORK/$scenario/linux.json" >/dev/null
    for key in A B g rms_log10_residual; do
      windows_value=$(grep -o "\"$key\": [^,]*" "$linux_root/fit ä.json" | head -1 | cut -d' ' -f2)
      linux_value=$(grep -o "\"$key\": [^,]*" "$WORK/$scenario/linux.json" | head -1 | cut -d' ' -f2)
      awk -v w="$windows_value" -v l="$linux_value" 'BEGIN { d = w - l; if (d < 0) d = -d; exit !(l != 0 && d <= 1e-7 * (l < 0 ? -l : l)) }' ||
        fail "$key: $windows_value on Windows, $linux_value on Linux"
    done
    printf 'theta_i,theta_s,bsdf\r\n10,15,1\r\n10,40,2\r\n' >"$linux_root/one side.csv"
    run_exe fit abg "$windows_root\\one side.csv"
    expect_status 1
    [ "$(wc -l <<<"$err")" -eq 1 ] || fail "error not on one line: $err"
    expect_in "$err" "never reaches the straight-through ray theta_s=10"
    ;;

  *)
    fail "unknown scenario"
    ;;
esac
echo "ok: $scenario"
