#!/usr/bin/env bash
# Builds every preset the tests need and runs all tests. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# chromium: the HTML reports are opened in it headless (test report_page.browser). python3-pytest
# runs the Python package's tests, python3-matplotlib the plots of docs/python.md's session.
need_packages "${base_packages[@]}" clang-format chromium python3-pytest python3-matplotlib

# Every C++ file as .clang-format lays it out.
echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# Release build with the whole test suite.
build_preset default
ctest --preset default -j "$(nproc)"

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
build_preset asan
ctest --preset asan -j "$(nproc)"

# The same suite under ThreadSanitizer, among it eight threads racing on the very first call.
build_preset tsan
ctest --preset tsan -j "$(nproc)"

# The five libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer), 60 s each.
bash scripts/fuzz.sh 60

# The Windows DLL and tabscatter.exe, cross-built with MinGW-w64: their export and import
# tables, a Windows host program run under Wine, one call list through the DLL and through
# build/default's libtabscatter.so, and every tool command under Wine on Windows paths, compared
# with build/default's tool. Then the release zip.
# dpkg-dev unpacks the Debian source packages the cross build compiles (scripts/debian-source.sh).
need_packages g++-mingw-w64-x86-64 wine64 dpkg-dev
build_preset windows-x64
# Each Windows program runs through tests/windows_host/run_under_wine.sh, which tries a run once
# more only when Wine failed to start it (a failure with no output at all).
ctest --preset windows-x64 -j "$(nproc)"
bash scripts/package-win64.sh

# The library built for x86-64-v3 (AVX2, FMA) must give the same bits: the 127 pinned calls, and
# the call list compared with the DLL's results above. Built everywhere; run only on a CPU that
# has AVX2 and FMA.
echo "== configure + build: x86-64-v3"
cmake --preset x86-64-v3 >/dev/null
cmake --build --preset x86-64-v3 -j "$(nproc)" --target tabscatter pinned_results_test linux_call_list
if [ "$(grep -o -w 'avx2\|fma' /proc/cpuinfo | sort -u | wc -l)" -eq 2 ]; then
  ctest --preset x86-64-v3 -R 'PinnedResults|cross_platform_calls'
else
  echo "== x86-64-v3: this CPU lacks AVX2 or FMA; built, not run"
fi

echo "== all tests passed"
