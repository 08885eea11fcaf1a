// The distribution of one node's tables as one type: its samples against the shared library's own
// rays, its inverse, its exact bin probabilities, its continuous approximation and its density.
//
// The bin probabilities are checked where they can be counted outright: a table whose row
// quantiles are all one value puts every row draw on the same row, so the 32767 column draws of
// that row give the exact probabilities by enumeration; likewise a table whose column quantiles
// are all one value, by the 32767 row draws. Any other table is checked against a seeded Monte
// Carlo of draw pairs, bin by bin within five standard deviations.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "authoring/tables/fidelity.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/table_choice.h"
#include "scatter_model/table_distribution.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter {
namespace {

using authoring::RingSectorBins;

// Rectangles of the coordinate square: row bands crossed with column bands, band k spanning
// [edges[k], edges[k + 1]). Along a row line the bin changes only at the column edges, which are
// therefore the exact cuts. A point outside every band lies in no bin.
class BoxBins final : public CoordinateBins {
 public:
  BoxBins(std::vector<double> row_edges, std::vector<double> col_edges)
      : rows_(std::move(row_edges)), cols_(std::move(col_edges)) {}
  int Count() const override { return Bands(rows_) * Bands(cols_); }
  int BinOf(const Coordinates& c) const override {
    const int r = Band(rows_, c.row), k = Band(cols_, c.col);
    return r < 0 || k < 0 ? -1 : r * Bands(cols_) + k;
  }
  void RowCuts(double, double col_low, double col_high, std::vector<double>& cuts) const override {
    for (double e : cols_) {
      if (e > col_low && e < col_high) cuts.push_back(e);
    }
  }

 private:
  static int Bands(const std::vector<double>& edges) { return static_cast<int>(edges.size()) - 1; }
  static int Band(const std::vector<double>& edges, double x) {
    if (!(x >= edges.front() && x < edges.back())) return -1;
    return static_cast<int>(std::upper_bound(edges.begin(), edges.end(), x) - edges.begin()) - 1;
  }
  std::vector<double> rows_, cols_;
};

// Stripes across the whole square, in either direction, with edges at no special value.
BoxBins VerticalStripes() {
  return {{-1, 128}, {-1, 7.3, 18.9, 34.2, 35.7, 52.1, 77.7, 90.4, 128}};
}
BoxBins HorizontalBands() { return {{-1, 12.5, 33.3, 49.1, 50.6, 77.2, 91.9, 128}, {-1, 128}}; }
// Rings about the square's centre crossed with sectors; an odd sector count puts no sector edge
// along a row line.
RingSectorBins Rings(int sectors) {
  return {{0.0, 0.02, 0.05, 0.1, 0.17, 0.25, 0.4, 1.0}, sectors};
}

// A quantile function from its value at percentile 0 and the increments to each next percentile.
void FillQuantiles(double* q, double start, const std::function<double(int)>& increment) {
  q[0] = start;
  for (int k = 1; k < kQuantileCount; ++k) q[k] = q[k - 1] + increment(k);
}

// A table far from smooth: every quantile function a random staircase within 3..124 with
// plateaus (point masses) and jumps, and neighbouring rows unrelated, so that the blend between
// two rows matters everywhere.
void FillRough(ScatterTableSet& set, int slot, std::uint32_t seed) {
  Generator g(seed);
  auto staircase = [&](double* q) {
    double raw[kQuantileCount];
    FillQuantiles(raw, 0.0, [&](int) {
      const int kind = g.Draw() % 10;
      return kind < 2 ? 0.0 : kind == 9 ? 8.0 * g.UnitDraw() : g.UnitDraw();
    });
    const double low = 3.0 + 30.0 * g.UnitDraw(), high = 94.0 + 30.0 * g.UnitDraw();
    for (int k = 0; k < kQuantileCount; ++k)
      q[k] = low + (high - low) * raw[k] / raw[kQuantileCount - 1];
  };
  staircase(set.row_quantiles[slot]);
  for (int r = 0; r < GridSize; ++r) staircase(set.column_quantiles[slot] + r * kQuantileCount);
}

// ---- Samples against the library ------------------------------------------------------------

// The library's ray for seed s, rebuilt from the seed's own draws: the first two choose the node,
// the third is the column draw and the fourth the row draw of the first attempt. The first
// attempt is the result whenever it lies on the positive side of the normal, which every offset
// of the square does at these incidences. Seeds with a zero among their first four draws take
// other draws and are skipped.
TEST(TableDistribution, SampleDrawsGivesTheLibrarysRaysBitForBit) {
  testing::TempDir dir;
  auto set = testing::NewTableSet();
  testing::FillRealistic(*set);
  FillRough(*set, 0, 77);  // node 101, the one normal incidence always takes
  testing::WriteSet(dir.str(), *set);
  testing::FreshLibrary library;
  ASSERT_TRUE(library.loaded());

  struct Case {
    const char* what;
    Direction k;
  } cases[] = {
      {"normal incidence, node 101 (rough)", {0.0, 0.0, 1.0}},
      {"theta 12, phi 200: mirrored, four nodes", DirectionFromAngles(12.0, 200.0)},
      {"theta 17, phi 311: mirrored, four nodes", DirectionFromAngles(17.0, 311.0)},
  };
  constexpr int kSeeds = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IncidencePlacement placement;
    ASSERT_TRUE(PlaceIncidence(c.k, placement));
    const ScatterFrame frame = FrameAbout(c.k);
    int compared = 0, differ = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
      Generator g(static_cast<std::uint32_t>(seed));
      const int u1 = g.Draw(), u2 = g.Draw(), column_draw = g.Draw(), row_draw = g.Draw();
      if (u1 == 0 || u2 == 0 || column_draw == 0 || row_draw == 0) continue;
      const int node = ChooseGridIndex(placement, UnitOfDraw(u1), UnitOfDraw(u2));
      const TableDistribution distribution(SelectTable(*set, node));
      const Coordinates at = distribution.SampleDraws(row_draw, column_draw);
      const Offset offset = OffsetFromCoordinates(at.row, at.col, placement.signs);
      const double K = offset.a * offset.a + offset.b * offset.b;
      const Direction want = OffsetToDirection(frame, offset.a, offset.b, std::sqrt(1.0 - K));

      testing::DataBlock block;
      block.SetDirectory(dir.str());
      block.SetDirection(c.k);
      block.SetSeed(seed);
      ASSERT_EQ(library.Scatter(block.data()), 0) << "seed " << seed;
      const Direction got = block.direction();
      ++compared;
      const bool same =
          std::bit_cast<std::uint64_t>(got.l) == std::bit_cast<std::uint64_t>(want.l) &&
          std::bit_cast<std::uint64_t>(got.m) == std::bit_cast<std::uint64_t>(want.m) &&
          std::bit_cast<std::uint64_t>(got.n) == std::bit_cast<std::uint64_t>(want.n);
      // And back: the returned direction names the sampled coordinates.
      const Coordinates back = CoordinatesFromDirection(frame, placement.signs, got);
      const bool returns =
          std::fabs(back.row - at.row) <= 1e-9 && std::fabs(back.col - at.col) <= 1e-9;
      if (!(same && returns) && ++differ <= 5) {
        ADD_FAILURE() << "seed " << seed << " node " << node << ": library (" << got.l << ", "
                      << got.m << ", " << got.n << "), SampleDraws (" << want.l << ", " << want.m
                      << ", " << want.n << "); coordinates (" << at.row << ", " << at.col
                      << ") come back as (" << back.row << ", " << back.col << ")";
      }
    }
    EXPECT_EQ(differ, 0) << "of " << compared;
    EXPECT_GT(compared, kSeeds * 99 / 100);
  }
}

// ---- Inverse and support --------------------------------------------------------------------

TEST(TableDistribution, InvertUndoesSampleAndRefusesPointsOutsideTheSupport) {
  auto set = testing::NewTableSet();
  testing::FillRealistic(*set);
  Generator g(4242);
  for (int slot = 0; slot < kTableCount; ++slot) {
    const TableDistribution distribution(TableAt(*set, slot));
    for (int i = 0; i < 2000; ++i) {
      // Percentiles anywhere in 0..100, not only on the draws' grid of 100/32767.
      const Percentiles want{std::min(100.0, 100.0 * (g.UnitDraw() + g.UnitDraw() / kDrawMax)),
                             std::min(100.0, 100.0 * (g.UnitDraw() + g.UnitDraw() / kDrawMax))};
      const std::optional<Percentiles> back = distribution.Invert(distribution.Sample(want));
      ASSERT_TRUE(back) << "slot " << slot << " p (" << want.row << ", " << want.column << ")";
      ASSERT_NEAR(back->row, want.row, 1e-9) << "slot " << slot;
      ASSERT_NEAR(back->column, want.column, 1e-9) << "slot " << slot;
    }
  }
  // Slot 0: rows 43.5..83.5; at row 63.5 the columns run over 47.5..79.5.
  const TableDistribution distribution(TableAt(*set, 0));
  struct Outside {
    const char* what;
    Coordinates c;
  } outside[] = {
      {"row below the first row quantile", {43.4, 63.5}},
      {"row above the last row quantile", {83.6, 63.5}},
      {"column below the row's first column", {63.5, 47.4}},
      {"column above the row's last column", {63.5, 79.6}},
      {"not a number", {std::nan(""), 63.5}},
  };
  for (const Outside& o : outside) {
    EXPECT_FALSE(distribution.Invert(o.c)) << o.what;
    EXPECT_EQ(distribution.Pdf(o.c), 0.0) << o.what;
  }
  // The ends of both stages come back exactly.
  for (const Percentiles corner : {Percentiles{0.0, 0.0}, Percentiles{0.0, 100.0},
                                   Percentiles{100.0, 0.0}, Percentiles{100.0, 100.0}}) {
    const std::optional<Percentiles> back = distribution.Invert(distribution.Sample(corner));
    ASSERT_TRUE(back) << corner.row << ", " << corner.column;
    EXPECT_EQ(back->row, corner.row);
    EXPECT_EQ(back->column, corner.column);
  }
}

// ---- Exact probabilities --------------------------------------------------------------------

// Counts every draw of one stage: `sample(d)` is the coordinates of draw d, the other stage's
// draw being irrelevant to the table.
std::vector<double> EnumeratedProbabilities(const CoordinateBins& bins,
                                            const std::function<Coordinates(int)>& sample) {
  std::vector<double> p(static_cast<std::size_t>(bins.Count()), 0.0);
  for (int d = 1; d <= kDrawMax; ++d) {
    const int bin = bins.BinOf(sample(d));
    if (bin >= 0) p[static_cast<std::size_t>(bin)] += 1.0;
  }
  for (double& x : p) x /= kDrawMax;
  return p;
}

// Column quantile functions for the two rows around a fractional row: unlike each other, and both
// with the same plateau at column 35 over percentiles 30..50, a point mass of a fifth of the draws.
void FillTwoRows(double* q_lower, double* q_upper) {
  FillQuantiles(q_lower, 5.0, [](int k) { return k <= 30 ? 1.0 : k <= 50 ? 0.0 : 1.8; });
  FillQuantiles(q_upper, 20.0, [](int k) {
    return k <= 30 ? 0.5 : k <= 50 ? 0.0 : 0.9 + 0.02 * (k - 50);
  });
}

TEST(TableDistribution, DrawProbabilitiesAreExactWhereOneStageIsFixed) {
  auto set = testing::NewTableSet();
  // Slot 0: every row draw lands on row 62.3, whose columns blend rows 62 and 63.
  testing::FillRealistic(*set);
  for (int k = 0; k < kQuantileCount; ++k) set->row_quantiles[0][k] = 62.3;
  FillTwoRows(set->column_quantiles[0] + 62 * kQuantileCount,
              set->column_quantiles[0] + 63 * kQuantileCount);
  // Slot 1: every column draw lands on column 71.3; the rows run over 10..110 with a plateau at 50.
  FillQuantiles(set->row_quantiles[1], 10.0, [](int k) {
    return k <= 40 ? 1.0 : k <= 60 ? 0.0 : 1.5;
  });
  for (int i = 0; i < kColumnQuantileCount; ++i) set->column_quantiles[1][i] = 71.3;

  const TableDistribution fixed_row(TableAt(*set, 0)), fixed_column(TableAt(*set, 1));
  auto columns = [&](int d) { return fixed_row.SampleDraws(12345, d); };
  auto rows = [&](int d) { return fixed_column.SampleDraws(d, 12345); };
  const BoxBins stripes = VerticalStripes(), bands = HorizontalBands();
  const RingSectorBins rings9 = Rings(9), rings14 = Rings(14);
  struct Case {
    const char* what;
    const TableDistribution& distribution;
    const CoordinateBins& bins;
    std::function<Coordinates(int)> sample;
  } cases[] = {
      {"one row, vertical stripes", fixed_row, stripes, columns},
      {"one row, 7 rings x 9 sectors", fixed_row, rings9, columns},
      {"one row, 7 rings x 14 sectors", fixed_row, rings14, columns},
      {"one column, horizontal bands", fixed_column, bands, rows},
      {"one column, 7 rings x 9 sectors", fixed_column, rings9, rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> want = EnumeratedProbabilities(c.bins, c.sample);
    const std::vector<double> got = c.distribution.BinProbabilities(c.bins, RowSampling::Draws());
    ASSERT_EQ(got.size(), want.size());
    int occupied = 0;
    double worst = 0.0;
    for (std::size_t b = 0; b < want.size(); ++b) {
      EXPECT_NEAR(got[b], want[b], 1e-10) << "bin " << b;
      worst = std::max(worst, std::fabs(got[b] - want[b]));
      occupied += want[b] > 0.0 ? 1 : 0;
    }
    EXPECT_GE(occupied, 4) << "the fixture must spread over several bins";
    std::printf("[ figures  ] %s: largest difference from the enumeration %.1e\n", c.what, worst);
  }
}

struct TableCase {
  const char* name;
  std::function<void(ScatterTableSet&)> fill;  // fills slot 0
};

const TableCase kGeneralTables[] = {
    {"realistic node 303",
     [](ScatterTableSet& s) {
       testing::FillRealistic(s);
       std::copy_n(s.row_quantiles[TableSlot(303)], kQuantileCount, s.row_quantiles[0]);
       std::copy_n(s.column_quantiles[TableSlot(303)], kColumnQuantileCount, s.column_quantiles[0]);
     }},
    {"rough", [](ScatterTableSet& s) { FillRough(s, 0, 991); }},
};

TEST(TableDistribution, DrawProbabilitiesMatchAMonteCarloOfDrawPairs) {
  constexpr int kPairs = 1000000;
  const RingSectorBins rings = Rings(14);
  const BoxBins boxes{{-1, 20, 40, 55, 63.5, 70, 85, 128}, {-1, 25, 45, 60, 66, 80, 100, 128}};
  const CoordinateBins* bin_sets[] = {&rings, &boxes};
  for (const TableCase& table : kGeneralTables) {
    auto set = testing::NewTableSet();
    table.fill(*set);
    const TableDistribution distribution(TableAt(*set, 0));
    for (const CoordinateBins* bins : bin_sets) {
      SCOPED_TRACE(std::string(table.name) + (bins == &rings ? ", rings" : ", boxes"));
      const std::vector<double> exact = distribution.BinProbabilities(*bins, RowSampling::Draws());
      std::vector<double> counts(exact.size(), 0.0);
      Generator g(20240611);
      auto draw = [&g] {
        int d = g.Draw();
        while (d == 0) d = g.Draw();
        return d;
      };
      for (int i = 0; i < kPairs; ++i) {
        const int row_draw = draw();
        const int bin = bins->BinOf(distribution.SampleDraws(row_draw, draw()));
        if (bin >= 0) counts[static_cast<std::size_t>(bin)] += 1.0;
      }
      double worst = 0.0;
      for (std::size_t b = 0; b < exact.size(); ++b) {
        const double sd = std::sqrt(exact[b] * (1.0 - exact[b]) / kPairs);
        const double observed = counts[b] / kPairs;
        // Five standard deviations, and one pair for a draw exactly on a cut.
        EXPECT_LE(std::fabs(observed - exact[b]), 5.0 * sd + 1.0 / kPairs)
            << "bin " << b << ": exact " << exact[b] << ", observed " << observed;
        if (sd > 0.0) worst = std::max(worst, std::fabs(observed - exact[b]) / sd);
      }
      std::printf("[ figures  ] %s, %s: worst bin %.2f standard deviations from the Monte Carlo\n",
                  table.name, bins == &rings ? "rings" : "boxes", worst);
    }
  }
}

// Sixteen row lines a percentile, each with its continuous column mass, against the draws. Where
// bin edges cross the row lines at an angle (rings and sectors, as the builder measures) the
// midpoint rule across the lines is very accurate and the draws' own granularity (one draw in
// 32767 per stage) dominates: within 10^-4. A horizontal bin edge lies within one line's cell,
// where the rule can put up to half a line's weight (0.01 / 32 of the row's mass) on the wrong
// side: 2 x 10^-4 for boxes.
TEST(TableDistribution, SixteenLinesPerPercentileComeCloseToTheDraws) {
  const RingSectorBins rings = Rings(14);
  const BoxBins boxes{{-1, 20, 40, 55, 63.5, 70, 85, 128}, {-1, 25, 45, 60, 66, 80, 100, 128}};
  struct BinCase {
    const char* name;
    const CoordinateBins& bins;
    double tolerance;
  } bin_cases[] = {{"rings", rings, 1e-4}, {"boxes", boxes, 2e-4}};
  for (const TableCase& table : kGeneralTables) {
    auto set = testing::NewTableSet();
    table.fill(*set);
    const TableDistribution distribution(TableAt(*set, 0));
    for (const BinCase& bins : bin_cases) {
      SCOPED_TRACE(std::string(table.name) + ", " + bins.name);
      const std::vector<double> exact =
          distribution.BinProbabilities(bins.bins, RowSampling::Draws());
      const std::vector<double> lines =
          distribution.BinProbabilities(bins.bins, RowSampling::PerPercentile(16));
      double worst = 0.0, total = 0.0;
      for (std::size_t b = 0; b < exact.size(); ++b) {
        EXPECT_NEAR(lines[b], exact[b], bins.tolerance) << "bin " << b;
        worst = std::max(worst, std::fabs(lines[b] - exact[b]));
        total += lines[b];
      }
      EXPECT_NEAR(total, 1.0, 1e-12) << "every row line's mass lands in a bin";
      std::printf(
          "[ figures  ] %s, %s: 16 lines a percentile differ from the draws by at most %.2e\n",
          table.name, bins.name, worst);
    }
  }
}

// ---- Density ---------------------------------------------------------------------------------

TEST(TableDistribution, PdfIntegratesToOneAndGivesSmallBoxesTheirProbability) {
  auto set = testing::NewTableSet();
  testing::FillRealistic(*set);
  const TableDistribution distribution(TableAt(*set, 0));

  // The midpoint rule on a 0.1-coordinate grid over the whole square. The density is piecewise
  // smooth with jumps of a few percent between percentile steps, so the rule errs by parts in 10^4.
  constexpr int kPoints = 1270;
  constexpr double h = kMaxCoordinate / kPoints;
  double integral = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    for (int j = 0; j < kPoints; ++j) integral += distribution.Pdf({(i + 0.5) * h, (j + 0.5) * h});
  }
  integral *= h * h;
  std::printf("[ figures  ] integral of Pdf over the square: 1 %+.2e\n", integral - 1.0);
  EXPECT_NEAR(integral, 1.0, 1e-3);

  // Boxes of 1 x 1 coordinates in the core and the tails, each across a few pieces of the
  // density: the midpoint sum of Pdf x area over a 100 x 100 grid in the box against the box's
  // probability. Row lines cross a box of 2 percentiles 2048 times (1024 a percentile) or about
  // 650 times (the draws), each with its whole number of column draws.
  const Coordinates corners[] = {
      {63.2, 63.7}, {44.1, 60.3}, {81.6, 70.2}, {55.5, 49.0}, {70.3, 78.1}};
  for (const Coordinates& c : corners) {
    constexpr int kSteps = 100;
    constexpr double step = 1.0 / kSteps;
    double pdf_sum = 0.0;
    for (int i = 0; i < kSteps; ++i) {
      for (int j = 0; j < kSteps; ++j)
        pdf_sum += distribution.Pdf({c.row + (i + 0.5) * step, c.col + (j + 0.5) * step});
    }
    pdf_sum *= step * step;
    const BoxBins box{{c.row, c.row + 1.0}, {c.col, c.col + 1.0}};
    const double lines = distribution.BinProbabilities(box, RowSampling::PerPercentile(1024))[0];
    const double draws = distribution.BinProbabilities(box, RowSampling::Draws())[0];
    std::printf(
        "[ figures  ] box at (%.1f, %.1f): Pdf x area %.4e, 1024 lines %+.2e, draws %+.2e "
        "relative\n",
        c.row, c.col, pdf_sum, lines / pdf_sum - 1.0, draws / pdf_sum - 1.0);
    ASSERT_GT(pdf_sum, 1e-4);
    EXPECT_NEAR(lines / pdf_sum, 1.0, 2e-3) << "box at " << c.row << ", " << c.col;
    EXPECT_NEAR(draws / pdf_sum, 1.0, 1e-2) << "box at " << c.row << ", " << c.col;
  }
}

// A quantile step without width is a point mass: percentiles 40..60 all at one row put a fifth of
// the rows exactly there, and Pdf there is infinite, wherever the plateau lies (not only on the
// last step, percentiles 99..100, where the search for the step holding a value ends).
TEST(TableDistribution, PdfIsInfiniteOnAPointMassWhereverItLies) {
  auto set = testing::NewTableSet();
  testing::FillRealistic(*set);
  const double col = 63.5;  // within every row's columns of slot 0
  struct Case {
    const char* what;
    int first, last;  // the plateau's percentiles
  } cases[] = {{"plateau at percentiles 0..10", 0, 10},
               {"plateau at percentiles 40..60", 40, 60},
               {"plateau at percentiles 90..100", 90, 100}};
  for (const Case& c : cases) {
    double* q = set->row_quantiles[0];
    FillQuantiles(q, 45.0, [&](int k) { return k > c.first && k <= c.last ? 0.0 : 0.4; });
    const TableDistribution distribution(TableAt(*set, 0));
    const double at = q[c.first];
    EXPECT_EQ(distribution.Pdf({at, col}), std::numeric_limits<double>::infinity())
        << c.what << ": row " << at << " holds " << c.last - c.first << "% of the rows";
    // Beside the plateau the density is finite.
    const double beside = c.last < 100 ? at + 0.2 : at - 0.2;
    EXPECT_TRUE(std::isfinite(distribution.Pdf({beside, col}))) << c.what;
    EXPECT_GT(distribution.Pdf({beside, col}), 0.0) << c.what;
  }
}

}  // namespace
}  // namespace tabscatter
