#include "scatter_model/table_distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scatter_model/checks.h"
#include "scatter_model/generator.h"

namespace tabscatter {

namespace {

// The smallest percentile at which the non-decreasing piecewise-linear function with knots
// q[0..100] reaches `value`; nothing outside q[0]..q[100].
std::optional<double> InvertKnots(const double* q, double value) {
  // The search below finds the first knot at or above the value; with knots out of order that is
  // not the inverse of anything.
  TABSCATTER_DCHECK(std::is_sorted(q, q + kQuantileCount));
  if (!(value >= q[0] && value <= q[kQuantileCount - 1])) return std::nullopt;
  if (value == q[0]) return 0.0;
  int k = 0;
  while (q[k + 1] < value) ++k;  // q[k] < value <= q[k + 1]
  return k + (value - q[k]) / (q[k + 1] - q[k]);
}

// The density of that function's inverse at `value` per percentile, 1 / (100 dq/dy): 0 outside
// q[0]..q[100], infinite on a step without width.
double KnotDensity(const double* q, double value) {
  TABSCATTER_DCHECK(std::is_sorted(q, q + kQuantileCount));
  if (!(value >= q[0] && value <= q[kQuantileCount - 1])) return 0.0;
  // A step without width at the value is a point mass there, wherever it lies.
  for (int k = 0; k + 1 < kQuantileCount; ++k) {
    if (q[k] == value && q[k + 1] == value) return std::numeric_limits<double>::infinity();
  }
  for (int k = 0; k + 1 < kQuantileCount; ++k) {
    const bool last = k + 2 == kQuantileCount;
    if (value >= q[k] && (value < q[k + 1] || (last && value <= q[k + 1])))
      return 0.01 / (q[k + 1] - q[k]);
  }
  return 0.0;
}

// The first draw of every column step: step j (0..100) holds the draws d whose percentile
// 100 d / 32767 lies in [j, j + 1); step 100 holds the one draw at exactly 100.
const std::array<int, kQuantileCount + 1>& FirstDrawOfStep() {
  static const std::array<int, kQuantileCount + 1> first = [] {
    std::array<int, kQuantileCount + 1> f{};
    int d = 1;
    for (int j = 0; j <= kQuantileCount - 1; ++j) {
      f[j] = d;
      while (d <= kDrawMax && PercentileOfDraw(d) < j + 1) ++d;
    }
    f[kQuantileCount] = kDrawMax + 1;
    return f;
  }();
  return first;
}

}  // namespace

std::optional<Percentiles> TableDistribution::Invert(const Coordinates& c) const {
  const std::optional<double> y = InvertKnots(table_.row_quantiles, c.row);
  if (!y) return std::nullopt;
  double columns[kQuantileCount];
  ColumnsAlongRow(c.row, columns);
  const std::optional<double> s = InvertKnots(columns, c.col);
  if (!s) return std::nullopt;
  return Percentiles{*y, *s};
}

double TableDistribution::Pdf(const Coordinates& c) const {
  const double row_density = KnotDensity(table_.row_quantiles, c.row);
  if (row_density == 0.0) return 0.0;
  double columns[kQuantileCount];
  ColumnsAlongRow(c.row, columns);
  const double column_density = KnotDensity(columns, c.col);
  if (column_density == 0.0) return 0.0;
  return row_density * column_density;
}

void TableDistribution::ColumnsAlongRow(double row, double (&columns)[kQuantileCount]) const {
  // InterpolateColumnQuantiles at every whole percentile, with the row's weights worked out once:
  // at a whole percentile each row term is weight x entry, and the two terms are added in the
  // same order, so every value is the library's bit for bit.
  const double row_lower = std::floor(row), row_upper = std::ceil(row);
  const bool lower_in = row_lower >= 0.0 && row_lower <= kMaxCoordinate;
  const bool upper_in = row_upper >= 0.0 && row_upper <= kMaxCoordinate;
  const double* q0 =
      lower_in ? table_.column_quantiles + static_cast<int>(row_lower) * kQuantileCount : nullptr;
  const double* q1 =
      upper_in ? table_.column_quantiles + static_cast<int>(row_upper) * kQuantileCount : nullptr;
  if (row_lower == row_upper) {
    for (int k = 0; k < kQuantileCount; ++k) columns[k] = q0 != nullptr ? 1.0 * q0[k] : 0.0;
    return;
  }
  const double w0 = row_upper - row, w1 = row - row_lower;
  for (int k = 0; k < kQuantileCount; ++k) {
    columns[k] = (q0 != nullptr ? w0 * q0[k] : 0.0) + (q1 != nullptr ? w1 * q1[k] : 0.0);
  }
}

std::vector<double> TableDistribution::BinProbabilities(const CoordinateBins& bins,
                                                        RowSampling sampling) const {
  std::vector<double> probability(static_cast<std::size_t>(bins.Count()), 0.0);
  std::vector<double> cuts;
  std::vector<int> piece_bin;
  double columns[kQuantileCount];
  const bool draws = sampling.lines_per_percentile <= 0;
  const auto& first_draw = FirstDrawOfStep();

  // One row line of weight `row_weight`: cut the line where the bins change, name the bin of
  // every piece between cuts, and share each column step's mass among the pieces it covers.
  auto add_row = [&](double row, double row_weight) {
    ColumnsAlongRow(row, columns);
    const double low = columns[0], high = columns[kQuantileCount - 1];
    cuts.clear();
    if (high > low) bins.RowCuts(row, low, high, cuts);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Piece i runs from cut i - 1 (or low) to cut i (or high).
    piece_bin.resize(cuts.size() + 1);
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      const double from = i == 0 ? low : cuts[i - 1];
      const double to = i == cuts.size() ? high : cuts[i];
      piece_bin[i] = bins.BinOf({row, 0.5 * (from + to)});
    }
    auto piece_of = [&](double col) {
      return static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), col) -
                                      cuts.begin());
    };
    auto add = [&](std::size_t piece, double mass) {
      const int bin = piece_bin[piece];
      if (bin >= 0) probability[static_cast<std::size_t>(bin)] += mass;
    };

    for (int j = 0; j < kQuantileCount; ++j) {
      const double from = columns[j];
      const double to = j + 1 < kQuantileCount ? columns[j + 1] : columns[j];
      if (draws) {
        // The column draws of step j, counted: draw d lies at percentile s_d = 100 d / 32767, at
        // column from + (s_d - j) (to - from).
        const int first = first_draw[j], count = first_draw[j + 1] - first;
        if (count == 0) continue;
        if (!(to > from)) {
          add(piece_of(from), row_weight * count / kDrawMax);
          continue;
        }
        std::size_t piece = piece_of(from);
        int taken = 0;
        while (piece < cuts.size() && cuts[piece] < to) {
          // Draws below the cut: s_d < j + (cut - from) / (to - from).
          const double s = j + (cuts[piece] - from) / (to - from);
          const int below =
              std::clamp(static_cast<int>(std::ceil(s * (kDrawMax / 100.0))) - first, taken, count);
          add(piece, row_weight * (below - taken) / kDrawMax);
          taken = below;
          ++piece;
        }
        add(piece, row_weight * (count - taken) / kDrawMax);
      } else {
        if (j + 1 == kQuantileCount) continue;  // the single draw at s = 100 has no mass here
        const double mass = row_weight * 0.01;
        if (!(to > from)) {
          add(piece_of(from), mass);
          continue;
        }
        std::size_t piece = piece_of(from);
        double at = from;
        while (piece < cuts.size() && cuts[piece] < to) {
          add(piece, mass * (cuts[piece] - at) / (to - from));
          at = cuts[piece];
          ++piece;
        }
        add(piece, mass * (to - at) / (to - from));
      }
    }
  };

  if (draws) {
    for (int d = 1; d <= kDrawMax; ++d) {
      add_row(InterpolateRowQuantiles(table_.row_quantiles, PercentileOfDraw(d)), 1.0 / kDrawMax);
    }
  } else {
    const int n = sampling.lines_per_percentile;
    for (int k = 0; k + 1 < kQuantileCount; ++k) {
      for (int i = 0; i < n; ++i) {
        add_row(InterpolateRowQuantiles(table_.row_quantiles, k + (i + 0.5) / n), 0.01 / n);
      }
    }
  }
  return probability;
}

void ScanRowCuts(const CoordinateBins& bins, double row, double col_low, double col_high,
                 double step, double tolerance, std::vector<double>& cuts) {
  if (!(col_high > col_low)) return;
  const int pieces = std::max(1, static_cast<int>(std::ceil((col_high - col_low) / step)));
  double previous_col = col_low;
  int previous_bin = bins.BinOf({row, col_low});
  for (int i = 1; i <= pieces; ++i) {
    const double col = i == pieces ? col_high : col_low + (col_high - col_low) * i / pieces;
    const int bin = bins.BinOf({row, col});
    if (bin != previous_bin) {
      double lo = previous_col, hi = col;
      while (hi - lo > tolerance) {
        const double mid = 0.5 * (lo + hi);
        (bins.BinOf({row, mid}) == previous_bin ? lo : hi) = mid;
      }
      cuts.push_back(0.5 * (lo + hi));
    }
    previous_col = col;
    previous_bin = bin;
  }
}

}  // namespace tabscatter
