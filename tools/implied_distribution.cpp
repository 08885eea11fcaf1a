/*
 * Computes the cell probabilities that a node's quantile tables imply and tests sampled counts
 * against them. Samples enter one CoordinateHistogram through Add, ImpliedHistogram builds another
 * from the tables, and ChiSquareTest compares the two and gets its p-value from
 * ChiSquareUpperTail. Both histograms need the same bin count, since their cells are matched by
 * index alone.
 */
#include "implied_distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "generator.h"

namespace tabscatter::tool {

// The clamp closes the last bin: with 10 bins, coordinate 127 scales to 10 and is put in bin 9.
int CoordinateHistogram::BinOf(double coordinate) const {
  const int bin = static_cast<int>(std::floor(coordinate / kMaxCoordinate * bins));
  return std::clamp(bin, 0, bins - 1);
}

void CoordinateHistogram::Add(double row, double col, double weight) {
  cells[BinOf(row) * bins + BinOf(col)] += weight;
}

double CoordinateHistogram::Total() const { return std::accumulate(cells.begin(), cells.end(), 0.0); }

CoordinateHistogram ImpliedHistogram(const ScatterTable& table, int bins) {
  // Share of the column draws in each percentile step, and the percentile of every draw, computed
  // exactly as the library computes them.
  static const auto kStepShare = [] {
    std::array<double, kQuantileCount> share{};
    for (int d = 1; d <= kDrawMax; ++d) {
      const double s = PercentileOfDraw(d);
      // Draw 327 has percentile 0.998 and counts for step 0; draw 328 has 1.001 and counts for
      // step 1.
      share[static_cast<int>(std::floor(s))] += 1.0 / kDrawMax;  // index 100: the draw at s = 100
    }
    return share;
  }();

  CoordinateHistogram histogram(bins);
  const double width = kMaxCoordinate / bins;
  const double row_share = 1.0 / kDrawMax;
  std::array<double, kQuantileCount> col{};
  for (int d = 1; d <= kDrawMax; ++d) {
    const double row = InterpolateRowQuantiles(table.row_quantiles, PercentileOfDraw(d));
    double* cells = histogram.cells.data() + histogram.BinOf(row) * bins;
    for (int j = 0; j < kQuantileCount; ++j) col[j] = InterpolateColumnQuantiles(table.column_quantiles, row, j);
    for (int j = 0; j + 1 < kQuantileCount; ++j) {
      const double weight = row_share * kStepShare[j];
      const double low = std::min(col[j], col[j + 1]), high = std::max(col[j], col[j + 1]);
      const int first = histogram.BinOf(low), last = histogram.BinOf(high);
      // This also catches low == high, so the division by high - low further down never meets
      // zero.
      if (first == last) {
        cells[first] += weight;
        continue;
      }
      // Even spread over [low, high]: each cell takes its overlap's share.
      for (int b = first; b <= last; ++b) {
        // With 127 bins (width 1), low 0.5 and high 2.5, cells 0, 1 and 2 take 0.25, 0.5 and 0.25
        // of the weight.
        const double from = b == first ? low : b * width;
        const double to = b == last ? high : (b + 1) * width;
        cells[b] += weight * (to - from) / (high - low);
      }
    }
    cells[histogram.BinOf(col[kQuantileCount - 1])] += row_share * kStepShare[kQuantileCount - 1];
  }
  return histogram;
}

namespace {

// Regularised lower incomplete gamma P(a, x) by its power series (for x < a + 1).
double LowerGammaSeries(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < 10000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
  }
  // Combined as logarithms, because x^a and gamma(a) can each overflow for large a.
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Regularised upper incomplete gamma Q(a, x) by its continued fraction (modified Lentz), for
// x >= a + 1.
double UpperGammaFraction(double a, double x) {
  constexpr double kTiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < 10000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    // Both d and c serve as divisors, so kTiny replaces a value too close to zero.
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

}  // namespace

double ChiSquareUpperTail(double x, int dof) {
  if (dof <= 0) return 1.0;
  if (!(x > 0.0)) return 1.0;
  const double a = 0.5 * dof;
  const double half = 0.5 * x;
  // The tail is Q(dof/2, x/2), and each expansion is used where it converges quickly. For x = 4
  // and dof = 2, a is 1 and half is 2, so the fraction is taken and gives exp(-2), about 0.135.
  return half < a + 1.0 ? 1.0 - LowerGammaSeries(a, half) : UpperGammaFraction(a, half);
}

ChiSquareResult ChiSquareTest(const CoordinateHistogram& observed, const CoordinateHistogram& expected) {
  const double n = observed.Total();
  const double total_probability = expected.Total();
  ChiSquareResult result;
  // Cells expected to hold fewer than 5 counts are pooled; a pool that is still that small joins
  // the smallest kept cell.
  std::vector<double> kept_observed, kept_expected;
  double pooled_observed = 0.0, pooled_expected = 0.0;
  for (std::size_t i = 0; i < observed.cells.size(); ++i) {
    const double e = n * expected.cells[i] / total_probability;
    if (e < 5.0) {
      pooled_observed += observed.cells[i];
      pooled_expected += e;
    } else {
      kept_observed.push_back(observed.cells[i]);
      kept_expected.push_back(e);
    }
  }
  if (pooled_expected >= 5.0 || kept_expected.empty()) {
    kept_observed.push_back(pooled_observed);
    // The floor keeps the division below defined when nothing was expected, as with no samples.
    kept_expected.push_back(std::max(pooled_expected, 1e-9));
  } else {
    // Expected counts 20, 6, 3 and 1 pool 3 + 1 = 4, still under 5, so the 6 becomes 10 and two
    // cells remain.
    const auto smallest = std::min_element(kept_expected.begin(), kept_expected.end()) - kept_expected.begin();
    kept_observed[smallest] += pooled_observed;
    kept_expected[smallest] += pooled_expected;
  }
  for (std::size_t i = 0; i < kept_expected.size(); ++i) {
    const double d = kept_observed[i] - kept_expected[i];
    result.statistic += d * d / kept_expected[i];
  }
  const int cells = static_cast<int>(kept_expected.size());
  // One degree is lost because the expected counts are scaled to the observed total; a single cell
  // still reports 1.
  result.degrees_of_freedom = std::max(cells - 1, 1);
  result.p_value = ChiSquareUpperTail(result.statistic, result.degrees_of_freedom);
  return result;
}

}  // namespace tabscatter::tool
