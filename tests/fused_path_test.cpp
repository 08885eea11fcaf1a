// The exported function against the general path, bit for bit. The export runs each ray through
// one fused sequence of the table choice and the first sampling attempt (ScatterRay), handing the
// rarer rays to the general code; the general path is ChooseTable then SampleDirection, read
// step by step from the model. Both must give the same result code and the same direction to the
// bit for every ray.
//
// The rays come in a few hundred thousand, seeded: incidences over the whole grid and beyond it
// (0..26 degrees, the band 20..25 degrees where the upper polar node is refused by chance, every
// azimuth, both signs of zero), a few rays travelling toward -z, normals pointing down (every
// candidate discarded), normals not along z (refused before any draw), and seeds whose first
// draws are zero (each of the fused path's hand-overs). Each runs on table sets that stress the
// interpolation: the realistic set, sets whose quantiles all sit at one corner of the grid, and a
// realistic set with steps and plateaus at 0 and 127 in its quantile functions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host_interface/tabscatter.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/table_choice.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

struct Ray {
  Direction k;
  Direction normal;
  double seed;
};

// The general path for one ray, with the export's refusals before it: the normal test, then a
// result that is not finite.
bool GeneralPath(const Ray& ray, const ScatterTableSet& set, Direction& out) {
  if (std::fabs(ray.normal.n) < kNormalTolerance) return false;
  Generator generator(SeedFromSlot(ray.seed));
  TableChoice choice;
  MirrorSigns signs;
  return ChooseTable(ray.k, generator, set, choice, signs) &&
         SampleDirection(ray.k, ray.normal, signs, choice.table, generator, out) &&
         std::isfinite(out.l) && std::isfinite(out.m) && std::isfinite(out.n);
}

std::vector<Ray> Rays() {
  std::vector<Ray> rays;
  Generator g(7001);
  const Direction up{0.0, 0.0, 1.0};
  // Seeds whose draw 0..5 is zero: the table choice's two draws and the first attempt's two are
  // each drawn again or restart the attempt.
  std::vector<std::uint32_t> zero_draw_seeds;
  for (int position = 0; position < 6; ++position)
    zero_draw_seeds.push_back(SeedWithZeroDraw(position));

  for (int i = 0; i < 60000; ++i) {
    const double theta = 26.0 * g.UnitDraw();
    const double phi = 360.0 * g.UnitDraw();
    Ray ray{DirectionFromAngles(theta, phi), up,
            static_cast<double>(g.Draw()) * 131072.0 + g.Draw()};
    if (i % 97 == 0) ray.k = DirectionFromAngles(theta, 90.0 * (i % 5));  // on an axis
    if (i % 101 == 0) ray.k.n = -ray.k.n;                                 // toward -z
    if (i % 211 == 0) ray.normal = {0.0, 0.0, -1.0};                      // every candidate below
    if (i % 223 == 0) ray.normal = {0.0003, 0.0, 0.9999999};              // passes the normal test
    if (i % 227 == 0) ray.normal = {0.0, 0.0007, 0.9999998};              // refused by it
    if (i % 7 == 0) ray.seed = zero_draw_seeds[(i / 7) % zero_draw_seeds.size()];
    rays.push_back(ray);
  }
  rays.push_back({{0.0, 0.0, 1.0}, up, 1.0});
  rays.push_back({{-0.0, -0.0, 1.0}, up, 2.0});
  rays.push_back({{-0.0, 0.2, std::sqrt(0.96)}, up, 3.0});
  rays.push_back({{0.2, -0.0, std::sqrt(0.96)}, up, 4.0});
  rays.push_back({{0.1, 0.1, 0.9}, up, 5.0});  // not of unit length
  return rays;
}

struct TableSetCase {
  std::string name;
  std::function<void(ScatterTableSet&)> fill;
};

void PrintTo(const TableSetCase& c, std::ostream* os) { *os << c.name; }

void FillCorner(ScatterTableSet& set, double row, double col) {
  for (int slot = 0; slot < kTableCount; ++slot) FillConstant(set, slot, row, col);
}

// The realistic set with every third node's quantile functions cut into steps: plateaus at 0 and
// at 127 at both ends, a jump in the middle, and whole rows of ColumnQuantiles at 0 or 127.
void FillStepsAndPlateaus(ScatterTableSet& set) {
  FillRealistic(set);
  for (int slot = 0; slot < kTableCount; slot += 3) {
    double* rows = set.row_quantiles[slot];
    for (int k = 0; k < kQuantileCount; ++k) {
      rows[k] = k < 15 ? 0.0 : k > 85 ? 127.0 : k < 50 ? 40.0 : std::fmax(rows[k], 90.0);
    }
    for (int r = 0; r < GridSize; ++r) {
      double* q = set.column_quantiles[slot] + r * kQuantileCount;
      for (int k = 0; k < kQuantileCount; ++k) {
        if (r % 4 == 0)
          q[k] = 0.0;
        else if (r % 4 == 1)
          q[k] = 127.0;
        else if (k < 10)
          q[k] = 0.0;
        else if (k > 90)
          q[k] = 127.0;
      }
    }
  }
}

class FusedPathTest : public ::testing::TestWithParam<TableSetCase> {};

TEST_P(FusedPathTest, ExportGivesTheGeneralPathsBits) {
  TempDir dir;
  auto set = NewTableSet();
  GetParam().fill(*set);
  WriteSet(dir.str(), *set);
  FreshLibrary library;
  ASSERT_TRUE(library.loaded());

  int scattered = 0, refused = 0, differ = 0;
  for (const Ray& ray : Rays()) {
    DataBlock block;
    block.SetDirectory(dir.str());
    block.SetRay(ray.k, ray.normal, ray.seed, 0.5);
    const std::int32_t code = library.Scatter(block.data());
    const Direction got = block.direction();

    Direction want = ray.k;
    const bool general = GeneralPath(ray, *set, want);
    const bool same = code == (general ? 0 : -1) &&
                      std::bit_cast<std::uint64_t>(got.l) == std::bit_cast<std::uint64_t>(want.l) &&
                      std::bit_cast<std::uint64_t>(got.m) == std::bit_cast<std::uint64_t>(want.m) &&
                      std::bit_cast<std::uint64_t>(got.n) == std::bit_cast<std::uint64_t>(want.n);
    (code == 0 ? scattered : refused) += 1;
    if (!same && ++differ <= 5) {
      ADD_FAILURE() << "k (" << ray.k.l << ", " << ray.k.m << ", " << ray.k.n << ") normal z "
                    << ray.normal.n << " seed " << ray.seed << ": export " << code << " (" << got.l
                    << ", " << got.m << ", " << got.n << "), general path " << (general ? 0 : -1)
                    << " (" << want.l << ", " << want.m << ", " << want.n << ")";
    }
  }
  EXPECT_EQ(differ, 0) << "of " << scattered + refused << " rays";
  // Agreement means little unless both outcomes are common.
  EXPECT_GT(scattered, 40000);
  EXPECT_GT(refused, 5000);
}

INSTANTIATE_TEST_SUITE_P(
    TableSets, FusedPathTest,
    ::testing::Values(
        TableSetCase{"realistic", FillRealistic},
        TableSetCase{"steps_and_plateaus", FillStepsAndPlateaus},
        TableSetCase{"corner_row127_col0", [](ScatterTableSet& s) { FillCorner(s, 127, 0); }},
        TableSetCase{"corner_row0_col0", [](ScatterTableSet& s) { FillCorner(s, 0, 0); }},
        TableSetCase{"corner_row0_col127", [](ScatterTableSet& s) { FillCorner(s, 0, 127); }},
        TableSetCase{"corner_row127_col127", [](ScatterTableSet& s) { FillCorner(s, 127, 127); }}),
    [](const ::testing::TestParamInfo<TableSetCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tabscatter::testing
