#!/usr/bin/env bash
# Makes the Windows release package, build/windows-x64/package/tabscatter-<version>-win64.zip:
# tabscatter.dll, tabscatter.exe, README.md, LICENSE and QUICKSTART.txt, ready to drop into a host,
# the pages the README links (every docs/*.md) in docs/, and the example inputs
# examples/diffuser-film.csv, examples/roller-shade.xml and examples/mirror-brdf.csv. Builds the windows-x64 preset first
# (installing the MinGW-w64 compilers when missing) and checks what went into the zip: those files
# and nothing else, the two programs the ones just built, the pages and the examples the
# repository's.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# The cross build takes the tool's libraries from the Debian packages' headers (and sources).
need_packages cmake make g++-mingw-w64-x86-64 dpkg-dev "${base_packages[@]}"
build_preset windows-x64
cpack --preset windows-x64 >/dev/null

version=$(sed -n 's/^project(tabscatter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="build/windows-x64/package/tabscatter-${version}-win64.zip"
# Files only: the zip may list the docs and examples folders as entries of their own.
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
pages=(docs/*.md)
expected=$(printf '%s\n' LICENSE QUICKSTART.txt README.md tabscatter.dll tabscatter.exe \
  "${pages[@]}" examples/diffuser-film.csv examples/roller-shade.xml examples/mirror-brdf.csv |
  sort)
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
for file in "${pages[@]}" examples/diffuser-film.csv examples/roller-shade.xml \
  examples/mirror-brdf.csv; do
  if ! cmp -s "$unpacked/$file" "$file"; then
    echo "$zip: $file is not the one the repository holds" >&2
    exit 1
  fi
done
echo "== package: $zip ($(wc -c <"$zip") bytes): $(tr '\n' ' ' <<<"$listing")"
