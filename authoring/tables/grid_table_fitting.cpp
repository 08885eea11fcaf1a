#include "authoring/tables/grid_table_fitting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "authoring/tables/table_fitting.h"
#include "scatter_model/checks.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

namespace {

// Trapezoid weight of coordinate i on 0..count-1: half at the two edges.
double TrapezoidWeight(int i, int count) { return (i == 0 || i == count - 1) ? 0.5 : 1.0; }

}  // namespace

bool QuantilesOfWeights(const double* weights, int count, double* quantiles) {
  // cumulative[j]: the mass from coordinate 0 to j; the interval j..j+1 holds the mean of its
  // end values.
  std::array<double, GridSize> cumulative{};
  if (count < 2 || count > GridSize) return false;
  for (int j = 0; j + 1 < count; ++j) {
    cumulative[j + 1] = cumulative[j] + 0.5 * (weights[j] + weights[j + 1]);
  }
  const double total = cumulative[count - 1];
  if (!(total > 0.0)) return false;

  // Percentile 0: the start of the first interval with mass.
  int j = 0;
  while (!(cumulative[j + 1] > 0.0)) ++j;
  quantiles[0] = j;

  // Percentile k: the smallest x whose cumulative mass reaches k% of the total. With j the first
  // interval whose end reaches the target t, cumulative[j] < t <= cumulative[j + 1], so the
  // interval has mass and x lies inside it.
  for (int k = 1; k < kQuantileCount; ++k) {
    const double target = (k == kQuantileCount - 1) ? total : total * (k / 100.0);
    while (j + 2 < count && cumulative[j + 1] < target) ++j;
    const double mass = cumulative[j + 1] - cumulative[j];
    const double x = j + (mass > 0.0 ? (target - cumulative[j]) / mass : 1.0);
    quantiles[k] = std::clamp(x, static_cast<double>(j), static_cast<double>(j + 1));
  }
  // Rounding can never make the function decrease across intervals; keep it so within one too.
  for (int k = 1; k < kQuantileCount; ++k) quantiles[k] = std::max(quantiles[k], quantiles[k - 1]);
  TABSCATTER_DCHECK(QuantilesNeverDecrease(quantiles, kQuantileCount));
  return true;
}

DensityReport BuildTableFromDensity(const double* density, double* row_quantiles,
                                    double& table_scalar, double* column_quantiles) {
  DensityReport report;
  for (int i = 0; i < GridSize * GridSize; ++i) {
    const double v = density[i];
    if (std::isfinite(v) && v >= 0.0) continue;
    report.fault = std::isfinite(v) ? DensityFault::kNegative : DensityFault::kNotFinite;
    report.row = i / GridSize;
    report.col = i % GridSize;
    report.value = v;
    return report;
  }

  // The arithmetic runs on the density scaled by a power of two that brings its largest value into
  // 0.5..1. The scaling is exact and the quantiles do not depend on it, so an ordinary density
  // gives the very same table; but sums of values near the largest double no longer overflow, and
  // values near the smallest (denormal) ones no longer vanish from one sum while they count in
  // another.
  const double largest = *std::max_element(density, density + GridSize * GridSize);
  if (!(largest > 0.0)) {
    report.fault = DensityFault::kAllZero;
    return report;
  }
  int exponent = 0;
  std::frexp(largest, &exponent);
  std::vector<double> scaled(density, density + GridSize * GridSize);
  for (double& v : scaled) v = std::ldexp(v, -exponent);

  // Row marginal: the trapezoid integral of each row over the columns.
  std::array<double, GridSize> marginal{};
  double integral = 0.0;
  for (int r = 0; r < GridSize; ++r) {
    const double* row = scaled.data() + r * GridSize;
    double sum = 0.0;
    for (int c = 0; c < GridSize; ++c) sum += TrapezoidWeight(c, GridSize) * row[c];
    marginal[r] = sum;
    integral += TrapezoidWeight(r, GridSize) * sum;
  }
  const double scalar = std::ldexp(integral / (kMaxCoordinate * kMaxCoordinate), exponent);
  if (!std::isfinite(scalar)) {
    report.fault = DensityFault::kIntegralTooLarge;
    report.value = scalar;
    return report;
  }

  std::array<double, kQuantileCount> rows{};
  if (!QuantilesOfWeights(marginal.data(), GridSize, rows.data())) {
    report.fault = DensityFault::kAllZero;
    return report;
  }

  // Conditionals of the rows with mass; the others are filled from their nearest such row.
  std::array<bool, GridSize> has_mass{};
  std::vector<double> columns(static_cast<std::size_t>(kColumnQuantileCount));
  bool any_row = false;
  for (int r = 0; r < GridSize; ++r) {
    has_mass[r] = QuantilesOfWeights(scaled.data() + r * GridSize, GridSize,
                                     columns.data() + r * kQuantileCount);
    any_row = any_row || has_mass[r];
  }
  // The row holding the largest value always has mass after the scaling; the check keeps the
  // search below bounded whatever the rounding.
  if (!any_row) {
    report.fault = DensityFault::kAllZero;
    return report;
  }
  (void)FillRowsWithoutMass(has_mass, columns.data());  // some row has mass: any_row

  std::copy(rows.begin(), rows.end(), row_quantiles);
  std::copy(columns.begin(), columns.end(), column_quantiles);
  table_scalar = scalar;
  return report;
}

}  // namespace tabscatter::authoring
