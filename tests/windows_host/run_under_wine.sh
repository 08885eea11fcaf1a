#!/usr/bin/env bash
# Runs a Windows program under Wine: run_under_wine.sh <wine loader> <program> [arguments...].
#
# Wine has been seen, once in many runs, to fail starting a program before the program ran: the
# run then fails having printed nothing at all. Such a run, and only such a run, is tried once
# more. A run that failed after printing anything, on either stream, is the program's own
# failure and fails at once, so a fault that shows only now and then still fails the test.
set -u
# Wine names Unix files and writes console text in the character set of the Unix locale. In the
# POSIX locale (an empty environment, a minimal container) that is ASCII: "Sätze" becomes "SC$tze"
# and a name with other characters cannot be created at all. The tests' Windows paths carry
# umlauts, Greek and Chinese letters, so every Windows program runs in the C.UTF-8 locale, part of
# every glibc, whatever the caller's locale. The same locale also fixes what Wine takes for the
# system's ANSI code page (1252, as on a western European Windows), which the code-page tests expect.
export LC_ALL=C.UTF-8
wine=$1
shift
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  "$wine" "$@" >"$out" 2>"$err"
  code=$?
  cat "$out"
  cat "$err" >&2
  if [[ $code -eq 0 || -s $out || -s $err ]]; then
    exit "$code"
  fi
  echo "run_under_wine: attempt $attempt failed (exit $code) with no output: Wine did not start the program" >&2
done
exit "$code"
