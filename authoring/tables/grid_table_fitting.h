// Building a node's sampling table from a scatter density.
//
// The density is known at the whole-number grid coordinates only: f[r][c] for row and column
// coordinates r, c = 0..127. Between two neighbouring coordinates we spread the mean of the two
// end values evenly, so every cumulative distribution is piecewise linear with its knots at the
// whole coordinates. Its inverse, the quantile function, is then piecewise linear as well and can
// be evaluated exactly at each percentile 0..100; percentile 0 is the start of the support and
// percentile 100 its end.
//
// The table follows the sampler's two stages:
//   row marginal      M[r] = sum_c w_c f[r][c]   (trapezoid weights w = 1/2 at the two edges, 1
//                                                 elsewhere: the integral over columns)
//   column conditional f[r][.] / M[r] for each row r.
// RowQuantiles inverts the cumulative distribution of M, ColumnQuantiles[r] that of row r. A row
// with no mass is never the centre of a sample, but the sampler interpolates between the two rows
// around a fractional row coordinate, so such a row takes the column quantiles of the nearest row
// that has mass (the lower one on a tie): the pattern continues smoothly to the edge of the support.
//
// TableScalar is the node's integrated density: the trapezoid integral of f over the offset square,
// whose axes are the coordinates divided by 127 (one coordinate step is 1/127 of a direction
// cosine). A density per unit of offset area so integrates to a total integrated scatter value.
#pragma once

#include <cstdint>

namespace tabscatter::authoring {

// Quantiles at percentiles 0..100 of the distribution whose density at coordinates 0..count-1 is
// `weights` (finite, not negative), under the piecewise-linear cumulative distribution above.
// Writes 101 values in 0..count-1, non-decreasing. Returns false, writing nothing, when every
// weight is 0.
[[nodiscard]] bool QuantilesOfWeights(const double* weights, int count, double* quantiles);

// Why a density cannot make a table.
enum class DensityFault : std::uint8_t {
  kNone,
  kNotFinite,         // a value that is not a number or is infinite
  kNegative,          // a value below 0
  kAllZero,           // no mass anywhere on the grid
  kIntegralTooLarge,  // the integrated density (TableScalar) exceeds the largest double
};

struct DensityReport {
  DensityFault fault = DensityFault::kNone;
  int row = -1;  // the first bad value's coordinates (not for kAllZero)
  int col = -1;
  double value = 0.0;
};

// Checks a node's density (GridSize x GridSize values, row after row) and, if it is usable, writes
// the node's RowQuantiles (101 values), TableScalar and ColumnQuantiles (GridSize x 101 values).
// On a fault nothing is written. The quantiles depend only on the shape of the density, so any
// finite scale works, from denormal values to the largest double, as long as the integral itself
// stays finite.
[[nodiscard]] DensityReport BuildTableFromDensity(const double* density, double* row_quantiles,
                                                  double& table_scalar, double* column_quantiles);

}  // namespace tabscatter::authoring
