#!/usr/bin/env bash
# Builds every preset the tests need and runs all tests. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

need_packages "${base_packages[@]}"

# Release build with the whole test suite.
build_preset default
ctest --preset default -j "$(nproc)"

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
build_preset asan
ctest --preset asan -j "$(nproc)"

echo "== all tests passed"
