// The distribution a node's quantile tables imply, and the statistics that compare samples with it.
//
// The library maps two draws to coordinates: a row percentile y = 100 d / 32767 gives
// row = RowQuantiles(y), and a column percentile s gives col = ColumnQuantiles(row, s), both by
// linear interpolation, with d running evenly over 1..32767. We take the rows exactly as the
// library does, one for each of the 32767 row draws. Along s the interpolation is linear within
// each percentile step [j, j + 1], so the draws that fall in that step (327 or 328 of them, spread
// evenly) land evenly between the column coordinates at j and j + 1; that step's share of the
// draws is spread over the histogram cells in proportion to their overlap. The one draw at s = 100
// lands on entry 100 itself. A fine midpoint grid of percentiles would misplace whole grid cells at
// every bin edge; this way the probabilities are exact to within one draw's spacing.
#pragma once

#include <vector>

#include "direction_sampling.h"
#include "scatter_model.h"

namespace tabscatter::tool {

// A histogram over the coordinate square 0..127 x 0..127 in bins x bins equal cells; cell
// (i, j) covers rows [i w, (i+1) w) and columns [j w, (j+1) w), w = 127 / bins, the last cell
// of each axis closed at 127.
struct CoordinateHistogram {
  int bins = 0;
  std::vector<double> cells;  // row-bin major

  explicit CoordinateHistogram(int bin_count) : bins(bin_count), cells(bin_count * bin_count, 0.0) {}
  int BinOf(double coordinate) const;
  void Add(double row, double col, double weight = 1.0);
  double Total() const;
};

// The probabilities of `table`'s implied distribution in a histogram of `bins` x `bins` cells.
CoordinateHistogram ImpliedHistogram(const ScatterTable& table, int bins);

struct ChiSquareResult {
  double statistic = 0.0;
  int degrees_of_freedom = 0;
  double p_value = 1.0;
};

// Pearson's chi-square of observed counts against expected probabilities (same layout). Cells
// whose expected count is below 5 are pooled into one cell, as the chi-square approximation needs.
ChiSquareResult ChiSquareTest(const CoordinateHistogram& observed, const CoordinateHistogram& expected);

// Upper tail of the chi-square distribution: P(X >= x) for `dof` degrees of freedom.
double ChiSquareUpperTail(double x, int dof);

}  // namespace tabscatter::tool
