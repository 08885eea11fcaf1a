// Pins the exact results of a fixed list of scatter calls on a realistic table set, so that any
// change to the per-ray code (an optimisation, a refactoring) that alters a single bit shows.
// To regenerate after an intended change of behaviour, run with TABSCATTER_PRINT_PINNED=1 and
// paste the printed table over kPinned.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "scatter_model/generator.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

struct Call {
  double l, m, n, nz, seed;
};

struct Pinned {
  std::int32_t result;
  std::uint64_t l, m, n;
};

// Incidences over the whole grid and a little beyond (0..24 degrees, every azimuth), seeds spread
// over the 32-bit range, plus the special directions a host may pass.
std::vector<Call> CallList() {
  std::vector<Call> calls;
  Generator g(20261214);
  for (int i = 0; i < 120; ++i) {
    const double theta = 24.0 * g.Draw() / kDrawMax * M_PI / 180.0;
    const double phi = 360.0 * g.Draw() / kDrawMax * M_PI / 180.0;
    const double seed = static_cast<double>(g.Draw()) * 131071.0 + g.Draw();
    calls.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                     std::cos(theta), 1.0, seed});
  }
  calls.push_back({0.0, 0.0, 1.0, 1.0, 0.0});
  calls.push_back({-0.0, -0.0, 1.0, 1.0, 7.0});
  calls.push_back({0.0, std::sin(0.2), std::cos(0.2), 1.0, 8.0});
  calls.push_back({-0.3, 0.0, std::sqrt(0.91), -1.0, 9.0});  // every candidate discarded
  calls.push_back({0.0, 0.0, 1.0, 1.0, -1.0});
  calls.push_back({0.0, 0.0, 1.0, 1.0, NAN});
  calls.push_back({0.1, 0.1, 1.5, 1.0, 3.0});  // no polar angle
  return calls;
}

// Printed with TABSCATTER_PRINT_PINNED=1.
constexpr Pinned kPinned[] = {
#include "tests/pinned_results.inc"
};

TEST(PinnedResults, EveryCallGivesTheRecordedBits) {
  TempDir dir;
  auto set = NewTableSet();
  FillRealistic(*set);
  WriteSet(dir.str(), *set);
  FreshLibrary library;

  const std::vector<Call> calls = CallList();
  const bool print = std::getenv("TABSCATTER_PRINT_PINNED") != nullptr;
  if (!print) {
    ASSERT_EQ(std::size(kPinned), calls.size());
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    DataBlock block;
    block.SetDirectory(dir.str());
    block.SetDirection(calls[i].l, calls[i].m, calls[i].n);
    block.SetNormal(0.0, 0.0, calls[i].nz);
    block.SetSeed(calls[i].seed);
    const std::int32_t result = library.Scatter(block.data());
    const auto d = block.Direction();
    const Pinned got{result, std::bit_cast<std::uint64_t>(d[0]), std::bit_cast<std::uint64_t>(d[1]),
                     std::bit_cast<std::uint64_t>(d[2])};
    if (print) {
      std::printf("    {%d, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", got.result,
                  static_cast<unsigned long long>(got.l), static_cast<unsigned long long>(got.m),
                  static_cast<unsigned long long>(got.n));
      continue;
    }
    EXPECT_EQ(got.result, kPinned[i].result) << "call " << i;
    EXPECT_EQ(got.l, kPinned[i].l) << "call " << i << " l = " << d[0];
    EXPECT_EQ(got.m, kPinned[i].m) << "call " << i << " m = " << d[1];
    EXPECT_EQ(got.n, kPinned[i].n) << "call " << i << " n = " << d[2];
  }
}

}  // namespace
}  // namespace tabscatter::testing
