#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and runs each for SECONDS seconds (default 60),
# starting from the committed seed corpora in fuzz/corpus/. New inputs the fuzzers find go to
# build/fuzz/corpus/, never into the committed seeds. Prints each run's executions per second
# and total executions (and, for fuzz_realistic_calls, its scatter calls); fails on the first
# crash, sanitizer report or broken property.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=${1:-60}
need_packages cmake make clang libclang-rt-14-dev
build_preset fuzz

# Absolute paths: the data-block fuzzer works in a directory of its own (see fuzz_data_block.cpp).
root=$(pwd)
# The fuzzers write their tables and input files under TMPDIR; libFuzzer may end without running
# exit handlers, so the script removes what they leave.
export TMPDIR=$root/build/fuzz/tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
for target in table_files data_block realistic_calls bsdf_xml text_readers; do
  work=$root/build/fuzz/corpus/$target
  mkdir -p "$work" "$root/build/fuzz/artifacts"
  log=$root/build/fuzz/$target.log
  echo "== fuzz_$target for ${seconds}s"
  if ! "$root/build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$root/build/fuzz/artifacts/" \
      "$work" "$root/fuzz/corpus/$target" \
      >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "== fuzz_$target FAILED (log: $log)"
    exit 1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "   $execs executions, $rate per second, no failure"
  # The volume target counts its scatter calls (many per input).
  sed -n 's/^fuzz_realistic_calls: /   /p' "$log"
done
