#!/usr/bin/env bash
# Makes the Windows release package, build/windows-x64/package/tabscatter-<version>-win64.zip:
# tabscatter.dll, tabscatter.exe, README.md, LICENSE and QUICKSTART.txt, ready to drop into a host,
# and the example inputs examples/diffuser-film.csv and examples/roller-shade.xml. Builds the
# windows-x64 preset first (installing the MinGW-w64 compilers when missing) and checks what went
# into the zip: those seven files and nothing else, the two programs the ones just built and the
# examples the committed ones.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# The cross build takes the tool's libraries from the Debian packages' headers (and sources).
need_packages cmake make g++-mingw-w64-x86-64 dpkg-dev "${base_packages[@]}"
build_preset windows-x64
cpack --preset windows-x64 >/dev/null

version=$(sed -n 's/^project(tabscatter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="build/windows-x64/package/tabscatter-${version}-win64.zip"
# Files only: the zip may list the examples folder as an entry of its own.
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' LICENSE QUICKSTART.txt README.md tabscatter.dll tabscatter.exe \
  examples/diffuser-film.csv examples/roller-shade.xml | sort)
if [ "$listing" != "$expected" ]; then
  echo "$zip should hold exactly: $(tr '\n' ' ' <<<"$expected"); it holds:" >&2
  echo "$listing" >&2
  exit 1
fi
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
for program in tabscatter.dll tabscatter.exe; do
  if ! cmp -s "$unpacked/$program" "build/windows-x64/$program"; then
    echo "$zip: $program is not the one build/windows-x64 holds" >&2
    exit 1
  fi
done
for example in examples/diffuser-film.csv examples/roller-shade.xml; do
  if ! cmp -s "$unpacked/$example" "$example"; then
    echo "$zip: $example is not the one the repository holds" >&2
    exit 1
  fi
done
echo "== package: $zip ($(wc -c <"$zip") bytes): $(tr '\n' ' ' <<<"$listing")"
