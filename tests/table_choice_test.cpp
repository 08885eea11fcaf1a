// Placing a ray on the incidence grid, mirror signs, and the random choice of a corner node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "scatter_model/generator.h"
#include "scatter_model/table_choice.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter {
namespace {

// Grid indices are 100 * polar + azimuth, both counted from 1, with nodes 5 degrees apart in polar
// angle and 15 in folded azimuth. For 12 degrees at azimuth 200, 12 / 5 = 2.4 gives polar node 3
// and fraction 0.4; 200 folds to 20, and 20 / 15 gives azimuth node 2 and fraction 1/3, hence 302.
// The last row shows that placement alone sets no upper limit at the table range: n = 0.5 is 60
// degrees, polar node 13.
TEST(PlaceIncidence, FindsCellFractionsAndMirrorSigns) {
  // Just under the 0.001 degree threshold. The row that uses it has negative l and m, so signs of
  // +1 show that the azimuth was ignored.
  const double below_threshold = 0.0009 * M_PI / 180.0;
  struct Case {
    const char* what;
    Direction k;
    int base;
    double theta_fraction, phi_fraction, sx, sy;
  } cases[] = {
      {"normal incidence", {0, 0, 1}, 101, 0.0, 0.0, 1, 1},
      {"12 deg in the x-z plane", DirectionFromAngles(12, 0), 301, 0.4, 0.0, 1, 1},
      {"12 deg at azimuth 200", DirectionFromAngles(12, 200), 302, 0.4, 1.0 / 3.0, -1, -1},
      {"azimuth 155 folds to 25", DirectionFromAngles(7, 155), 202, 0.4, 2.0 / 3.0, -1, 1},
      {"azimuth 310 folds to 50", DirectionFromAngles(17, 310), 404, 0.4, 1.0 / 3.0, 1, -1},
      {"l = 0 gives azimuth 90",
       {0.0, std::sin(0.1), std::cos(0.1)},
       207,
       (18 / M_PI - 5) * 0.2,
       0.0,
       1,
       1},
      {"below 0.001 deg counts as 0",
       {-std::sin(below_threshold), -1e-30, std::cos(below_threshold)},
       101,
       0.0,
       0.0,
       1,
       1},
      // Between 0.001 degrees and ten times that: the azimuth and the signs count. A threshold
      // misplaced by a factor of 10 would fold this ray to normal incidence and lose its mirror.
      {"0.005 deg at azimuth 200 keeps its signs", DirectionFromAngles(0.005, 200), 102, 0.001,
       1.0 / 3.0, -1, -1},
      {"negative zeros fold to azimuth 0", {-0.0, -0.0, 0.5}, 1301, 0.0, 0.0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IncidencePlacement p;
    // Stops the test before the fields of a placement that was refused are read.
    ASSERT_TRUE(PlaceIncidence(c.k, p));
    EXPECT_EQ(p.base_grid_index, c.base);
    EXPECT_NEAR(p.theta_fraction, c.theta_fraction, 1e-9);
    EXPECT_NEAR(p.phi_fraction, c.phi_fraction, 1e-9);
    EXPECT_EQ(p.signs.sx, c.sx);
    EXPECT_EQ(p.signs.sy, c.sy);
  }
}

// A cosine outside -1..1 or NaN has no polar angle. The rows with n = 0.9 have a valid one, so
// they show that l and m must be finite too.
TEST(PlaceIncidence, RefusesDirectionsWithoutPolarAngle) {
  const double nan = std::nan(""), inf = INFINITY;
  const Direction cases[] = {{0, 0, nan},    {0, 0, 1.0000001}, {0, 0, -1.5}, {inf, 0, 0.9},
                             {0, -inf, 0.9}, {nan, 0, 0.9},     {0, nan, 0.9}};
  for (const Direction& k : cases) {
    IncidencePlacement p;
    EXPECT_FALSE(PlaceIncidence(k, p)) << k.l << " " << k.m << " " << k.n;
  }
}

// The two draws are the polar one, then the azimuth one. With 0.49 < 0.5 and 0.24 < 0.25 both
// steps are taken: 302 + 100 + 1 = 403.
TEST(ChooseGridIndex, UpperNodeOnlyWhenFractionExceedsDraw) {
  IncidencePlacement p;
  p.base_grid_index = 302;
  p.theta_fraction = 0.5;
  p.phi_fraction = 0.25;
  EXPECT_EQ(ChooseGridIndex(p, 0.49, 0.24), 403);
  EXPECT_EQ(ChooseGridIndex(p, 0.5, 0.25), 302);  // equality takes the lower node
  EXPECT_EQ(ChooseGridIndex(p, 0.51, 0.1), 303);
  EXPECT_EQ(ChooseGridIndex(p, 0.1, 1.0), 402);
}

// The set stays zero-filled: these tests look at which node is chosen, not at the values in its
// table.
class ChooseTableTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScatterTableSet> set = testing::NewTableSet();
  TableChoice choice;
};

TEST_F(ChooseTableTest, NormalIncidenceTakesNode101AndTwoDraws) {
  for (std::uint32_t seed = 0; seed < 50; ++seed) {
    // The reference starts from the same seed and is advanced by hand, so equal next draws at the
    // end prove that both generators consumed the same amount. The draws are taken even though
    // both fractions are 0 here.
    Generator g(seed), reference(seed);
    reference.NonzeroUnitDraw();
    reference.NonzeroUnitDraw();
    // Starts at -1 so that the expected +1 must have been written by the call.
    MirrorSigns signs{-1, -1};
    ASSERT_TRUE(ChooseTable({0, 0, 1}, g, *set, choice, signs));
    EXPECT_EQ(choice.grid_index, 101);
    EXPECT_EQ(choice.table.column_quantiles, set->column_quantiles[0]);
    EXPECT_EQ(signs.sx, 1.0);
    EXPECT_EQ(signs.sy, 1.0);
    EXPECT_EQ(g.Draw(), reference.Draw()) << "the choice takes exactly two draws";
  }
}

TEST_F(ChooseTableTest, RefusalWritesNoChoiceAndNoSigns) {
  Generator g(1);
  MirrorSigns signs;
  // A successful call first, at an azimuth that makes both signs -1. The refused directions below
  // all lie at azimuth 0 or 10, so a sign written before the refusal would show as +1.
  ASSERT_TRUE(ChooseTable(DirectionFromAngles(7, 220), g, *set, choice, signs));
  const TableChoice before = choice;
  for (const Direction& k :
       {DirectionFromAngles(25, 10), DirectionFromAngles(60, 0), Direction{0, 0, -1}}) {
    EXPECT_FALSE(ChooseTable(k, g, *set, choice, signs));
    EXPECT_EQ(choice.grid_index, before.grid_index);
    EXPECT_EQ(choice.table.row_quantiles, before.table.row_quantiles);
    EXPECT_EQ(signs.sx, -1.0);
    EXPECT_EQ(signs.sy, -1.0);
  }
}

// How often each corner of the cell is chosen, over a list of seeds.
struct CornerCounts {
  // The corner counts overlap: a ray that takes both upper nodes adds to all three. Refused rays
  // count in n but in no corner.
  int upper_theta = 0, upper_phi = 0, both = 0, refused = 0, n = 0;
};

CornerCounts CountCorners(const Direction& k, const std::vector<std::uint32_t>& seeds,
                          const ScatterTableSet& set, int base) {
  CornerCounts counts;
  TableChoice choice;
  for (std::uint32_t seed : seeds) {
    // A new generator for each seed, so the frequencies describe the first draws across seeds, as
    // separate calls see them, and not a long run of one stream.
    Generator g(seed);
    MirrorSigns signs;
    ++counts.n;
    if (!ChooseTable(k, g, set, choice, signs)) {
      ++counts.refused;
      continue;
    }
    // The offset from the base node tells the corner: 100 is one polar node up, 1 one azimuth node
    // up, 101 both.
    const int step = choice.grid_index - base;
    EXPECT_TRUE(step == 0 || step == 1 || step == 100 || step == 101) << choice.grid_index;
    counts.upper_theta += step >= 100;
    counts.upper_phi += step % 100 == 1;
    counts.both += step == 101;
  }
  return counts;
}

// |count - n p| within six standard deviations of a binomial.
void ExpectFrequency(int count, int n, double p, const char* what) {
  // For n = 60000 and p = 0.4 the deviation is 120, so counts within 720 of 24000 pass. p must lie
  // strictly between 0 and 1, or the tolerance shrinks to 0.
  const double sd = std::sqrt(n * p * (1 - p));
  EXPECT_NEAR(count, n * p, 6 * sd) << what;
}

// Neighbouring seeds would expose a generator whose first draws barely change from one seed to the
// next; the random list covers seeds spread over the 32-bit range.
std::vector<std::uint32_t> ConsecutiveSeeds(int n) {
  std::vector<std::uint32_t> seeds(n);
  for (int i = 0; i < n; ++i) seeds[i] = static_cast<std::uint32_t>(i);
  return seeds;
}

std::vector<std::uint32_t> RandomSeeds(int n) {
  std::mt19937 engine(20261214);  // mt19937's output is fixed by the standard
  std::vector<std::uint32_t> seeds(n);
  for (auto& s : seeds) s = static_cast<std::uint32_t>(engine());
  return seeds;
}

TEST_F(ChooseTableTest, CornersAreTakenWithBilinearProbabilities) {
  // 12 degrees at azimuth 200: cell 302, polar fraction 0.4, azimuth fraction 1/3.
  const Direction k = DirectionFromAngles(12, 200);
  for (const auto& seeds : {ConsecutiveSeeds(60000), RandomSeeds(60000)}) {
    const CornerCounts c = CountCorners(k, seeds, *set, 302);
    EXPECT_EQ(c.refused, 0);
    ExpectFrequency(c.upper_theta, c.n, 0.4, "upper polar node");
    ExpectFrequency(c.upper_phi, c.n, 1.0 / 3.0, "upper azimuth node");
    // Independent draws give 0.4 / 3, about 8000 of 60000. One draw shared by both axes would give
    // the smaller fraction, 1/3, or about 20000.
    ExpectFrequency(c.both, c.n, 0.4 / 3.0, "both upper nodes (independence)");
  }
}

TEST_F(ChooseTableTest, RaysBetween20And25DegreesAreRefusedWithThePolarFraction) {
  // 22 degrees: polar fraction 0.4, so about 40 in 100 rays draw the missing 25-degree node.
  for (const auto& seeds : {ConsecutiveSeeds(40000), RandomSeeds(40000)}) {
    // 22 / 5 = 4.4 puts the ray in polar cell 5, whose upper node would be 604. A ray that draws
    // it is refused and not moved back to 504, so the refusal rate equals the polar fraction.
    const CornerCounts c = CountCorners(DirectionFromAngles(22, 50), seeds, *set, 504);
    ExpectFrequency(c.refused, c.n, 0.4, "refused");
    EXPECT_EQ(c.upper_theta, 0) << "no grid index above 507";
  }
}

}  // namespace
}  // namespace tabscatter
