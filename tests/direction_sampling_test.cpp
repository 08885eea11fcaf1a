// Two-stage sampling from the quantile tables and the turn of an offset into a direction.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scatter_model/direction_sampling.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter {
namespace {

using Vec = std::array<double, 3>;

Vec Cross(const Vec& x, const Vec& y) {
  return {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
}

// The scattered direction for constant tables at (row, col), built from first principles: u is
// the unit vector in the x-z plane perpendicular to k, v = k x u, and the offsets are mirrored
// into the ray's quadrant.
Vec ExpectedDirection(const Direction& k, double row, double col, double sx, double sy) {
  const double e = std::sqrt(k.l * k.l + k.n * k.n);
  const Vec kv{k.l, k.m, k.n};
  const Vec u{k.n / e, 0.0, -k.l / e};
  const Vec v = Cross(kv, u);
  const double a = (row / 127.0 - 0.5) * sy;
  const double b = -(col / 127.0 - 0.5) * sx;
  const double L = std::sqrt(1.0 - a * a - b * b);
  return {L * k.l + b * u[0] + a * v[0], L * k.m + b * u[1] + a * v[1],
          L * k.n + b * u[2] + a * v[2]};
}

TEST(OffsetFromCoordinates, GridEdgesAndCentreMapToHalfOffsets) {
  struct Case {
    double row, col, sx, sy, a, b;
  } cases[] = {
      {0, 0, 1, 1, -0.5, 0.5},    {127, 127, 1, 1, 0.5, -0.5}, {63.5, 63.5, 1, 1, 0.0, 0.0},
      {0, 127, -1, -1, 0.5, 0.5}, {127, 0, -1, 1, 0.5, -0.5},
  };
  for (const Case& c : cases) {
    const Offset o = OffsetFromCoordinates(c.row, c.col, {c.sx, c.sy});
    EXPECT_DOUBLE_EQ(o.a, c.a);
    EXPECT_DOUBLE_EQ(o.b, c.b);
  }
  // A coordinate that rounding carried a hair past the grid stands for the edge itself, exactly:
  // K = a^2 + b^2 is then at most 0.5 even at a corner.
  const double past_top = std::nextafter(127.0, 128.0), past_bottom = -1e-300;
  const Offset corner = OffsetFromCoordinates(past_top, past_bottom, {1, 1});
  EXPECT_EQ(corner.a, 0.5);
  EXPECT_EQ(corner.b, 0.5);
  EXPECT_EQ(corner.a * corner.a + corner.b * corner.b, 0.5);
}

TEST(Interpolation, WeightsAndWholeNumbersReadOnlyWhatTheyNeed) {
  // Entry 101 of the row and everything past the last table row are poison: never read.
  std::vector<double> rows(102);
  for (int k = 0; k <= 100; ++k) rows[k] = 0.5 * k + 1.0;
  rows[101] = std::nan("");
  EXPECT_EQ(InterpolateRowQuantiles(rows.data(), 40.0), rows[40]);
  EXPECT_EQ(InterpolateRowQuantiles(rows.data(), 100.0), rows[100]);
  EXPECT_DOUBLE_EQ(InterpolateRowQuantiles(rows.data(), 40.25), 0.75 * rows[40] + 0.25 * rows[41]);

  std::vector<double> columns((GridSize + 1) * kQuantileCount, std::nan(""));
  auto entry = [&](int r, int k) -> double& { return columns[r * kQuantileCount + k]; };
  for (int r = 0; r < GridSize; ++r)
    for (int k = 0; k <= 100; ++k) entry(r, k) = r + 0.01 * k;
  entry(41, 20) = entry(41, 21) = std::nan("");  // a whole row 40 must not touch row 41

  EXPECT_EQ(InterpolateColumnQuantiles(columns.data(), 40.0, 20.0), entry(40, 20));
  EXPECT_DOUBLE_EQ(InterpolateColumnQuantiles(columns.data(), 40.0, 20.5),
                   0.5 * entry(40, 20) + 0.5 * entry(40, 21));
  EXPECT_EQ(InterpolateColumnQuantiles(columns.data(), 5.0, 100.0), entry(5, 100));
  EXPECT_DOUBLE_EQ(InterpolateColumnQuantiles(columns.data(), 10.25, 30.5),
                   0.75 * (0.5 * entry(10, 30) + 0.5 * entry(10, 31)) +
                       0.25 * (0.5 * entry(11, 30) + 0.5 * entry(11, 31)));
  // A row coordinate past 127 takes only the rows inside the table.
  EXPECT_DOUBLE_EQ(InterpolateColumnQuantiles(columns.data(), 127.5, 10.0), 0.5 * entry(127, 10));
}

class SampleDirectionTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScatterTableSet> set = testing::NewTableSet();
};

TEST_F(SampleDirectionTest, ConstantTablesGiveTheExactDirectionInEveryQuadrant) {
  const double row = 90.0, col = 20.0;
  testing::FillConstant(*set, 0, row, col);
  const Direction up{0, 0, 1};
  struct Case {
    const char* what;
    Direction k;
  } cases[] = {
      {"normal incidence", up},
      {"quadrant 1", DirectionFromAngles(12, 35)},
      {"quadrant 2", DirectionFromAngles(12, 125)},
      {"quadrant 3", DirectionFromAngles(18, 200)},
      {"quadrant 4", DirectionFromAngles(7, 290)},
      {"in the y-z plane", DirectionFromAngles(9, 90)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IncidencePlacement placement;
    ASSERT_TRUE(PlaceIncidence(c.k, placement));
    Generator g(3);
    Direction out;
    ASSERT_TRUE(SampleDirection(c.k, up, placement.signs, TableAt(*set, 0), g, out));
    const Vec want = ExpectedDirection(c.k, row, col, placement.signs.sx, placement.signs.sy);
    EXPECT_NEAR(out.l, want[0], 1e-15);
    EXPECT_NEAR(out.m, want[1], 1e-15);
    EXPECT_NEAR(out.n, want[2], 1e-15);
    EXPECT_NEAR(out.l * out.l + out.m * out.m + out.n * out.n, 1.0, 1e-15);
  }
  // At normal incidence the row axis runs along +y and the column axis along -x.
  Generator g(3);
  Direction out;
  ASSERT_TRUE(SampleDirection(up, up, {1, 1}, TableAt(*set, 0), g, out));
  EXPECT_DOUBLE_EQ(out.l, -(col / 127 - 0.5));
  EXPECT_DOUBLE_EQ(out.m, row / 127 - 0.5);
}

TEST_F(SampleDirectionTest, DirectionToOffsetInvertsTheTurn) {
  for (const Direction& k :
       {Direction{0, 0, 1}, DirectionFromAngles(12, 200), DirectionFromAngles(19, 80)}) {
    const ScatterFrame f = FrameAbout(k);
    const Direction d = OffsetToDirection(f, 0.2, -0.3, std::sqrt(1 - 0.04 - 0.09));
    const Offset o = DirectionToOffset(f, d);
    EXPECT_NEAR(o.a, 0.2, 1e-14);
    EXPECT_NEAR(o.b, -0.3, 1e-14);
  }
}

// Candidates on the negative side of the normal are drawn again, always about the incoming ray.
TEST_F(SampleDirectionTest, NegativeSideCandidatesAreDrawnAgainAboutTheIncomingRay) {
  // Rows spread evenly over 0..127 and a fixed column: a = row/127 - 0.5 decides the side of the
  // normal (0, 1, 0), on which half the candidates fall.
  for (int k = 0; k <= 100; ++k) set->row_quantiles[0][k] = 1.27 * k;
  for (int i = 0; i < kColumnQuantileCount; ++i) set->column_quantiles[0][i] = 30.0;
  const Direction up{0, 0, 1}, normal{0, 1, 0};
  int accepted = 0;
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    Generator g(seed);
    Direction out;
    ASSERT_TRUE(SampleDirection(up, normal, {1, 1}, TableAt(*set, 0), g, out));
    ASSERT_GE(out.m, 0.0);
    const double b = -(30.0 / 127 - 0.5);
    EXPECT_NEAR(out.l, b, 1e-15) << "turned about the incoming ray, not a discarded candidate";
    EXPECT_NEAR(out.n, std::sqrt(1 - out.m * out.m - b * b), 1e-15);
    ++accepted;
  }
  EXPECT_EQ(accepted, 2000);
}

TEST_F(SampleDirectionTest, DotProductZeroIsAcceptedAndAlwaysNegativeGivesUp) {
  const Direction up{0, 0, 1};
  struct Case {
    double row;
    bool accepted;
  } cases[] = {{63.5, true}, {64.0, true}, {63.0, false}};
  for (const Case& c : cases) {
    testing::FillConstant(*set, 0, c.row, 63.5);
    Generator g(11);
    Direction out{9, 9, 9};
    EXPECT_EQ(SampleDirection(up, {0, 1, 0}, {1, 1}, TableAt(*set, 0), g, out), c.accepted)
        << c.row;
    if (!c.accepted) {
      EXPECT_EQ(out.l, 9.0) << "a refused sample writes nothing";
    }
  }
  // A normal along -z discards every candidate: the bound ends the call.
  Generator g(11);
  Direction out;
  EXPECT_FALSE(SampleDirection(up, {0, 0, -1}, {1, 1}, TableAt(*set, 0), g, out));
}

// A refused ray has taken exactly its bound of candidates: the first and kMaxRestarts (1,000)
// restarts, 1,001 in all, two draws each. A loop bound one too tight (or too loose) refuses after
// 1,000 (or 1,002) candidates, which the refusal alone does not show but the generator's position
// after the call does. The seeds are chosen with no zero among their first 2,100 draws, so that no
// pass ends early on a zero draw and every pass is one candidate.
TEST_F(SampleDirectionTest, ARefusalTakesTheFirstCandidateAndExactlyAThousandRestarts) {
  testing::FillConstant(*set, 0, 63.5, 63.5);  // every candidate is k itself: unit length
  constexpr int kCandidates = 1001;            // the first, and 1,000 restarts
  int seeds_checked = 0;
  for (std::uint32_t seed = 0; seeds_checked < 3; ++seed) {
    Generator probe(seed);
    bool zero = false;
    for (int i = 0; i < 2100; ++i) zero = zero || probe.Draw() == 0;
    if (zero) continue;
    ++seeds_checked;
    Generator g(seed);
    Direction out{9, 9, 9};
    ASSERT_FALSE(SampleDirection({0, 0, 1}, {0, 0, -1}, {1, 1}, TableAt(*set, 0), g, out));
    EXPECT_EQ(out.l, 9.0) << "a refused sample writes nothing";
    // The number of draws taken: the count after which a fresh generator's next draws are the
    // ones `g` gives now (eight draws, so that no chance agreement passes).
    std::vector<int> next(8);
    for (int& d : next) d = g.Draw();
    int taken = -1;
    for (int count = 2 * kCandidates - 10; count <= 2 * kCandidates + 10 && taken < 0; ++count) {
      Generator reference(seed);
      for (int i = 0; i < count; ++i) reference.Draw();
      bool same = true;
      for (int d : next) same = same && reference.Draw() == d;
      if (same) taken = count;
    }
    EXPECT_EQ(taken, 2 * kCandidates) << "seed " << seed;
  }
}

TEST_F(SampleDirectionTest, ZeroDrawRestartsTheAttempt) {
  testing::FillRealistic(*set);
  const Direction k = DirectionFromAngles(6, 20);
  for (int position : {0, 1}) {
    const std::uint32_t seed = testing::SeedWithZeroDraw(position);
    Generator g(seed), skipped(seed);
    for (int i = 0; i <= position; ++i) skipped.Draw();
    Direction got, want;
    ASSERT_TRUE(SampleDirection(k, {0, 0, 1}, {1, 1}, TableAt(*set, 7), g, got));
    ASSERT_TRUE(SampleDirection(k, {0, 0, 1}, {1, 1}, TableAt(*set, 7), skipped, want));
    EXPECT_EQ(got.l, want.l) << "zero at draw " << position;
    EXPECT_EQ(got.m, want.m);
    EXPECT_EQ(got.n, want.n);
  }
}

TEST_F(SampleDirectionTest, AttemptsAboveUnitLengthAreBounded) {
  // A far-from-unit incoming direction makes every candidate's x^2 + y^2 exceed 1: the attempt
  // loop stops after 1,001 attempts instead of spinning.
  testing::FillRealistic(*set);
  Generator g(5), reference(5);
  for (int i = 0; i < 2 * kMaxAttemptsWithoutRestart; ++i) reference.Draw();
  Direction out;
  ASSERT_TRUE(SampleDirection({10, 0, 1}, {0, 0, 1}, {1, 1}, TableAt(*set, 0), g, out));
  EXPECT_TRUE(std::isfinite(out.l) && std::isfinite(out.m) && std::isfinite(out.n));
  EXPECT_EQ(g.Draw(), reference.Draw());
}

// Sampled offsets follow the table: rows uniform over 0..127 and columns with the quantile
// function 127 (p/100)^2, binned at quantile knots so that every bin's probability is exact.
TEST_F(SampleDirectionTest, SampledOffsetsFollowTheTableDistribution) {
  for (int k = 0; k <= 100; ++k) set->row_quantiles[0][k] = 1.27 * k;
  for (int r = 0; r < GridSize; ++r)
    for (int k = 0; k <= 100; ++k)
      set->column_quantiles[0][r * kQuantileCount + k] = 127.0 * (k / 100.0) * (k / 100.0);
  const double row_edges[] = {0, 12.7, 25.4, 38.1, 50.8, 63.5, 76.2, 88.9, 101.6, 114.3, 127.0001};
  const double col_edges[] = {0, 127 * 0.0625, 127 * 0.25, 127 * 0.5625, 127.0001};
  constexpr int kRowBins = 10, kColBins = 4, kSamples = 200000;
  std::vector<double> counts(kRowBins * kColBins, 0.0);
  const Direction up{0, 0, 1};
  for (std::uint32_t seed = 0; seed < kSamples; ++seed) {
    Generator g(seed);
    Direction out;
    ASSERT_TRUE(SampleDirection(up, up, {1, 1}, TableAt(*set, 0), g, out));
    const double row = (out.m + 0.5) * 127.0, col = (0.5 - out.l) * 127.0;
    int rb = 0, cb = 0;
    while (rb < kRowBins - 1 && row >= row_edges[rb + 1]) ++rb;
    while (cb < kColBins - 1 && col >= col_edges[cb + 1]) ++cb;
    counts[rb * kColBins + cb] += 1.0;
  }
  double chi2 = 0.0;
  const double expected = kSamples / double(kRowBins * kColBins);
  for (double c : counts) chi2 += (c - expected) * (c - expected) / expected;
  // 39 degrees of freedom: mean 39, standard deviation 8.8; 92 is six deviations out.
  EXPECT_LT(chi2, 92.0);
}

}  // namespace
}  // namespace tabscatter
