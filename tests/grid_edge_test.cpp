// Tables whose quantiles reach the edge of the grid, the legal extreme of a table file.
//
// Interpolating between two equal entries of 127 can give 127 plus one unit in the last place
// (127 w1 + 127 w2 with w1 + w2 = 1 in exact arithmetic), so the offset it stands for lies a
// hair past 0.5. Whatever rounding does there, a call that returns 0 must hand back a direction
// drawn from the table in that call, never one it did not compute (such as the incoming
// direction). Each success is turned back into offsets (a, b) about the incoming ray: along an
// axis the table pins to one coordinate the offset must be that coordinate's, and along any other
// axis it must lie within the grid's square, |a|, |b| <= 0.5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

// The round trip direction -> offsets is exact to a few units in the last place.
constexpr double kTolerance = 1e-12;
constexpr double kSpread = -1.0;  // a coordinate that is not pinned: the quantiles run over 0..127

// A table that pins the row coordinate, the column coordinate or both to 0 or 127.
struct EdgeTable {
  const char* name;
  double row;  // every RowQuantiles entry, or kSpread
  double col;  // every ColumnQuantiles entry, or kSpread
};

constexpr EdgeTable kEdgeTables[] = {
    {"corner row 127, column 0", 127.0, 0.0}, {"corner row 127, column 127", 127.0, 127.0},
    {"corner row 0, column 127", 0.0, 127.0}, {"corner row 0, column 0", 0.0, 0.0},
    {"edge row 127", 127.0, kSpread},         {"edge row 0", 0.0, kSpread},
    {"edge column 127", kSpread, 127.0},      {"edge column 0", kSpread, 0.0},
};

// Quantile k of a coordinate spread evenly over 0..127 (never past 127).
double Spread(int k) { return 127.0 * (k / 100.0); }

void FillEdgeTable(ScatterTableSet& set, int slot, const EdgeTable& table) {
  for (int k = 0; k < kQuantileCount; ++k) {
    set.row_quantiles[slot][k] = table.row == kSpread ? Spread(k) : table.row;
  }
  for (int i = 0; i < kColumnQuantileCount; ++i) {
    set.column_quantiles[slot][i] = table.col == kSpread ? Spread(i % kQuantileCount) : table.col;
  }
  set.table_scalar[slot] = 1.0;
}

// The incoming direction of ray `i`: polar angles over 0..19.9 degrees (never refused), every
// azimuth, so every node and every pair of mirror signs is met.
Direction Incoming(int i) {
  const auto n = static_cast<std::uint64_t>(i);
  const double theta = 19.9 * static_cast<double>(n * 7919 % 1000) / 1000.0;
  const double phi = 360.0 * static_cast<double>(n * 104729 % 3600) / 3600.0;
  return DirectionFromAngles(theta, phi);
}

// Checks one successful call: `out`, turned back about k, has the offsets the table allows.
// Returns whether it did (so that a caller can stop after a few reports).
bool HasTableOffsets(const EdgeTable& table, const Direction& k, const Direction& out,
                     std::uint32_t seed) {
  MirrorSigns signs;
  double theta, phi;
  if (!PolarAngleAndAzimuth(k, theta, phi, signs)) return false;
  const Offset o = DirectionToOffset(FrameAbout(k), out);
  const bool a_ok = table.row == kSpread
                        ? std::fabs(o.a) <= 0.5 + kTolerance
                        : std::fabs(o.a - (table.row / 127.0 - 0.5) * signs.sy) <= kTolerance;
  const bool b_ok = table.col == kSpread
                        ? std::fabs(o.b) <= 0.5 + kTolerance
                        : std::fabs(o.b + (table.col / 127.0 - 0.5) * signs.sx) <= kTolerance;
  const bool unit = std::fabs(out.l * out.l + out.m * out.m + out.n * out.n - 1.0) <= kTolerance;
  EXPECT_TRUE(a_ok && b_ok && unit)
      << "seed " << seed << ", incoming (" << k.l << ", " << k.m << ", " << k.n << "): returned ("
      << out.l << ", " << out.m << ", " << out.n << "), offsets a = " << o.a << ", b = " << o.b;
  return a_ok && b_ok && unit;
}

// Through the export, as a host calls it: every call succeeds with a direction from the table.
TEST(GridEdgeTables, EverySuccessOfTheExportIsDrawnFromTheTable) {
  constexpr int kRays = 100000;
  for (const EdgeTable& table : kEdgeTables) {
    SCOPED_TRACE(table.name);
    TempDir dir;
    auto set = NewTableSet();
    for (int slot = 0; slot < kTableCount; ++slot) FillEdgeTable(*set, slot, table);
    WriteSet(dir.str(), *set);
    FreshLibrary library;

    int faults = 0;
    for (int i = 0; i < kRays && faults < 5; ++i) {
      const Direction k = Incoming(i);
      const auto seed = static_cast<std::uint32_t>(i);
      DataBlock block;
      block.SetDirectory(dir.str());
      block.SetDirection(k.l, k.m, k.n);
      block.SetSeed(seed);
      ASSERT_EQ(library.Scatter(block.data()), 0) << "seed " << seed;
      const auto d = block.Direction();
      if (!HasTableOffsets(table, k, {d[0], d[1], d[2]}, seed)) ++faults;
    }
  }
}

// The general path on its own: the same property, and the zero-draw restarts that the export
// hands to it are among these seeds too.
TEST(GridEdgeTables, EverySuccessOfTheGeneralPathIsDrawnFromTheTable) {
  constexpr int kRays = 40000;
  auto set = NewTableSet();
  for (const EdgeTable& table : kEdgeTables) {
    SCOPED_TRACE(table.name);
    FillEdgeTable(*set, 0, table);
    int faults = 0;
    for (int i = 0; i < kRays && faults < 5; ++i) {
      const Direction k = Incoming(i);
      IncidencePlacement placement;
      ASSERT_TRUE(PlaceIncidence(k, placement));
      const auto seed = static_cast<std::uint32_t>(i);
      Generator generator(seed);
      Direction out{9.0, 9.0, 9.0};
      ASSERT_TRUE(SampleDirection(k, {0, 0, 1}, placement.signs, TableAt(*set, 0), generator, out));
      if (!HasTableOffsets(table, k, out, seed)) ++faults;
    }
  }
}

}  // namespace
}  // namespace tabscatter::testing
