#!/usr/bin/env bash
# Makes the Windows release package, build/windows-x64/package/tabscatter-<version>-win64.zip:
# tabscatter.dll, README.md and LICENSE, ready to drop into a host. Builds the windows-x64 preset
# first (installing the MinGW-w64 compilers when missing) and checks what went into the zip.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

need_packages cmake make g++-mingw-w64-x86-64
build_preset windows-x64
cpack --preset windows-x64 >/dev/null

version=$(sed -n 's/^project(tabscatter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="build/windows-x64/package/tabscatter-${version}-win64.zip"
listing=$(cmake -E tar tf "$zip")
for file in tabscatter.dll README.md LICENSE; do
  if ! grep -qx "$file" <<<"$listing"; then
    echo "$zip lacks $file; it holds:" >&2
    echo "$listing" >&2
    exit 1
  fi
done
echo "== package: $zip ($(wc -c <"$zip") bytes): $(tr '\n' ' ' <<<"$listing")"
