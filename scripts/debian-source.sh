#!/usr/bin/env bash
# Unpacks the Debian source package of an installed binary package, at the very version installed,
# and prints the directory: debian-source.sh <binary package> <directory to unpack under>.
#
# The Windows cross build compiles a library's own source where Debian ships only headers and a
# Linux library for it (pugixml: libpugixml-dev has pugixml.hpp but not pugixml.cpp). The source
# comes from the same Debian archive as the installed package, through apt with lists of its own
# under the directory (this machine's apt set-up is left as it is), and is unpacked with its Debian
# patches applied. An unpacked version is reused.
set -euo pipefail
binary=$1
dest=$2

read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$binary")
upstream=${version#*:}
upstream=${upstream%-*}
unpacked="$dest/$source-$upstream"
if [ -f "$unpacked/.complete-$version" ]; then
  echo "$unpacked"
  exit 0
fi

# deb-src entries for the archives this machine installs from.
apt_dir="$dest/.apt"
rm -rf "$apt_dir" "$unpacked"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources/$(basename "$file")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
else
  : >"$apt_dir/sources.list"
fi
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Debug::NoLocking=1")
apt-get "${apt_options[@]}" -q update >&2
(cd "$dest" && apt-get "${apt_options[@]}" -q source --download-only "$source=$version" >&2)
(cd "$dest" && dpkg-source -x "${source}_${version#*:}.dsc" "$unpacked" >&2)
touch "$unpacked/.complete-$version"
echo "$unpacked"
