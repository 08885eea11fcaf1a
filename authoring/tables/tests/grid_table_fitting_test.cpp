// The table builder's quantile functions and its density checks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "authoring/tables/grid_table_fitting.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {
namespace {

TEST(QuantilesOfWeights, InvertsThePiecewiseLinearCumulativeDistribution) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    std::vector<std::pair<int, double>> expected;  // (percentile, quantile)
  };
  const std::vector<Case> cases = {
      // Even weights: the edges carry half an interval's mass on one side only, so the
      // distribution is uniform on 0..4.
      {"even", {1, 1, 1, 1, 1}, {{0, 0.0}, {25, 1.0}, {50, 2.0}, {100, 4.0}}},
      // One point: its mass spreads over the unit interval on each side.
      {"one point", {0, 0, 3, 0, 0}, {{0, 1.0}, {25, 1.5}, {50, 2.0}, {100, 3.0}}},
      // Mass only at the right: percentile 0 is where the support starts, not coordinate 0.
      {"right edge", {0, 0, 0, 2, 2}, {{0, 2.0}, {20, 2.6}, {100, 4.0}}},
      // A gap with no mass: the quantile jumps across it.
      {"gap", {1, 0, 0, 0, 1}, {{0, 0.0}, {49, 0.98}, {51, 3.02}, {100, 4.0}}},
  };
  for (const Case& c : cases) {
    std::vector<double> q(kQuantileCount, -1.0);
    ASSERT_TRUE(QuantilesOfWeights(c.weights.data(), static_cast<int>(c.weights.size()), q.data()))
        << c.name;
    for (const auto& [k, value] : c.expected)
      EXPECT_NEAR(q[k], value, 1e-12) << c.name << " percentile " << k;
    for (int k = 1; k < kQuantileCount; ++k)
      EXPECT_GE(q[k], q[k - 1]) << c.name << " percentile " << k;
  }
  const std::vector<double> zero(5, 0.0);
  std::vector<double> untouched(kQuantileCount, -1.0);
  EXPECT_FALSE(QuantilesOfWeights(zero.data(), 5, untouched.data()));
  EXPECT_EQ(untouched[0], -1.0);
}

TEST(BuildTableFromDensity, WritesValidTablesAndTheIntegratedDensity) {
  // A constant density c over the whole offset square (side 1) integrates to c; its quantiles
  // are evenly spaced, so percentile k sits at coordinate 1.27 k in every row.
  std::vector<double> density(GridSize * GridSize, 2.5);
  std::vector<double> rows(kQuantileCount), columns(kColumnQuantileCount);
  double scalar = 0.0;
  ASSERT_EQ(BuildTableFromDensity(density.data(), rows.data(), scalar, columns.data()).fault,
            DensityFault::kNone);
  EXPECT_NEAR(scalar, 2.5, 1e-12);
  for (int k = 0; k < kQuantileCount; ++k) {
    EXPECT_NEAR(rows[k], 1.27 * k, 1e-9);
    EXPECT_NEAR(columns[77 * kQuantileCount + k], 1.27 * k, 1e-9);
  }

  // Mass in rows 40..50 only: the empty rows borrow the nearest row's column quantiles, so every
  // entry stays a valid coordinate and the rows next to the support match its edge rows.
  std::fill(density.begin(), density.end(), 0.0);
  for (int r = 40; r <= 50; ++r) {
    for (int c = 0; c < GridSize; ++c)
      density[r * GridSize + c] = (c >= 10 + r && c <= 30 + r) ? 1.0 : 0.0;
  }
  ASSERT_EQ(BuildTableFromDensity(density.data(), rows.data(), scalar, columns.data()).fault,
            DensityFault::kNone);
  EXPECT_NEAR(rows[0], 39.0, 1e-12);
  EXPECT_NEAR(rows[100], 51.0, 1e-12);
  for (double v : columns) ASSERT_TRUE(IsValidCoordinate(v));
  for (int k = 0; k < kQuantileCount; ++k) {
    EXPECT_EQ(columns[0 * kQuantileCount + k], columns[40 * kQuantileCount + k]);
    EXPECT_EQ(columns[127 * kQuantileCount + k], columns[50 * kQuantileCount + k]);
  }
  EXPECT_NEAR(columns[45 * kQuantileCount + 0], 54.0, 1e-12);  // support of row 45: 55..75
  EXPECT_NEAR(columns[45 * kQuantileCount + 100], 76.0, 1e-12);
}

TEST(BuildTableFromDensity, ReportsTheFirstBadValueAndWritesNothing) {
  struct Case {
    double value;
    DensityFault fault;
  };
  const Case cases[] = {{-0.5, DensityFault::kNegative},
                        {std::numeric_limits<double>::quiet_NaN(), DensityFault::kNotFinite},
                        {std::numeric_limits<double>::infinity(), DensityFault::kNotFinite}};
  for (const Case& c : cases) {
    std::vector<double> density(GridSize * GridSize, 1.0);
    density[12 * GridSize + 34] = c.value;
    density[90 * GridSize + 1] = -7.0;  // a later fault is not the one reported
    std::vector<double> rows(kQuantileCount, -1.0), columns(kColumnQuantileCount, -1.0);
    double scalar = -1.0;
    const DensityReport report =
        BuildTableFromDensity(density.data(), rows.data(), scalar, columns.data());
    EXPECT_EQ(report.fault, c.fault);
    EXPECT_EQ(report.row, 12);
    EXPECT_EQ(report.col, 34);
    EXPECT_EQ(rows[0], -1.0);
    EXPECT_EQ(scalar, -1.0);
  }
  std::vector<double> zero(GridSize * GridSize, 0.0), rows(kQuantileCount),
      columns(kColumnQuantileCount);
  double scalar = 0.0;
  EXPECT_EQ(BuildTableFromDensity(zero.data(), rows.data(), scalar, columns.data()).fault,
            DensityFault::kAllZero);
}

TEST(BuildTableFromDensity, AnyFiniteScaleGivesTheSameQuantiles) {
  // The same shape at scale 1, near the largest double and down in the denormals: identical
  // quantiles (the smallest value, 0.5, becomes the smallest denormal), and TableScalar scaled with
  // it (0 where it falls below the smallest double).
  std::vector<double> shape(GridSize * GridSize, 0.0);
  shape[60 * GridSize + 0] = shape[60 * GridSize + 1] =
      1.0;  // two neighbours at the edge of row 60
  shape[61 * GridSize + 1] = 0.5;
  std::vector<double> rows1(kQuantileCount), columns1(kColumnQuantileCount);
  double scalar1 = 0.0;
  ASSERT_EQ(BuildTableFromDensity(shape.data(), rows1.data(), scalar1, columns1.data()).fault,
            DensityFault::kNone);
  for (const double scale : {std::ldexp(1.0, 1000), std::ldexp(1.0, -1073)}) {
    std::vector<double> density(shape);
    for (double& v : density) v *= scale;
    std::vector<double> rows(kQuantileCount), columns(kColumnQuantileCount);
    double scalar = -1.0;
    ASSERT_EQ(BuildTableFromDensity(density.data(), rows.data(), scalar, columns.data()).fault,
              DensityFault::kNone)
        << scale;
    EXPECT_EQ(rows, rows1) << scale;
    EXPECT_EQ(columns, columns1) << scale;
    EXPECT_TRUE(std::isfinite(scalar));
    if (scale > 1.0) {
      EXPECT_EQ(scalar, std::ldexp(scalar1, 1000));
    }
  }
  // The largest double everywhere integrates to about itself: finite or refused, never infinite.
  std::vector<double> most(GridSize * GridSize, std::numeric_limits<double>::max());
  std::vector<double> rows(kQuantileCount), columns(kColumnQuantileCount);
  double scalar = 0.0;
  const DensityFault fault =
      BuildTableFromDensity(most.data(), rows.data(), scalar, columns.data()).fault;
  EXPECT_TRUE(fault == DensityFault::kIntegralTooLarge ||
              (fault == DensityFault::kNone && std::isfinite(scalar)));
}

}  // namespace
}  // namespace tabscatter::authoring
