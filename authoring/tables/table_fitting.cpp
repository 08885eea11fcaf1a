#include "authoring/tables/table_fitting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "scatter_model/checks.h"

namespace tabscatter::authoring {

namespace {

// A density given at points spaced `step` apart, linear between them: its cumulative
// distribution, piecewise quadratic, and the inverse of that.
class LinearProfile {
 public:
  LinearProfile(const double* density, int count, double step)
      : f_(density), n_(count), h_(step), cumulative_(static_cast<std::size_t>(count), 0.0) {
    for (int i = 0; i + 1 < n_; ++i)
      cumulative_[i + 1] = cumulative_[i] + 0.5 * h_ * (f_[i] + f_[i + 1]);
  }

  double Total() const { return cumulative_.back(); }

  // The mass below x.
  double Cdf(double x) const {
    if (x <= 0.0) return 0.0;
    const int i = std::min(static_cast<int>(x / h_), n_ - 2);
    const double t = std::min(x / h_ - i, 1.0);
    return cumulative_[i] + h_ * t * (f_[i] + 0.5 * (f_[i + 1] - f_[i]) * t);
  }

  // The smallest x whose mass below reaches `target` (0 < target <= Total()), searching upward
  // from interval `hint` (a lower bound that the caller keeps).
  double Quantile(double target, int& hint) const {
    int i = hint;
    while (i + 2 < n_ && cumulative_[i + 1] < target) ++i;
    hint = i;
    // Within interval i: h (f0 t + d t^2 / 2) = target - C[i], solved in the form that does not
    // cancel when d is small.
    const double c = std::max(0.0, (target - cumulative_[i]) / h_);
    const double f0 = f_[i], d = f_[i + 1] - f_[i];
    const double root = std::sqrt(std::max(0.0, f0 * f0 + 2.0 * d * c));
    const double denominator = f0 + root;
    const double t = denominator > 0.0 ? 2.0 * c / denominator : 1.0;
    return (i + std::clamp(t, 0.0, 1.0)) * h_;
  }

  // The first and last point bounding an interval with mass.
  double SupportStart() const {
    int i = 0;
    while (i + 2 < n_ && !(f_[i] + f_[i + 1] > 0.0)) ++i;
    return i * h_;
  }
  double SupportEnd() const {
    int i = n_ - 2;
    while (i > 0 && !(f_[i] + f_[i + 1] > 0.0)) --i;
    return (i + 1) * h_;
  }

 private:
  const double* f_;
  int n_;
  double h_;
  std::vector<double> cumulative_;
};

// Where the evenly spread end percent over [edge, inner] (edge at the support's end, inner the
// neighbouring percentile) differs least, in L1, from the source's mass there. The span is cut
// into 64 equal parts (32 cost a fast-decaying tail a tenth of its fidelity); a candidate edge at
// part boundary b spreads the percent evenly over the parts from b to the inner end, and its
// distance is the mass of the parts it leaves out plus the summed |source - even| over the parts
// it covers. The distance falls and then rises as b moves inward, so every fourth boundary and then
// the ones around the best of them find its smallest.
double FittedEnd(const LinearProfile& profile, double edge, double inner) {
  constexpr int kParts = 64;
  if (!(std::fabs(inner - edge) > 0.0)) return edge;
  std::array<double, kParts> mass{};
  std::array<double, kParts + 1> left_out{};  // the mass of the parts before each boundary
  double previous = profile.Cdf(edge);
  const double direction = inner > edge ? 1.0 : -1.0;
  for (int k = 0; k < kParts; ++k) {
    // Part k runs from edge + k w to edge + (k + 1) w, w signed toward the inner end.
    const double x = edge + (inner - edge) * (k + 1) / kParts;
    const double now = profile.Cdf(x);
    mass[k] = direction * (now - previous);
    left_out[k + 1] = left_out[k] + mass[k];
    previous = now;
  }
  const double tail = left_out[kParts];
  auto distance = [&](int b) {
    const double even = tail / (kParts - b);
    double d = left_out[b];
    for (int k = b; k < kParts; ++k) d += std::fabs(mass[k] - even);
    return d;
  };
  // Every fourth boundary first, then the boundaries around the best of them.
  int best = 0;
  double best_distance = distance(0);
  for (int b = 4; b < kParts; b += 4) {
    const double d = distance(b);
    if (d < best_distance) {
      best_distance = d;
      best = b;
    }
  }
  const int around = best;
  for (int b = std::max(0, around - 3); b <= std::min(kParts - 1, around + 3); ++b) {
    const double d = distance(b);
    if (d < best_distance) {
      best_distance = d;
      best = b;
    }
  }
  return edge + (inner - edge) * best / kParts;
}

// The points where the density steps (QuantilesOfProfile), each at its lattice interval's middle.
std::vector<double> StepsOf(const double* f, int n, double h) {
  constexpr double kStepRatio = 4.0, kFlatRatio = 1.25;
  auto ratio = [&](int i) {
    const double lo = std::min(f[i], f[i + 1]), hi = std::max(f[i], f[i + 1]);
    return lo > 0.0 ? hi / lo : (hi > 0.0 ? std::numeric_limits<double>::infinity() : 1.0);
  };
  std::vector<double> steps;
  for (int i = 1; i + 2 < n; ++i) {
    if (ratio(i) > kStepRatio && ratio(i - 1) < kFlatRatio && ratio(i + 1) < kFlatRatio)
      steps.push_back((i + 0.5) * h);
  }
  return steps;
}

// Percentiles 1..99 with a knot on every step (QuantilesOfProfile); percentiles 0 and 100 stay
// at `start` and `end`. A segment that would get no percentile joins the neighbour with the
// smaller share. False when every step went that way.
[[nodiscard]] bool SegmentedQuantiles(const LinearProfile& profile,
                                      const std::vector<double>& steps, double start, double end,
                                      double* quantiles) {
  std::vector<double> bounds{start};
  for (double x : steps) {
    if (x > bounds.back() && x < end) bounds.push_back(x);
  }
  bounds.push_back(end);
  const double total = profile.Total();
  while (true) {
    const std::size_t segments = bounds.size() - 1;
    std::vector<double> share(segments);
    std::vector<int> count(segments);
    std::vector<std::pair<double, std::size_t>> remainder;
    int allocated = 0;
    for (std::size_t j = 0; j < segments; ++j) {
      share[j] = 100.0 * (profile.Cdf(bounds[j + 1]) - profile.Cdf(bounds[j])) / total;
      count[j] = static_cast<int>(std::floor(share[j]));
      allocated += count[j];
      remainder.emplace_back(share[j] - count[j], j);
    }
    std::sort(remainder.begin(), remainder.end(), std::greater<>());
    for (int extra = 0; allocated < 100 && extra < static_cast<int>(remainder.size());
         ++extra, ++allocated) {
      ++count[remainder[static_cast<std::size_t>(extra)].second];
    }
    // Merge the first empty segment into a neighbour across its boundary with the smaller jump.
    std::size_t empty = segments;
    for (std::size_t j = 0; j < segments && empty == segments; ++j) {
      if (count[j] == 0) empty = j;
    }
    if (empty < segments) {
      if (segments == 1) return false;
      const std::size_t drop =
          empty == 0
              ? 1
              : (empty + 1 == segments ? empty
                                       : (share[empty - 1] < share[empty + 1] ? empty : empty + 1));
      bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(drop));
      continue;
    }
    int k = 0;
    int hint = 0;
    for (std::size_t j = 0; j < segments; ++j) {
      const double below = profile.Cdf(bounds[j]);
      const double mass = profile.Cdf(bounds[j + 1]) - below;
      quantiles[k] = bounds[j];
      for (int part = 1; part < count[j]; ++part) {
        quantiles[k + part] = profile.Quantile(below + mass * part / count[j], hint);
      }
      k += count[j];
    }
    quantiles[100] = end;
    return true;
  }
}

}  // namespace

const char* ColumnProfileName(ColumnProfile profile) {
  switch (profile) {
    case ColumnProfile::kLine:
      return "line";
    case ColumnProfile::kHat:
      return "hat";
    case ColumnProfile::kBlend:
      return "blend";
  }
  return "unknown";
}

namespace {

// ColumnProfile::kBlend: every lattice row's own quantiles, then for each percentile the
// tridiagonal least-squares system (Thomas algorithm: the matrix is symmetric positive definite,
// so no pivoting is needed).
[[nodiscard]] bool FitBlendedColumns(const FineDensity& density, const TableFitOptions& options,
                                     double* column_quantiles) {
  constexpr int kSide = FineDensity::kSide;
  constexpr int kPer = FineDensity::kPerCoordinate;
  std::vector<double> diagonal(GridSize, 0.0), upper(GridSize, 0.0);
  std::vector<double> rhs(static_cast<std::size_t>(GridSize) * kQuantileCount, 0.0);
  std::vector<double> line(kSide);
  double quantiles[kQuantileCount];
  double total_weight = 0.0;
  // The envelope of the lines' quantiles that each row's blend reaches, r - 1 .. r + 1.
  std::vector<double> lowest(rhs.size(), kMaxCoordinate), highest(rhs.size(), 0.0);
  // Every other lattice row, 1/8 of a row apart, each weighted for the two it stands for: the
  // rows' quantiles change smoothly at that scale, and each line's quantiles cost a pass over it.
  for (int i = 0; i < kSide; i += 2) {
    const double weight =
        density.RowMass(i) * (i == 0 || i == kSide - 1 ? 0.5 : 1.0) * 2.0 * FineDensity::kStep;
    if (!(weight > 0.0)) continue;
    const float* values = density.Row(i);
    std::copy(values, values + kSide, line.begin());
    if (!QuantilesOfProfile(line.data(), kSide, FineDensity::kStep, options.fit_tails,
                            options.knots_on_steps, quantiles)) {
      continue;
    }
    // The whole rows within one of this line: ceil(i / 16) - 1 .. floor(i / 16) + 1.
    const int first_row = std::max(0, (i + kPer - 1) / kPer - 1),
              last_row = std::min(GridSize - 1, i / kPer + 1);
    for (int r = first_row; r <= last_row; ++r) {
      for (int k = 0; k < kQuantileCount; ++k) {
        const std::size_t at = static_cast<std::size_t>(r) * kQuantileCount + k;
        lowest[at] = std::min(lowest[at], quantiles[k]);
        highest[at] = std::max(highest[at], quantiles[k]);
      }
    }
    total_weight += weight;
    const int r = std::min(i / kPer, GridSize - 2);
    const double t = static_cast<double>(i - r * kPer) / kPer;  // 0..1
    diagonal[r] += weight * (1 - t) * (1 - t);
    diagonal[r + 1] += weight * t * t;
    upper[r] += weight * t * (1 - t);
    for (int k = 0; k < kQuantileCount; ++k) {
      rhs[r * kQuantileCount + k] += weight * (1 - t) * quantiles[k];
      rhs[(r + 1) * kQuantileCount + k] += weight * t * quantiles[k];
    }
  }
  if (!(total_weight > 0.0)) return false;
  // The smoothness term lambda sum (x_r - x_{r+1})^2, far below any row with mass.
  const double lambda = 1e-9 * total_weight;
  for (int r = 0; r + 1 < GridSize; ++r) {
    diagonal[r] += lambda;
    diagonal[r + 1] += lambda;
    upper[r] -= lambda;
  }
  // Forward elimination, the same for every percentile, then back substitution for each.
  std::vector<double> factor(GridSize, 0.0), pivot(GridSize, 0.0);
  pivot[0] = diagonal[0];
  for (int r = 1; r < GridSize; ++r) {
    factor[r] = upper[r - 1] / pivot[r - 1];
    pivot[r] = diagonal[r] - factor[r] * upper[r - 1];
  }
  for (int k = 0; k < kQuantileCount; ++k) {
    double x[GridSize];
    double y[GridSize];
    y[0] = rhs[k];
    for (int r = 1; r < GridSize; ++r) y[r] = rhs[r * kQuantileCount + k] - factor[r] * y[r - 1];
    x[GridSize - 1] = y[GridSize - 1] / pivot[GridSize - 1];
    for (int r = GridSize - 2; r >= 0; --r) x[r] = (y[r] - upper[r] * x[r + 1]) / pivot[r];
    for (int r = 0; r < GridSize; ++r) column_quantiles[r * kQuantileCount + k] = x[r];
  }
  // The least-squares quantiles need not be monotonic in the percentile, nor stay among the rows
  // they serve: where the conditional changes abruptly between rows (a narrow core over a wide
  // base), the fit would push a row far beyond every line it blends into to bend the blend next to
  // the core, and leave the rows beyond to that extreme. Each row is held within the envelope of
  // the lines it serves, r - 1 .. r + 1 (a row no line serves, within the square).
  for (int r = 0; r < GridSize; ++r) {
    double* q = column_quantiles + r * kQuantileCount;
    for (int k = 0; k < kQuantileCount; ++k) {
      const std::size_t at = static_cast<std::size_t>(r) * kQuantileCount + k;
      const bool served = lowest[at] <= highest[at];
      q[k] = std::clamp(q[k], served ? lowest[at] : 0.0, served ? highest[at] : kMaxCoordinate);
      if (k > 0) q[k] = std::max(q[k], q[k - 1]);
    }
  }
  return true;
}

}  // namespace

bool QuantilesOfProfile(const double* density, int count, double step, bool fit_tails,
                        bool knots_on_steps, double* quantiles) {
  if (count < 2) return false;
  const LinearProfile profile(density, count, step);
  const double total = profile.Total();
  if (!(total > 0.0)) return false;
  int hint = 0;
  for (int k = 1; k + 1 < kQuantileCount; ++k)
    quantiles[k] = profile.Quantile(total * (k / 100.0), hint);
  quantiles[0] = profile.SupportStart();
  quantiles[kQuantileCount - 1] = profile.SupportEnd();
  if (knots_on_steps) {
    const std::vector<double> steps = StepsOf(density, count, step);
    // Where every segment merged away, the quantiles stay as they are.
    if (!steps.empty()) {
      static_cast<void>(SegmentedQuantiles(profile, steps, quantiles[0],
                                           quantiles[kQuantileCount - 1], quantiles));
    }
  }
  if (fit_tails) {
    quantiles[0] = FittedEnd(profile, quantiles[0], quantiles[1]);
    quantiles[kQuantileCount - 1] =
        FittedEnd(profile, quantiles[kQuantileCount - 1], quantiles[kQuantileCount - 2]);
  }
  const double high = (count - 1) * step;
  for (int k = 0; k < kQuantileCount; ++k) {
    quantiles[k] = std::clamp(quantiles[k], 0.0, high);
    if (k > 0) quantiles[k] = std::max(quantiles[k], quantiles[k - 1]);
  }
  // What the writer and the library take from here: quantiles that never decrease and lie within
  // 0..high. (Written so that a not-a-number passes: a density that overflowed is refused by the
  // builder's own test of the finished table, not here.)
  for (int k = 0; k < kQuantileCount; ++k) {
    TABSCATTER_DCHECK(!(quantiles[k] < 0.0 || quantiles[k] > high));
  }
  TABSCATTER_DCHECK(QuantilesNeverDecrease(quantiles, kQuantileCount));
  return true;
}

namespace {

// ColumnProfile::kLine and kHat: each whole row's own profile, its quantiles; a row without mass
// takes those of the nearest row with mass (the lower on a tie).
[[nodiscard]] bool FitColumnsRowByRow(const FineDensity& density, const TableFitOptions& options,
                                      double* column_quantiles) {
  constexpr int kSide = FineDensity::kSide;
  constexpr int kPer = FineDensity::kPerCoordinate;
  std::vector<double> profile(kSide);
  std::array<bool, GridSize> has_mass{};
  for (int r = 0; r < GridSize; ++r) {
    const float* line = density.Row(r * kPer);
    if (options.profile == ColumnProfile::kLine) {
      std::copy(line, line + kSide, profile.begin());
    } else {
      std::fill(profile.begin(), profile.end(), 0.0);
      for (int i = std::max(0, (r - 1) * kPer); i <= std::min(kSide - 1, (r + 1) * kPer); ++i) {
        const double weight = LatticeWeight(i) * (1.0 - std::fabs(i * FineDensity::kStep - r));
        if (!(weight > 0.0)) continue;
        const float* source = density.Row(i);
        for (int j = 0; j < kSide; ++j) profile[j] += weight * source[j];
      }
    }
    has_mass[r] = QuantilesOfProfile(profile.data(), kSide, FineDensity::kStep, options.fit_tails,
                                     options.knots_on_steps, column_quantiles + r * kQuantileCount);
  }
  return FillRowsWithoutMass(has_mass, column_quantiles);
}

}  // namespace

bool FitTable(const FineDensity& density, const TableFitOptions& options, TableValues& table) {
  // The row marginal on the lattice rows.
  std::vector<double> marginal(FineDensity::kSide, 0.0);
  for (int i = 0; i < FineDensity::kSide; ++i) marginal[i] = density.RowMass(i);
  if (!QuantilesOfProfile(marginal.data(), FineDensity::kSide, FineDensity::kStep,
                          options.fit_tails, false, table.row_quantiles)) {
    return false;
  }
  table.table_scalar = density.Integral();
  const bool fitted = options.profile == ColumnProfile::kBlend
                          ? FitBlendedColumns(density, options, table.column_quantiles)
                          : FitColumnsRowByRow(density, options, table.column_quantiles);
  if (!fitted) return false;
  // What the writer and the library take from here: quantiles that never decrease, in the rows'
  // and in every row's columns.
  TABSCATTER_DCHECK(QuantilesNeverDecrease(table.row_quantiles, kQuantileCount));
  for (int r = 0; r < GridSize; ++r) {
    TABSCATTER_DCHECK(
        QuantilesNeverDecrease(table.column_quantiles + r * kQuantileCount, kQuantileCount));
  }
  return true;
}

bool FillRowsWithoutMass(const std::array<bool, GridSize>& has_mass, double* column_quantiles) {
  for (int r = 0; r < GridSize; ++r) {
    if (has_mass[r]) continue;
    int source = -1;
    for (int distance = 1; source < 0 && distance < GridSize; ++distance) {
      if (r - distance >= 0 && has_mass[r - distance])
        source = r - distance;
      else if (r + distance < GridSize && has_mass[r + distance])
        source = r + distance;
    }
    if (source < 0) return false;
    std::copy_n(column_quantiles + source * kQuantileCount, kQuantileCount,
                column_quantiles + r * kQuantileCount);
  }
  return true;
}

}  // namespace tabscatter::authoring
