// Round trip: a known density goes in through `tabscatter build --from`, rays come out of the
// library through `tabscatter trace`, and the sampled offsets follow the density.
//
// Each node's density is a smooth bump whose column centre shifts with the row, so the column
// distribution differs from row to row and a mix-up of rows, of the two axes or of nodes shows.
// Traced directions are turned back into grid coordinates in the frame about the incoming ray.
// Kolmogorov-Smirnov statistics compare the row coordinates with the density's row marginal, and
// the column coordinates of the lower and upper half of the rows with the columns the density
// holds there. The seeds are fixed (sequential and the tool's fixed random stream), and a node
// passes at p above 1e-6; the sampled offsets against another node's density must fail at p below
// 1e-12, which shows the statistic can tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "scatter_model/direction_sampling.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"
#include "tools/support/host_library.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

constexpr int kRays = 20000;

double Bump(double x) { return std::fabs(x) < 1.0 ? (1.0 - x * x) * (1.0 - x * x) : 0.0; }

// Density of the node in table slot `slot` at grid point (r, c).
double NodeDensity(int slot, int r, int c) {
  const double row_centre = 45.0 + slot;
  const double col_centre = 75.0 - 0.5 * slot + 0.4 * (r - row_centre);
  return Bump((r - row_centre) / 30.0) * Bump((c - col_centre) / 20.0);
}

// Cumulative distribution on 0..127 of weights given at the whole coordinates, piecewise linear
// as the builder takes it.
std::function<double(double)> PiecewiseLinearCdf(const std::vector<double>& w) {
  std::vector<double> cum(w.size(), 0.0);
  for (std::size_t j = 0; j + 1 < w.size(); ++j) cum[j + 1] = cum[j] + 0.5 * (w[j] + w[j + 1]);
  return [cum](double x) {
    if (x <= 0.0) return 0.0;
    if (x >= kMaxCoordinate) return 1.0;
    const auto j = static_cast<std::size_t>(x);
    return (cum[j] + (cum[j + 1] - cum[j]) * (x - j)) / cum.back();
  };
}

// The Kolmogorov-Smirnov p-value of `samples` against `cdf` (asymptotic distribution with
// Stephens' small-sample correction).
double KsPValue(std::vector<double> samples, const std::function<double(double)>& cdf) {
  std::sort(samples.begin(), samples.end());
  const double n = static_cast<double>(samples.size());
  double d = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double f = cdf(samples[i]);
    d = std::max({d, f - i / n, (i + 1) / n - f});
  }
  const double lambda = (std::sqrt(n) + 0.12 + 0.11 / std::sqrt(n)) * d;
  double p = 0.0;
  for (int k = 1; k <= 100; ++k)
    p += 2.0 * ((k % 2) ? 1.0 : -1.0) * std::exp(-2.0 * k * k * lambda * lambda);
  return std::clamp(p, 0.0, 1.0);
}

struct Coordinates {
  std::vector<double> rows, lower_cols, upper_cols;
};

// The expected distributions of one node: row marginal, and the columns of rows below and from
// `split` (each row weighted by its share of the row marginal).
struct Expected {
  std::function<double(double)> rows, lower_cols, upper_cols;
};

Expected ExpectedOf(int slot, int split) {
  std::vector<double> marginal(GridSize, 0.0), lower(GridSize, 0.0), upper(GridSize, 0.0);
  for (int r = 0; r < GridSize; ++r) {
    for (int c = 0; c < GridSize; ++c) {
      const double w = (c == 0 || c == GridSize - 1) ? 0.5 : 1.0;
      marginal[r] += w * NodeDensity(slot, r, c);
    }
    // Row r carries the half-intervals on both sides of it; the samples are split at `split`.
    for (int c = 0; c < GridSize; ++c) {
      const double share = (r == split || r == split - 1) ? 0.5 : 1.0;
      (r < split ? lower : upper)[c] += share * NodeDensity(slot, r, c);
    }
  }
  return {PiecewiseLinearCdf(marginal), PiecewiseLinearCdf(lower), PiecewiseLinearCdf(upper)};
}

// Traces rays at a direction and returns their grid coordinates in the frame of the direction.
Coordinates TraceCoordinates(const std::string& tables, double theta, double phi, const char* seeds,
                             int split) {
  const std::string csv = ScratchDirectory("round_trip_rays") + "rays.csv";
  const ToolRun run = RunTool({"trace", "--tables", tables, "--theta", std::to_string(theta),
                               "--phi", std::to_string(phi), "--rays", std::to_string(kRays),
                               "--seeds", seeds, "--csv", csv});
  EXPECT_EQ(run.status, 0) << run.err;
  const Direction k = DirectionFromAngles(theta, phi);
  IncidencePlacement placement;
  EXPECT_TRUE(PlaceIncidence(k, placement));
  const ScatterFrame frame = FrameAbout(k);
  Coordinates out;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    Direction d;
    int result = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%d", &d.l, &d.m, &d.n, &result), 4);
    EXPECT_EQ(result, 0);
    const Offset o = DirectionToOffset(frame, d);
    const double row = (o.a / placement.signs.sy + 0.5) * kMaxCoordinate;
    const double col = (0.5 - o.b / placement.signs.sx) * kMaxCoordinate;
    out.rows.push_back(row);
    (row < split ? out.lower_cols : out.upper_cols).push_back(col);
  }
  EXPECT_EQ(out.rows.size(), static_cast<std::size_t>(kRays));
  return out;
}

TEST(RoundTrip, TracedOffsetsFollowTheDensityTheTablesWereBuiltFrom) {
  const std::string scratch = ScratchDirectory("round_trip");
  std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize);
  for (int slot = 0; slot < kTableCount; ++slot) {
    for (int r = 0; r < GridSize; ++r) {
      for (int c = 0; c < GridSize; ++c)
        density[(slot * GridSize + r) * GridSize + c] = NodeDensity(slot, r, c);
    }
  }
  WriteNpy(scratch + "density.npy", density, "(35, 128, 128)");
  const std::string tables = scratch + "tables";
  const ToolRun build = RunTool({"build", "--from", scratch + "density.npy", "--out", tables});
  ASSERT_EQ(build.status, 0) << build.err;

  // Node 101 at normal incidence; node 305 reached from the third quadrant (azimuth 240 folds to
  // 60 with both mirror signs -1); node 407 at azimuth 90.
  struct Case {
    int grid_index;
    double theta, phi;
    const char* seeds;
  };
  const Case cases[] = {
      {101, 0.0, 0.0, "sequential"}, {305, 10.0, 240.0, "random"}, {407, 15.0, 90.0, "sequential"}};
  for (const Case& c : cases) {
    const int slot = TableSlot(c.grid_index);
    const int split = static_cast<int>(45.0 + slot);  // the bump's centre row
    const Coordinates got = TraceCoordinates(tables, c.theta, c.phi, c.seeds, split);
    const Expected want = ExpectedOf(slot, split);
    EXPECT_GT(KsPValue(got.rows, want.rows), 1e-6) << "rows of node " << c.grid_index;
    EXPECT_GT(KsPValue(got.lower_cols, want.lower_cols), 1e-6)
        << "lower columns of node " << c.grid_index;
    EXPECT_GT(KsPValue(got.upper_cols, want.upper_cols), 1e-6)
        << "upper columns of node " << c.grid_index;

    // The same samples against a node 14 slots away (its bump sits 14 rows and 7 columns off).
    const Expected other = ExpectedOf((slot + 14) % kTableCount, split);
    EXPECT_LT(KsPValue(got.rows, other.rows), 1e-12) << "node " << c.grid_index;
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
