// The per-call generator: seed conversion, range, spread over consecutive seeds, independence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "scatter_model/generator.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter {
namespace {

TEST(SeedFromSlot, TruncatesToInteger64AndKeepsLow32Bits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double slot;
    std::uint32_t seed;
  } cases[] = {
      {0.0, 0u},
      {1.9, 1u},
      {-1.0, 4294967295u},
      {-1.9, 4294967295u},
      {4294967295.0, 4294967295u},
      {4294967296.0, 0u},
      {4294967297.0, 1u},
      {9223372036854774784.0, 4294966272u},  // largest double below 2^63
      {-9223372036854774784.0, 1024u},
      {9223372036854775808.0, 0u},   // 2^63 has no 64-bit integer
      {-9223372036854775808.0, 0u},  // magnitude 2^63
      {1e300, 0u},
      {inf, 0u},
      {-inf, 0u},
      {std::nan(""), 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(SeedFromSlot(c.slot), c.seed) << "slot value " << c.slot;
}

// Chi-square of `values` (each 0..32767) over 64 equal bins.
double ChiSquare64(const std::vector<int>& values) {
  std::vector<double> counts(64, 0.0);
  for (int v : values) counts[v >> 9] += 1.0;
  const double expected = static_cast<double>(values.size()) / 64.0;
  double chi2 = 0.0;
  for (double c : counts) chi2 += (c - expected) * (c - expected) / expected;
  return chi2;
}

double Correlation(const std::vector<int>& x, const std::vector<int>& y) {
  const double n = static_cast<double>(x.size());
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += 1.0 * x[i] * x[i];
    syy += 1.0 * y[i] * y[i];
    sxy += 1.0 * x[i] * y[i];
  }
  return (sxy - sx * sy / n) / std::sqrt((sxx - sx * sx / n) * (syy - sy * sy / n));
}

// Hosts often number their rays 0, 1, 2, ...: the draws that follow such seeds must be evenly
// spread, and the first draws of neighbouring seeds unrelated.
TEST(Generator, DrawsAfterConsecutiveSeedsAreEvenAndIndependent) {
  constexpr int kSeeds = 200000;
  std::vector<std::vector<int>> draw(4, std::vector<int>(kSeeds));
  for (int s = 0; s < kSeeds; ++s) {
    Generator g(static_cast<std::uint32_t>(s));
    for (int d = 0; d < 4; ++d) {
      draw[d][s] = g.Draw();
      ASSERT_GE(draw[d][s], 0);
      ASSERT_LE(draw[d][s], kDrawMax);
    }
  }
  // 63 degrees of freedom: mean 63, standard deviation 11.2; 130 is six deviations out.
  for (int d = 0; d < 4; ++d) EXPECT_LT(ChiSquare64(draw[d]), 130.0) << "draw " << d;

  // Correlations of independent series have standard deviation 1/sqrt(n) = 0.0022.
  const double bound = 6.0 / std::sqrt(static_cast<double>(kSeeds));
  std::vector<int> first(draw[0].begin(), draw[0].end() - 1);
  std::vector<int> next_seed_first(draw[0].begin() + 1, draw[0].end());
  EXPECT_LT(std::fabs(Correlation(first, next_seed_first)), bound);
  EXPECT_LT(std::fabs(Correlation(draw[0], draw[1])), bound);
  EXPECT_LT(std::fabs(Correlation(draw[2], draw[3])), bound);
}

TEST(Generator, SameSeedSameDrawsAndEveryValueReachable) {
  Generator a(12345), b(12345);
  bool seen_zero = false, seen_max = false;
  for (int i = 0; i < 2000000; ++i) {
    const int d = a.Draw();
    ASSERT_EQ(d, b.Draw());
    seen_zero |= d == 0;
    seen_max |= d == kDrawMax;
  }
  EXPECT_TRUE(seen_zero);
  EXPECT_TRUE(seen_max);
  EXPECT_EQ(Generator(7).UnitDraw(), Generator(7).Draw() / static_cast<double>(kDrawMax));
}

// A draw skips the finaliser's last xor-shift, which cannot reach the top 15 bits: the draw must
// still be MixBits(state) >> 49 for every state, among them states whose mixed value has every
// top bit set or clear, and the states of consecutive seeds' streams.
TEST(Generator, DrawIsTheTopFifteenBitsOfTheFullFinaliser) {
  std::uint64_t z = 0x0123456789ABCDEFull;
  int checked = 0;
  for (std::uint64_t state : {0ull, ~0ull, 1ull << 63, (1ull << 49) - 1, 1ull << 49}) {
    ASSERT_EQ(TopDrawBits(state), static_cast<int>(MixBits(state) >> 49)) << state;
  }
  for (int i = 0; i < 2000000; ++i) {
    z = z * 6364136223846793005ull + 1442695040888963407ull;  // any spread of 64-bit states
    ASSERT_EQ(TopDrawBits(z), static_cast<int>(MixBits(z) >> 49)) << z;
    ++checked;
  }
  for (std::uint32_t seed = 0; seed < 1000; ++seed) {
    Generator g(seed);
    std::uint64_t state = MixBits(seed ^ 0x243F6A8885A308D3ull);
    for (int k = 0; k < 8; ++k) {
      state += 0x9E3779B97F4A7C15ull;
      ASSERT_EQ(g.Draw(), static_cast<int>(MixBits(state) >> 49)) << "seed " << seed;
    }
  }
  EXPECT_EQ(checked, 2000000);
}

TEST(Generator, NonzeroUnitDrawDrawsAgainOnZero) {
  const std::uint32_t seed = testing::SeedWithZeroDraw(0);
  Generator reference(seed);
  reference.Draw();
  const double second = reference.Draw() / static_cast<double>(kDrawMax);
  Generator g(seed);
  EXPECT_EQ(g.NonzeroUnitDraw(), second);
}

}  // namespace
}  // namespace tabscatter
