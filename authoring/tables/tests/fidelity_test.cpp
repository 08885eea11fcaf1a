// The fidelity measure and what it shows: ring-and-sector bins whose row cuts are complete, the
// source's bin probabilities by two independent quadratures, and sources that the fitted tables
// follow closely where tables built from the density at the whole coordinates do not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/tests/source_fixtures.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "authoring/tables/grid_table_fitting.h"
#include "authoring/tables/node_plans.h"
#include "authoring/tables/set_fitting.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::authoring {
namespace {

constexpr double kCentre = 63.5;

// ---- Ring and sector bins ---------------------------------------------------------------------

// Along a row line the bin may change only at a cut RowCuts reports: a missing cut would put a
// stretch of the line into the wrong bin, silently. The lines are scanned every 0.005 columns and
// every change of bin must have a cut between the two scan points. The rows include the centre
// line (a = 0, where the two horizontal sector edges lie along the line), lines a hair off it,
// and lines touching a ring edge.
// Counts the changes of bin along each row line (scanned every `scan` columns) that fall between
// two scan points with no cut RowCuts reported there.
struct CutCheck {
  int changes = 0, missed = 0;
};
CutCheck CheckCuts(const CoordinateBins& bins, const std::vector<double>& rows, double scan) {
  CutCheck check;
  std::vector<double> cuts;
  for (double row : rows) {
    cuts.clear();
    bins.RowCuts(row, 0.0, kMaxCoordinate, cuts);
    std::sort(cuts.begin(), cuts.end());
    int previous = bins.BinOf({row, 0.0});
    for (int i = 1; i * scan <= kMaxCoordinate; ++i) {
      const double from = (i - 1) * scan, to = i * scan;
      const int bin = bins.BinOf({row, to});
      if (bin != previous) {
        ++check.changes;
        const auto cut = std::lower_bound(cuts.begin(), cuts.end(), from - 1e-9);
        if (cut == cuts.end() || *cut > to + 1e-9) {
          if (++check.missed <= 5)
            ADD_FAILURE() << "row " << row << ": bin " << previous << " -> " << bin
                          << " between columns " << from << " and " << to << " with no cut";
        }
      }
      previous = bin;
    }
  }
  return check;
}

TEST(RingSectorBins, BinChangesAlongARowOnlyAtItsCuts) {
  const std::vector<double> edges = {0.0, 0.013, 0.05, 0.1, 0.2, 0.3, 0.45, 0.6, 1.0};
  std::vector<double> rows;
  for (double row = 0.0; row <= kMaxCoordinate; row += 0.37) rows.push_back(row);
  for (double off : {0.0, 1e-9, -1e-9, 1e-3, -0.25}) rows.push_back(kCentre + off);
  for (double radius : edges) {
    if (radius < 0.5) rows.push_back((radius + 0.5) * kMaxCoordinate);  // tangent to the ring edge
  }
  for (const int sectors : {1, 5, 14}) {
    SCOPED_TRACE(std::to_string(sectors) + " sectors");
    const CutCheck check = CheckCuts(RingSectorBins(edges, sectors), rows, 0.005);
    EXPECT_EQ(check.missed, 0) << "of " << check.changes << " changes";
    EXPECT_GT(check.changes, static_cast<int>(rows.size()));
  }
}

// The same for a Klems file's patches, whose cuts are the roots of the ring edges' and the patch
// edges' quadratics along the row: at normal incidence, off it, in another quadrant's frame and on
// the back side (azimuths turned), including the rows where a ring's edge turns back.
TEST(PatchBins, BinChangesAlongARowOnlyAtItsCuts) {
  const auto front =
      KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(testing::DiffuseMatrix(0.5))),
                         "front.xml", "front", "");
  const auto back = KlemsSource::Parse(
      testing::KlemsXml(testing::SingleBlockFile(testing::DiffuseMatrix(0.5), "Transmission Back")),
      "back.xml", "back", "");
  std::vector<double> rows;
  for (double row = 0.0; row <= kMaxCoordinate; row += 0.73) rows.push_back(row);
  for (double off : {0.0, 1e-9, -1e-9}) rows.push_back(kCentre + off);
  struct Case {
    const KlemsSource* source;
    double theta, phi;
  };
  for (const Case c : {Case{front.get(), 0.0, 0.0}, Case{front.get(), 20.0, 30.0},
                       Case{front.get(), 12.0, 200.0}, Case{back.get(), 15.0, 60.0}}) {
    SCOPED_TRACE(c.source->Side() + " " + std::to_string(c.theta) + "/" + std::to_string(c.phi));
    const CutCheck check =
        CheckCuts(PatchBins(*c.source, DirectionFromAngles(c.theta, c.phi)), rows, 0.01);
    EXPECT_EQ(check.missed, 0) << "of " << check.changes << " changes";
    EXPECT_GT(check.changes, 3 * static_cast<int>(rows.size()));
  }
}

// The same for a tensor tree's cells of its outgoing square, 64 and 32 a side (the tree's depth,
// PatchGridSide), whose cuts are the roots of the continuous square point's distance to a grid
// line between samples along the row: TensorTree4 and TensorTree3, front and back, at and off
// normal incidence and in another quadrant's frame.
TEST(PatchBins, TreeCellChangesAlongARowOnlyAtItsCuts) {
  // A tree refined down its first child alone: its depth is all the bins depend on.
  const auto tree = [](int dimensions, int depth) {
    std::string text = "{0.1}";
    for (int level = 0; level < depth; ++level) {
      std::string node = "{ " + text;
      for (int child = 1; child < (1 << dimensions); ++child) node += " {0.1}";
      text = node + " }";
    }
    return text;
  };
  std::vector<double> rows;
  for (double row = 0.0; row <= kMaxCoordinate; row += 1.37) rows.push_back(row);
  for (double off : {0.0, 1e-9, -1e-9}) rows.push_back(kCentre + off);
  struct Case {
    int dimensions, depth;
    const char* side;
    double theta, phi;
  };
  for (const Case c : {Case{4, 6, "front", 0.0, 0.0}, Case{4, 6, "front", 20.0, 30.0},
                       Case{4, 5, "back", 12.0, 200.0}, Case{3, 6, "front", 15.0, 60.0},
                       Case{3, 5, "back", 40.0, 100.0}}) {
    SCOPED_TRACE("TensorTree" + std::to_string(c.dimensions) + " depth " + std::to_string(c.depth) +
                 " " + c.side + " " + std::to_string(c.theta) + "/" + std::to_string(c.phi));
    const std::string direction =
        std::string(c.side) == "front" ? "Transmission Front" : "Transmission Back";
    const auto source =
        ReadBsdfXml(testing::TreeXml(c.dimensions, direction, tree(c.dimensions, c.depth)),
                    "tree.xml", c.side, "");
    ASSERT_EQ(source->PatchGridSide(), 1 << c.depth);
    const CutCheck check =
        CheckCuts(PatchBins(*source, DirectionFromAngles(c.theta, c.phi)), rows, 0.01);
    EXPECT_EQ(check.missed, 0) << "of " << check.changes << " changes";
    EXPECT_GT(check.changes, 10 * static_cast<int>(rows.size()));
  }
}

// Each ring's and each sector's share of a density that depends on the offset radius alone, by
// the polar quadrature, relative to 1/14, and the largest difference of a bin from the row-line
// integration, an independent quadrature of the same lattice over the same bins.
struct RingShares {
  double worst_ring = 0.0, worst_sector = 0.0, worst_bin = 0.0;
  int worst_ring_index = -1;
};

RingShares MeasureRingShares(FineDensity& fine_density,
                             const std::function<double(double rho)>& density) {
  fine_density.Sample(
      [&](double a, double b) { return density(std::hypot(a, b) * kMaxCoordinate); });
  const RingSectorBins bins(EqualShareRadii(fine_density, kFidelityRings), kFidelitySectors);
  EXPECT_EQ(bins.Rings(), kFidelityRings);
  const std::vector<double> polar = SourceRingSectorProbabilities(fine_density, bins);
  const std::vector<double> lines = SourceBinProbabilities(fine_density, bins);
  RingShares shares;
  for (int i = 0; i < kFidelityRings; ++i) {
    double ring = 0.0, sector = 0.0;
    for (int j = 0; j < kFidelitySectors; ++j) {
      ring += polar[static_cast<std::size_t>(i * kFidelitySectors + j)];
      sector += polar[static_cast<std::size_t>(j * kFidelitySectors + i)];
    }
    if (std::fabs(ring * kFidelityRings - 1.0) > shares.worst_ring) {
      shares.worst_ring = std::fabs(ring * kFidelityRings - 1.0);
      shares.worst_ring_index = i;
    }
    shares.worst_sector = std::max(shares.worst_sector, std::fabs(sector * kFidelitySectors - 1.0));
  }
  for (std::size_t b = 0; b < polar.size(); ++b)
    shares.worst_bin = std::max(shares.worst_bin, std::fabs(lines[b] - polar[b]));
  return shares;
}

// Lobes about the straight-through ray, wide and narrow: equal-share rings each hold 1/14 and
// every sector 1/14, to 2 x 10^-3 of that share; the row lines agree bin by bin to 10^-3 (they err
// where a ring's edge meets them at a tangent, by a few percent of a bin for rings a fraction of a
// coordinate wide). The lobes lie within the square's inscribed circle, so the square's corners
// break no symmetry.
TEST(SourceProbabilities, RotationallySymmetricLobesGiveEqualRingsAndSectors) {
  struct Case {
    const char* what;
    std::function<double(double rho)> density;  // of the radius in coordinates
  } cases[] = {
      {"Gaussian 6 coordinates", [](double rho) { return std::exp(-rho * rho / 72.0); }},
      {"Gaussian 0.3 coordinates", [](double rho) { return std::exp(-rho * rho / 0.18); }},
  };
  auto fine_density = std::make_unique<FineDensity>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RingShares shares = MeasureRingShares(*fine_density, c.density);
    std::printf(
        "[ figures  ] %s: rings within %.1e, sectors within %.1e of their share; row lines within "
        "%.1e a bin\n",
        c.what, shares.worst_ring, shares.worst_sector, shares.worst_bin);
    EXPECT_LT(shares.worst_ring, 2e-3);
    EXPECT_LT(shares.worst_sector, 2e-3);
    EXPECT_LT(shares.worst_bin, 1e-3);
  }
}

// A ring whose mass lies at its outer edge: for an annulus (a ring-shaped pattern, or a lobe pushed
// off the straight-through ray) the innermost equal-share ring is the whole disc inside the
// annulus, with its mass at the outer edge, and the rings of a 1-coordinate annulus are 0.4
// coordinates wide, three pieces of the radial grid. Each still gets its share to 0.5%.
TEST(SourceProbabilities, AnnulusGivesEqualRings) {
  struct Case {
    const char* what;
    std::function<double(double rho)> density;
  } cases[] = {
      {"annulus at 20 coordinates, 3 wide",
       [](double rho) { return std::exp(-(rho - 20.0) * (rho - 20.0) / 18.0); }},
      {"annulus at 30 coordinates, 1 wide",
       [](double rho) { return std::exp(-(rho - 30.0) * (rho - 30.0) / 2.0); }},
  };
  auto fine_density = std::make_unique<FineDensity>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RingShares shares = MeasureRingShares(*fine_density, c.density);
    std::printf(
        "[ figures  ] %s: ring %d off its share by %.1e, sectors within %.1e; row lines within "
        "%.1e a bin\n",
        c.what, shares.worst_ring_index, shares.worst_ring, shares.worst_sector, shares.worst_bin);
    EXPECT_LT(shares.worst_ring, 5e-3) << "ring " << shares.worst_ring_index;
    EXPECT_LT(shares.worst_sector, 2e-3);
  }
}

// ---- Where a node's tables lose ------------------------------------------------------------------

// The report's warning says where a table's difference from the source lies. For a smooth source,
// in the core (the rings holding the first quarter of the mass: 0..3 of 14), in the tails (the
// outer quarter: 10..13) or spread over the pattern; for a patchy source, across its patch edges.
// Each case moves mass between two sectors of the rings it names, the same amount in each ring.
TEST(NodeFidelity, SaysWhereATableLosesAgainstTheSource) {
  const GaussianSource lobe(3.0, 0.9);
  const NodePlan plan = PlanNodes(lobe)[0];
  const Direction k = DirectionFromAngles(plan.theta, plan.phi);
  auto fine_density = std::make_unique<FineDensity>();
  fine_density->Sample(PlannedDensity(lobe, plan, k));
  const NodeFidelity fidelity(lobe, k, *fine_density);
  ASSERT_FALSE(fidelity.Patchy());
  ASSERT_EQ(fidelity.Bins().Count(), kFidelityRings * kFidelitySectors);
  struct Case {
    std::vector<int> rings;  // where the table differs
    FidelityLoss loss;
  } cases[] = {
      {{0}, FidelityLoss::kCore},          {{3}, FidelityLoss::kCore},
      {{1, 2}, FidelityLoss::kCore},       {{4}, FidelityLoss::kSpread},
      {{9}, FidelityLoss::kSpread},        {{10}, FidelityLoss::kTails},
      {{13}, FidelityLoss::kTails},        {{0, 13}, FidelityLoss::kSpread},
      {{0, 5, 13}, FidelityLoss::kSpread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rings));
    std::vector<double> tables = fidelity.SourceShare();
    for (const int ring : c.rings) {
      const std::size_t first = static_cast<std::size_t>(ring * kFidelitySectors);
      tables[first] -= 1e-4;  // a fiftieth of a bin's share
      tables[first + 1] += 1e-4;
    }
    EXPECT_GT(fidelity.Distance(tables), 0.0);
    EXPECT_EQ(fidelity.Loss(tables), c.loss);
  }
  EXPECT_EQ(fidelity.Distance(fidelity.SourceShare()), 0.0);

  const std::unique_ptr<ScatterSource> pane =
      KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(testing::ClearPaneMatrix())),
                         "clear pane", "front", "");
  const NodePlan pane_plan = PlanNodes(*pane)[0];
  fine_density->Sample(PlannedDensity(*pane, pane_plan, k), FineDensityOptionsFor(*pane));
  const NodeFidelity patches(*pane, k, *fine_density);
  ASSERT_TRUE(patches.Patchy());
  EXPECT_EQ(patches.Bins().Count(), pane->PatchCount());
  std::vector<double> tables = patches.SourceShare();
  std::rotate(tables.begin(), tables.begin() + 1, tables.end());
  EXPECT_EQ(patches.Loss(tables), FidelityLoss::kEdges);
}

// ---- Fitted tables against the whole-coordinate builder -----------------------------------------

// The tables' probabilities of the source's own bins at one node, exactly as the library draws.
struct NodeFigures {
  double fitted;    // the table FitTableSet kept
  double reported;  // the fidelity FitTableSet reported for it
  double whole;     // BuildTableFromDensity on the density at the whole coordinates
};

NodeFigures MeasureNode(const ScatterSource& source, const FittedSet& tables, int grid_index) {
  const int slot = TableSlot(grid_index);
  const NodePlan& plan = tables.nodes[static_cast<std::size_t>(slot)].plan;
  const Direction k = DirectionFromAngles(plan.theta, plan.phi);
  const auto density = PlannedDensity(source, plan, k);
  auto fine_density = std::make_unique<FineDensity>();
  fine_density->Sample(density);

  // The bins of the builder's own measure: the patches of a patchy source, else equal-share rings
  // about the straight-through ray crossed with sectors.
  std::unique_ptr<CoordinateBins> bins;
  std::vector<double> source_share;
  if (source.PatchCount() > 0) {
    bins = std::make_unique<PatchBins>(source, k);
    source_share = SourceBinProbabilities(*fine_density, *bins);
  } else {
    auto rings = std::make_unique<RingSectorBins>(EqualShareRadii(*fine_density, kFidelityRings),
                                                  kFidelitySectors);
    source_share = SourceRingSectorProbabilities(*fine_density, *rings);
    bins = std::move(rings);
  }

  auto whole_table = std::make_unique<TableValues>();
  std::vector<double> grid(static_cast<std::size_t>(GridSize) * GridSize);
  for (int r = 0; r < GridSize; ++r) {
    for (int c = 0; c < GridSize; ++c)
      grid[static_cast<std::size_t>(r * GridSize + c)] =
          density(FineDensity::OffsetA(r), FineDensity::OffsetB(c));
  }
  EXPECT_EQ(BuildTableFromDensity(grid.data(), whole_table->row_quantiles,
                                  whole_table->table_scalar, whole_table->column_quantiles)
                .fault,
            DensityFault::kNone);

  const FittedNode& node = tables.nodes[static_cast<std::size_t>(slot)];
  auto fidelity = [&](const ScatterTable& table) {
    return TotalVariation(source_share,
                          TableDistribution(table).BinProbabilities(*bins, RowSampling::Draws()));
  };
  return {fidelity(node.table.View()), node.fidelity, fidelity(whole_table->View())};
}

struct SourceCase {
  const char* name;
  std::function<std::unique_ptr<ScatterSource>()> make;
  double bound;  // the fitted tables' fidelity stays below it at both nodes
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class FittedAgainstWholeCoordinates : public ::testing::TestWithParam<SourceCase> {};

// A Gaussian lobe of 0.5 degrees is 1.1 coordinates wide (sigma): known only at the whole
// coordinates, its core is four points across and the piecewise-linear quantiles between them
// spread it; and since it never quite vanishes, percentiles 0 and 100 sit at the square's edges,
// each end percent spread over 60 coordinates. A clear pane puts each incidence's light into its
// own Klems patch, a density with steps at every patch edge, which the whole coordinates blur over
// a coordinate. Both are fitted at nodes 101 (normal incidence) and 403 (15 degrees, 30 degrees
// azimuth); both tables are measured on the same bins with the library's exact draw probabilities.
// Measured: fitted 0.0016 at both nodes (Gaussian), 0.0011 and 0.0003 (clear pane); from the whole
// coordinates 0.117 at both nodes, 0.045 and 0.0045. The bounds, 0.005 and 0.0025, lie at least
// twice above the fitted figures and below every whole-coordinate one.
TEST_P(FittedAgainstWholeCoordinates, FittedTablesFollowTheSourceWhereWholeCoordinatesDoNot) {
  const SourceCase& c = GetParam();
  const std::unique_ptr<ScatterSource> source = c.make();
  SetFittingOptions options;
  options.threads = 2;
  const FittedSet tables = FitTableSet(*source, options);
  for (const int node : {101, 403}) {
    SCOPED_TRACE("node " + std::to_string(node));
    const NodeFigures f = MeasureNode(*source, tables, node);
    std::printf(
        "[ figures  ] %s, node %d: fitted %.5f (reported %.5f, %s), whole coordinates %.5f (%.1f "
        "times worse)\n",
        c.name, node, f.fitted, f.reported,
        tables.nodes[static_cast<std::size_t>(TableSlot(node))].fit.c_str(), f.whole,
        f.whole / f.fitted);
    EXPECT_LT(f.fitted, c.bound);
    EXPECT_GT(f.whole, c.bound) << "the fixture must defeat the whole-coordinate tables";
    EXPECT_GT(f.whole, 3.0 * f.fitted);
    // The builder's own figure (16 row lines a percentile) is the library's, to the lines' accuracy.
    EXPECT_NEAR(f.reported, f.fitted, 5e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FittedAgainstWholeCoordinates,
    ::testing::Values(SourceCase{"Gaussian 0.5 degrees",
                                 [] { return std::make_unique<GaussianSource>(0.5, 0.9); }, 0.005},
                      SourceCase{"Klems clear pane",
                                 [] {
                                   return std::unique_ptr<ScatterSource>(KlemsSource::Parse(
                                       testing::KlemsXml(
                                           testing::SingleBlockFile(testing::ClearPaneMatrix())),
                                       "clear pane", "front", ""));
                                 },
                                 0.0025}),
    [](const ::testing::TestParamInfo<SourceCase>& info) {
      return std::string(info.index == 0 ? "GaussianHalfDegree" : "KlemsClearPane");
    });

}  // namespace
}  // namespace tabscatter::authoring
