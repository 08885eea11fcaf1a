#!/usr/bin/env bash
# Writes the example inputs into examples/: diffuser-film.csv (an angle table of a diffuser film),
# roller-shade.xml (a Klems BSDF XML file of a roller-shade fabric) and mirror-brdf.csv (an
# in-plane scan of a polished mirror's BRDF). They are made from models by
# examples/make_examples.cpp, with a fixed-seed noise, so running this again gives the same bytes;
# the test examples.made_by_the_generator checks that the committed files are these.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

need_packages "${base_packages[@]}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tabscatter_make_examples
build/default/examples/tabscatter_make_examples examples
ls -l examples/diffuser-film.csv examples/roller-shade.xml examples/mirror-brdf.csv
