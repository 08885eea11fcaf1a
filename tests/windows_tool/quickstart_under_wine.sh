#!/usr/bin/env bash
# QUICKSTART.txt as a Windows user follows it: the release zip unpacked into a folder of drive C:,
# and every command line of its QUICKSTART.txt run there, as it stands, by cmd.exe under Wine.
#   quickstart_under_wine.sh
# Environment: WINE and RUN_UNDER_WINE (as for tool_under_wine.sh), WINEPREFIX (made by the
# wine_prefix test), CPACK (the cpack program) and CPACK_CONFIG (the build's CPackConfig.cmake),
# VERSION (the project's), WORK (a scratch directory of this build).
#
# The command lines: every line of QUICKSTART.txt that is indented and whose text starts with
# "tabscatter.exe" or "copy " (the quick start indents its commands by five spaces). Each is
# written unchanged into a batch file that cmd runs (`cmd /c step.cmd`) in the unpacked folder, so
# cmd itself parses its quotes and backslashes as it parses a line a user pastes. (Wine passes
# `cmd /c "<line>"` on with the line's quotes escaped as \", which cmd does not undo.) A batch file
# differs from the prompt only in % signs and in reading its text in the console's code page:
# lines with % or non-ASCII characters are refused here. Each command must exit with status 0.
#
# The quick start also quotes what the tool prints: the lines indented by exactly five spaces that
# are not commands. Each must appear in the commands' output, up to where it says " ..." or " (".
set -euo pipefail
export WINEDEBUG=-all
export LC_ALL=C.UTF-8

fail() { echo "FAIL (quickstart): $*" >&2; exit 1; }

# The zip, made as scripts/package-win64.sh makes it, and unpacked as a user unpacks it.
work=$WORK/quickstart
rm -rf "$work"
mkdir -p "$work"
"$CPACK" --config "$CPACK_CONFIG" -B "$work/package" >/dev/null
zip="$work/package/tabscatter-$VERSION-win64.zip"
[ -f "$zip" ] || fail "cpack made no $zip"
folder_name="tabscatter-$VERSION-win64"
folder="$WINEPREFIX/drive_c/$folder_name"
rm -rf "$folder" "$WINEPREFIX/drive_c/Scatter" "$WINEPREFIX/drive_c/quickstart-steps"
mkdir -p "$folder" "$WINEPREFIX/drive_c/quickstart-steps"
(cd "$folder" && cmake -E tar xf "$zip")
quickstart="$folder/QUICKSTART.txt"
[ -f "$quickstart" ] || fail "the zip holds no QUICKSTART.txt"

mapfile -t commands < <(sed -n 's/\r$//; s/^ \{1,\}\(tabscatter\.exe\( .*\)\{0,1\}\|copy .*\)$/\1/p' "$quickstart")
[ "${#commands[@]}" -ge 5 ] || fail "only ${#commands[@]} command lines found in QUICKSTART.txt"

outputs="$work/outputs"
: >"$outputs"
step=0
for command in "${commands[@]}"; do
  step=$((step + 1))
  case "$command" in
    *%*) fail "step $step: a % sign, which a batch file reads otherwise than the prompt: $command" ;;
  esac
  LC_ALL=C grep -q '[^ -~]' <<<"$command" && fail "step $step: not ASCII, which cmd reads from a batch file in the console's code page: $command"
  printf '@echo off\r\n%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$command" >"$WINEPREFIX/drive_c/quickstart-steps/step.cmd"
  echo "== $command"
  set +e
  (cd "$folder" && bash "$RUN_UNDER_WINE" "$WINE" cmd /c 'C:\quickstart-steps\step.cmd') \
    >"$work/out" 2>"$work/err"
  status=$?
  set -e
  tr -d '\r' <"$work/out" | tee -a "$outputs" | tail -n 3
  tr -d '\r' <"$work/err" >>"$outputs"
  [ "$status" -eq 0 ] || fail "step $step exited with status $status: $command
$(tr -d '\r' <"$work/err")"
done

# The output the quick start quotes is the output the commands gave.
quoted=0
while IFS= read -r line; do
  text=${line#"${line%%[! ]*}"}
  case "$text" in tabscatter.exe*|copy\ *) continue ;; esac
  needle=${text%% ...*}
  needle=${needle%% (*}
  grep -qF -- "$needle" "$outputs" || fail "QUICKSTART.txt quotes '$needle', which no command printed"
  quoted=$((quoted + 1))
done < <(tr -d '\r' <"$quickstart" | grep '^     [^ ]')
echo "ok: quickstart: ${#commands[@]} commands of QUICKSTART.txt ran in C:\\$folder_name, and the $quoted lines it quotes are their output"
