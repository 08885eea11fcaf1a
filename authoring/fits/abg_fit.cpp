#include "authoring/fits/abg_fit.h"

#include <fmt/format.h>

#include <Eigen/LU>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "authoring/sources/analytic_sources.h"
#include "authoring/support/parallel.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

const double kLn10 = std::log(10.0);

// ln(e^p + e^q) without overflow.
double LogAddExp(double p, double q) {
  const double high = std::max(p, q), low = std::min(p, q);
  if (!std::isfinite(high)) return high;
  return high + std::log1p(std::exp(low - high));
}

double Logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// The residuals and Jacobian of the log10 fit in x = (ln A, ln B, g), for Eigen's solver:
// f_i = log10 model(rho_i) - log10 BSDF_i. With the knee held (a finite `log_knee`), x = (ln A, g)
// and ln B = g log_knee: B = knee^g.
struct AbgFunctor : Eigen::DenseFunctor<double> {
  AbgFunctor(const std::vector<double>& log_rho, const std::vector<char>& on_axis,
             const std::vector<double>& y, double log_knee = HUGE_VAL)
      : Eigen::DenseFunctor<double>(std::isfinite(log_knee) ? 2 : 3, static_cast<int>(y.size())),
        log_rho_(log_rho),
        on_axis_(on_axis),
        y_(y),
        log_knee_(log_knee),
        held_(std::isfinite(log_knee)) {}

  double LogB(const InputType& x) const { return held_ ? x[1] * log_knee_ : x[1]; }
  double G(const InputType& x) const { return held_ ? x[1] : x[2]; }

  int operator()(const InputType& x, ValueType& f) const {
    ++evaluations;
    const double log_b = LogB(x), g = G(x);
    for (std::size_t i = 0; i < y_.size(); ++i) {
      // ln(B + rho^g) = logaddexp(ln B, g ln rho); on the straight-through ray rho^g = 0.
      const double log_d = on_axis_[i] ? log_b : LogAddExp(log_b, g * log_rho_[i]);
      f[static_cast<Eigen::Index>(i)] = (x[0] - log_d) / kLn10 - y_[i];
    }
    return 0;
  }

  int df(const InputType& x, JacobianType& j) const {
    const double log_b = LogB(x), g = G(x);
    for (std::size_t i = 0; i < y_.size(); ++i) {
      const auto row = static_cast<Eigen::Index>(i);
      j(row, 0) = 1.0 / kLn10;
      // B / (B + u) and u / (B + u), u = rho^g, as logistic functions of ln B - g ln rho.
      const double t = on_axis_[i] ? 0.0 : g * log_rho_[i];
      const double share_b = on_axis_[i] ? 1.0 : Logistic(log_b - t);
      const double share_u = on_axis_[i] ? 0.0 : Logistic(t - log_b);
      const double d_log_b = -share_b / kLn10;
      const double d_g = on_axis_[i] ? 0.0 : -log_rho_[i] * share_u / kLn10;
      if (held_) {
        j(row, 1) = d_log_b * log_knee_ + d_g;  // ln B = g log_knee moves with g
      } else {
        j(row, 1) = d_log_b;
        j(row, 2) = d_g;
      }
    }
    return 0;
  }

  const std::vector<double>& log_rho_;
  const std::vector<char>& on_axis_;
  const std::vector<double>& y_;
  double log_knee_;
  bool held_;
  mutable int evaluations = 0;
};

// "a factor 1.8" for a mean log10 residual.
std::string Factor(double log10_ratio) {
  return fmt::format("a factor {:.2g}", std::pow(10.0, std::fabs(log10_ratio)));
}

}  // namespace

AbgFitData AbgFitPoints(const ScatterSource& source) {
  AbgFitData data;
  const std::vector<SourceIncidence>& incidences = source.MeasuredIncidences();
  for (const MeasuredValue& v : source.MeasuredValues()) {
    if (!(v.bsdf > 0.0) || !std::isfinite(v.bsdf)) {
      ++data.zero_values;
      continue;
    }
    const SourceIncidence& incidence = incidences.at(static_cast<std::size_t>(v.incidence));
    const Direction k = DirectionFromAngles(incidence.theta, incidence.phi);
    const double dx = v.scattered.l - k.l, dy = v.scattered.m - k.m;
    // Forward: along beta0 itself (away from the normal); at normal incidence along +x.
    const double reach = std::hypot(k.l, k.m);
    const double along = reach > 1e-12 ? (dx * k.l + dy * k.m) / reach : dx;
    data.points.push_back({v.incidence, incidence.theta, std::hypot(dx, dy), v.bsdf, along >= 0.0});
  }
  return data;
}

double AbgLog10(double a, double b, double g, double rho) {
  const double log_d = rho > 0.0 ? LogAddExp(std::log(b), g * std::log(rho)) : std::log(b);
  return (std::log(a) - log_d) / kLn10;
}

namespace {

// The points as the fit takes them: y = log10 BSDF, ln rho (0 on the straight-through ray, which
// on_axis marks), and the positive rho in ascending order.
struct LogPoints {
  std::vector<double> log_rho, y;
  std::vector<char> on_axis;
  std::vector<double> positive_rho;
  std::size_t Count() const { return y.size(); }
};

// Throws std::invalid_argument for a point without a positive BSDF or a distance rho, and for
// fewer than 4 points or 3 distinct rho.
LogPoints LogPointsOf(const std::vector<AbgFitPoint>& points) {
  const std::size_t n = points.size();
  LogPoints data;
  data.log_rho.assign(n, 0.0);
  data.y.assign(n, 0.0);
  data.on_axis.assign(n, 0);
  std::set<double> distinct;
  for (std::size_t i = 0; i < n; ++i) {
    const AbgFitPoint& p = points[i];
    if (!(p.bsdf > 0.0) || !std::isfinite(p.bsdf) || !(p.rho >= 0.0) || !std::isfinite(p.rho)) {
      throw std::invalid_argument("ABg fit: a point has no positive BSDF or no distance rho");
    }
    data.y[i] = std::log10(p.bsdf);
    data.on_axis[i] = p.rho == 0.0;
    if (p.rho > 0.0) {
      data.log_rho[i] = std::log(p.rho);
      data.positive_rho.push_back(p.rho);
    }
    distinct.insert(p.rho);
  }
  if (n < 4 || distinct.size() < 3) {
    throw std::invalid_argument(
        "ABg fit: " + std::to_string(n) + " points at " + std::to_string(distinct.size()) +
        " distinct distances rho; at least 4 points at 3 distances are needed for A, B and g");
  }
  std::sort(data.positive_rho.begin(), data.positive_rho.end());
  return data;
}

// The slopes g the fit starts from: the slope of the outer half of the data (log10 BSDF against
// log10 rho by least squares, held within 0.2..4, or 2 when the outer half has no spread), and 2
// as well when that lies more than 0.25 from it.
std::vector<double> StartingSlopes(const std::vector<AbgFitPoint>& points, const LogPoints& data) {
  double g0 = 2.0;
  const double median = data.positive_rho[data.positive_rho.size() / 2];
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, m = 0.0;
  for (std::size_t i = 0; i < data.Count(); ++i) {
    if (data.on_axis[i] || points[i].rho < median) continue;
    const double x = data.log_rho[i] / kLn10;
    sx += x;
    sy += data.y[i];
    sxx += x * x;
    sxy += x * data.y[i];
    m += 1.0;
  }
  const double spread = sxx - sx * sx / m;
  if (m >= 2.0 && spread > 1e-12) g0 = std::clamp(-(sxy - sx * sy / m) / spread, 0.2, 4.0);
  std::vector<double> slopes{g0};
  if (std::fabs(g0 - 2.0) > 0.25) slopes.push_back(2.0);
  return slopes;
}

// A fit's parameters x = (ln A, ln B, g) and its cost, the sum of the squared log10 residuals.
struct Solution {
  Eigen::VectorXd x;
  double cost = HUGE_VAL;
};

// One start: the knee at `knee` with slope g (ln B = g ln knee), ln A by least squares with B and
// g held (the mean of ln BSDF + ln(B + rho^g)); then Levenberg-Marquardt from there.
Solution SolveFrom(AbgFunctor& functor, const LogPoints& data, double g, double knee) {
  const std::size_t n = data.Count();
  Eigen::VectorXd x(3);
  x[1] = g * std::log(knee);
  x[2] = g;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += data.y[i] * kLn10 + (data.on_axis[i] ? x[1] : LogAddExp(x[1], g * data.log_rho[i]));
  }
  x[0] = sum / static_cast<double>(n);
  Eigen::LevenbergMarquardt<AbgFunctor> solver(functor);
  solver.setMaxfev(400);
  solver.minimize(x);
  Eigen::VectorXd f(static_cast<Eigen::Index>(n));
  functor(x, f);
  return {x, f.squaredNorm()};
}

// The lowest cost over the starts: every slope with the knee at each of kKnees places evenly in
// log rho over the data and one a decade below the smallest rho. Counts the starts into `starts`;
// throws std::invalid_argument when none led to a finite fit.
Solution BestOfStarts(AbgFunctor& functor, const LogPoints& data, const std::vector<double>& slopes,
                      int& starts) {
  constexpr int kKnees = 9;
  const double rho_low = data.positive_rho.front(), rho_high = data.positive_rho.back();
  Solution best{Eigen::VectorXd(3), HUGE_VAL};
  for (const double g : slopes) {
    for (int k = -1; k < kKnees; ++k) {
      const double knee =
          k < 0 ? rho_low / 10.0
                : rho_low * std::pow(rho_high / rho_low, static_cast<double>(k) / (kKnees - 1));
      const Solution start = SolveFrom(functor, data, g, knee);
      ++starts;
      if (std::isfinite(start.cost) && start.x.allFinite() && start.cost < best.cost) best = start;
    }
  }
  if (!std::isfinite(best.cost))
    throw std::invalid_argument("ABg fit: no starting point led to a finite fit");
  return best;
}

// The fit with the knee held at `knee`, B = knee^g: A and g fitted again from `best`, which they
// replace (ln B following g). Returns the covariance of (ln A, ln B, g), ln B's infinite; sets the
// residual sigma for the two parameters fitted and adds the cost evaluations.
Eigen::Matrix3d FitWithKneeHeld(const LogPoints& data, double knee, Solution& best,
                                double& residual_sigma, int& evaluations) {
  const std::size_t n = data.Count();
  AbgFunctor held(data.log_rho, data.on_axis, data.y, std::log(knee));
  Eigen::VectorXd x(2);
  x[0] = best.x[0];
  x[1] = best.x[2];
  Eigen::LevenbergMarquardt<AbgFunctor> solver(held);
  solver.setMaxfev(400);
  solver.minimize(x);
  Eigen::VectorXd f(static_cast<Eigen::Index>(n));
  held(x, f);
  evaluations += held.evaluations;
  best.cost = f.squaredNorm();
  best.x[0] = x[0];
  best.x[1] = x[1] * std::log(knee);
  best.x[2] = x[1];
  const double s2 = best.cost / static_cast<double>(n - 2);
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Constant(HUGE_VAL);
  Eigen::MatrixXd jacobian(static_cast<Eigen::Index>(n), 2);
  held.df(x, jacobian);
  const Eigen::Matrix2d normal = jacobian.transpose() * jacobian;
  Eigen::Matrix2d inverse;
  bool invertible = false;
  normal.computeInverseWithCheck(inverse, invertible);
  if (invertible) {
    covariance(0, 0) = s2 * inverse(0, 0);
    covariance(0, 2) = covariance(2, 0) = s2 * inverse(0, 1);
    covariance(2, 2) = s2 * inverse(1, 1);
  }
  residual_sigma = std::sqrt(s2);
  return covariance;
}

// The covariance of (ln A, ln B, g) at the free fit's minimum, s2 (J^T J)^-1. A parameter the data
// leave open makes J^T J singular; the others' errors are then those of the fit with it held, and
// its own is infinite. Tried in turn: all three, without ln B, without g.
Eigen::Matrix3d FreeCovariance(const AbgFunctor& functor, const Eigen::VectorXd& best, double s2) {
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Constant(HUGE_VAL);
  Eigen::MatrixXd jacobian(static_cast<Eigen::Index>(functor.values()), 3);
  functor.df(best, jacobian);
  const Eigen::Matrix3d normal = jacobian.transpose() * jacobian;
  for (const std::vector<int>& kept : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 2},
                                       std::vector<int>{0, 1}, std::vector<int>{0}}) {
    const auto size = static_cast<Eigen::Index>(kept.size());
    Eigen::MatrixXd part(size, size);
    for (Eigen::Index r = 0; r < size; ++r) {
      for (Eigen::Index c = 0; c < size; ++c) part(r, c) = normal(kept[r], kept[c]);
    }
    const Eigen::FullPivLU<Eigen::MatrixXd> lu(part);
    if (!lu.isInvertible()) continue;
    const Eigen::MatrixXd inverse = lu.inverse() * s2;
    for (Eigen::Index r = 0; r < size; ++r) {
      for (Eigen::Index c = 0; c < size; ++c) covariance(kept[r], kept[c]) = inverse(r, c);
    }
    break;
  }
  return covariance;
}

// A, B and g with their errors, from the solution in (ln A, ln B, g) and its covariance.
void SetParameters(const Solution& best, const Eigen::Matrix3d& covariance, AbgFitResult& result) {
  result.a = std::exp(best.x[0]);
  result.b = std::exp(best.x[1]);
  result.g = best.x[2];
  result.rms_log10_residual = std::sqrt(best.cost / static_cast<double>(result.points));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) result.covariance[r][c] = covariance(r, c);
  }
  const auto deviation = [&](int i) {
    const double v = covariance(i, i);
    return v >= 0.0 && std::isfinite(v) ? std::sqrt(v) : HUGE_VAL;
  };
  result.sigma_log_a = deviation(0);
  result.sigma_log_b = deviation(1);
  result.sigma_g = deviation(2);
  result.sigma_a = result.a * result.sigma_log_a;
  result.sigma_b = result.b * result.sigma_log_b;
}

}  // namespace

AbgFitResult FitAbg(const std::vector<AbgFitPoint>& points) {
  const LogPoints data = LogPointsOf(points);
  AbgFunctor functor(data.log_rho, data.on_axis, data.y);
  AbgFitResult result;
  result.points = static_cast<int>(data.Count());
  Solution best = BestOfStarts(functor, data, StartingSlopes(points, data), result.starts);
  int evaluations = functor.evaluations;

  // A knee far below the data: the data do not show the core, and the cost hardly changes as ln B
  // falls further (or keeps falling, when the data rise above any knee near the straight-through
  // ray), down to B's that no table can hold (A / B at the straight-through ray). The knee is then
  // held two decades below the smallest measured rho, B = (rho_min / 100)^g, where it changes the
  // model at the data by a factor 1 + 0.01^g (under 1.5% for g >= 0.9), and A and g are fitted
  // with it held.
  const double held_knee = data.positive_rho.front() / 100.0;
  Eigen::Matrix3d covariance;
  if (best.x[2] > 0.0 && best.x[1] / best.x[2] < std::log(held_knee)) {
    covariance = FitWithKneeHeld(data, held_knee, best, result.residual_sigma, evaluations);
    result.knee_held = true;
  } else {
    const double s2 = best.cost / static_cast<double>(data.Count() - 3);
    result.residual_sigma = std::sqrt(s2);
    covariance = FreeCovariance(functor, best.x, s2);
  }
  result.evaluations = evaluations;
  SetParameters(best, covariance, result);
  return result;
}

namespace {

// log10(data / fit) at every point.
std::vector<double> ResidualsOf(const std::vector<AbgFitPoint>& points, const AbgFitResult& fit) {
  std::vector<double> residual(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    residual[i] = std::log10(points[i].bsdf) - AbgLog10(fit.a, fit.b, fit.g, points[i].rho);
  }
  return residual;
}

// The noise, from the differences of neighbouring residuals along each side of each incidence: a
// smooth misfit changes little from one point to the next, so it hardly enters them. `fallback`
// when there are fewer than 3 such differences.
double NoiseOf(const std::vector<AbgFitPoint>& points, const std::vector<double>& residual,
               double fallback) {
  const std::size_t n = points.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) {
    const AbgFitPoint &a = points[p], &b = points[q];
    if (a.incidence != b.incidence) return a.incidence < b.incidence;
    if (a.forward != b.forward) return a.forward;
    return a.rho < b.rho;
  });
  double sum = 0.0;
  long long count = 0;
  for (std::size_t k = 1; k < n; ++k) {
    const AbgFitPoint &a = points[order[k - 1]], &b = points[order[k]];
    if (a.incidence != b.incidence || a.forward != b.forward) continue;
    const double d = residual[order[k]] - residual[order[k - 1]];
    sum += d * d;
    ++count;
  }
  return count >= 3 ? std::sqrt(sum / (2.0 * static_cast<double>(count))) : fallback;
}

// The residuals grouped: by quarter decades of rho, by incidence and by side, each group's mean or
// its difference from the others judged against the noise.
class ResidualGroups {
 public:
  ResidualGroups(const std::vector<AbgFitPoint>& points, const std::vector<double>& residual,
                 double noise)
      : points_(points), residual_(residual), noise_(noise), bin_of_(points.size()) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      bin_of_[i] = points[i].rho > 0.0
                       ? static_cast<int>(std::floor(4.0 * std::log10(points[i].rho)))
                       : kOnAxis;
    }
  }

  // Quarter decades of rho, ascending; the straight-through points (rho = 0) form the first group.
  std::vector<ResidualGroup> ByRho() const {
    std::map<int, std::vector<std::size_t>> by_rho;
    for (std::size_t i = 0; i < points_.size(); ++i) by_rho[bin_of_[i]].push_back(i);
    std::vector<ResidualGroup> groups;
    for (const auto& [bin, members] : by_rho) {
      const double low = bin == kOnAxis ? 0.0 : std::pow(10.0, bin / 4.0);
      const double high = bin == kOnAxis ? 0.0 : std::pow(10.0, (bin + 1) / 4.0);
      ResidualGroup group = Group(
          bin == kOnAxis ? std::string("rho 0") : fmt::format("rho {:.3g}..{:.3g}", low, high),
          members);
      group.rho_low = low;
      group.rho_high = high;
      groups.push_back(group);
    }
    return groups;
  }

  // Per polar angle of incidence, each against the other incidences at the same rho.
  std::vector<ResidualGroup> ByIncidence() const {
    const std::size_t n = points_.size();
    std::map<long long, std::vector<std::size_t>> by_incidence;
    for (std::size_t i = 0; i < n; ++i)
      by_incidence[std::llround(points_[i].theta_i * 1000.0)].push_back(i);
    std::vector<ResidualGroup> groups;
    for (const auto& [key, members] : by_incidence) {
      ResidualGroup group =
          Group(fmt::format("theta_i {:g}", static_cast<double>(key) / 1000.0), members);
      group.significant = false;
      if (by_incidence.size() > 1) {
        std::vector<char> in_a(n, 0), in_b(n, 1);
        for (std::size_t i : members) {
          in_a[i] = 1;
          in_b[i] = 0;
        }
        Compare(group, in_a, in_b);
      }
      groups.push_back(group);
    }
    return groups;
  }

  // The forward and the backward side of oblique incidences, each against the other (at normal
  // incidence forward is merely +x); none when either side is empty.
  std::vector<ResidualGroup> BySide() const {
    const std::size_t n = points_.size();
    std::vector<std::size_t> forward, backward;
    std::vector<char> in_forward(n, 0), in_backward(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(points_[i].theta_i > 0.0 && points_[i].rho > 0.0)) continue;
      (points_[i].forward ? forward : backward).push_back(i);
      (points_[i].forward ? in_forward : in_backward)[i] = 1;
    }
    if (forward.empty() || backward.empty()) return {};
    ResidualGroup f = Group("forward side", forward), b = Group("backward side", backward);
    f.significant = b.significant = false;
    Compare(f, in_forward, in_backward);
    b.difference_log10 = -f.difference_log10;
    b.significant = f.significant;
    return {f, b};
  }

 private:
  static constexpr int kOnAxis = -1000000;  // the bin of rho = 0

  // The group's mean residual, significant beyond kSystematicLog10 and 5 standard errors.
  ResidualGroup Group(const std::string& what, const std::vector<std::size_t>& members) const {
    ResidualGroup g;
    g.what = what;
    g.points = static_cast<int>(members.size());
    double sum = 0.0;
    for (std::size_t i : members) sum += residual_[i];
    g.mean_log10 = members.empty() ? 0.0 : sum / static_cast<double>(members.size());
    const double standard_error = noise_ / std::sqrt(std::max<double>(1.0, g.points));
    g.significant = g.points >= 3 && std::fabs(g.mean_log10) > kSystematicLog10 &&
                    std::fabs(g.mean_log10) > 5.0 * standard_error;
    return g;
  }

  // A group's residuals (`in_a`) against another's (`in_b`) at the same rho: the two compared
  // within each quarter decade where both have points, the differences weighted by
  // n_a n_b / (n_a + n_b) (the inverse variance of a difference of two means), so that a misfit
  // that depends on rho, shared by both, cancels even where the two reach different rho (the two
  // sides of an oblique scan do).
  void Compare(ResidualGroup& group, const std::vector<char>& in_a,
               const std::vector<char>& in_b) const {
    std::map<int, std::array<double, 4>> sums;  // per bin: sum a, count a, sum b, count b
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (!in_a[i] && !in_b[i]) continue;
      std::array<double, 4>& s = sums[bin_of_[i]];
      const int side = in_a[i] ? 0 : 2;
      s[side] += residual_[i];
      s[side + 1] += 1.0;
    }
    double weighted = 0.0, weights = 0.0;
    for (const auto& [bin, s] : sums) {
      if (s[1] < 1.0 || s[3] < 1.0) continue;
      const double w = s[1] * s[3] / (s[1] + s[3]);
      weighted += w * (s[0] / s[1] - s[2] / s[3]);
      weights += w;
    }
    if (!(weights > 0.0)) return;
    group.difference_log10 = weighted / weights;
    const double standard_error = noise_ / std::sqrt(weights);
    group.significant = std::fabs(group.difference_log10) > kSystematicLog10 &&
                        std::fabs(group.difference_log10) > 5.0 * standard_error;
  }

  const std::vector<AbgFitPoint>& points_;
  const std::vector<double>& residual_;
  double noise_;
  std::vector<int> bin_of_;  // each point's quarter decade of rho
};

// The finding for a run of neighbouring rho groups g[start..end] whose data lie on one side of the
// fit (`above` it or below), by up to `largest` (a mean log10 residual).
std::string RhoRunFinding(const char* ray, const std::vector<ResidualGroup>& g, std::size_t start,
                          std::size_t end, bool above, double largest) {
  const std::string where = fmt::format("at rho {:.3g}..{:.3g}", g[start].rho_low, g[end].rho_high);
  const std::string by = Factor(largest);
  // The straight-through points alone (rho 0) do not stand between the core and the start.
  const bool at_start = start == 0 || (start == 1 && g[0].rho_high == 0.0),
             at_end = end + 1 == g.size();
  if (at_end && above) {
    return "the data flatten out above the fit at large rho (" + where + ", by up to " + by +
           "): a floor, such as a diffuse (Lambertian) part, that A / (B + rho^g) cannot make";
  }
  if (at_end) {
    return "the data fall below the fit at large rho (" + where + ", by up to " + by +
           "): the lobe ends faster than the model's power-law tail";
  }
  if (at_start && above) {
    return std::string("the data peak above the fit near ") + ray + " (" + where + ", by up to " +
           by + "): a core narrower than the model's knee, or a spike of unscattered light";
  }
  if (at_start) {
    return std::string("the data lie below the fit near ") + ray + " (" + where + ", by up to " +
           by + "): a core flatter or wider than the model's knee";
  }
  return std::string("the data bend ") + (above ? "above" : "below") + " the fit " + where +
         " (by up to " + by + "): a shape the model's one knee and one power cannot follow";
}

// Why the fit is poor, in words: a miss larger than the noise explains, runs of rho groups on one
// side of the fit, incidences and sides that differ at the same rho.
std::vector<std::string> FindingsOf(const AbgFitAssessment& groups, const AbgFitResult& fit,
                                    const char* ray) {
  std::vector<std::string> findings;
  if (fit.rms_log10_residual > kPoorRmsLog10) {
    findings.push_back(fmt::format(
        "the fit misses the data by {:.0f}% on average (rms {:.3f} in log10 BSDF, above the 0.1 "
        "that measurement noise explains)",
        100.0 * (std::pow(10.0, fit.rms_log10_residual) - 1.0), fit.rms_log10_residual));
  }
  const std::vector<ResidualGroup>& g = groups.rho_groups;
  for (std::size_t start = 0; start < g.size();) {
    if (!g[start].significant) {
      ++start;
      continue;
    }
    const bool above = g[start].mean_log10 > 0.0;
    std::size_t end = start;
    double largest = g[start].mean_log10;
    while (end + 1 < g.size() && g[end + 1].significant && (g[end + 1].mean_log10 > 0.0) == above) {
      ++end;
      if (std::fabs(g[end].mean_log10) > std::fabs(largest)) largest = g[end].mean_log10;
    }
    findings.push_back(RhoRunFinding(ray, g, start, end, above, largest));
    start = end + 1;
  }
  for (const ResidualGroup& group : groups.incidence_groups) {
    if (!group.significant) continue;
    findings.push_back(
        "at " + group.what + " the data lie " + Factor(group.difference_log10) +
        (group.difference_log10 > 0.0 ? " above" : " below") +
        " those of the other incidences at the same rho: the incidences do not share one "
        "shift-invariant ABg");
  }
  if (groups.side_groups.size() == 2 && groups.side_groups[0].significant) {
    const double d = groups.side_groups[0].difference_log10;
    findings.push_back("the forward side (away from the normal) lies " + Factor(d) +
                       (d > 0.0 ? " above" : " below") +
                       " the backward side at the same rho: the scatter is not symmetric about " +
                       ray + ", as ABg assumes");
  }
  return findings;
}

// The parameters the data hardly determine: a knee outside the measured rho, and large errors.
std::vector<std::string> CautionsOf(const std::vector<AbgFitPoint>& points,
                                    const AbgFitResult& fit) {
  std::vector<std::string> cautions;
  double rho_low = HUGE_VAL, rho_high = 0.0;
  for (const AbgFitPoint& p : points) {
    if (p.rho > 0.0) rho_low = std::min(rho_low, p.rho);
    rho_high = std::max(rho_high, p.rho);
  }
  const double knee = fit.g > 0.0 ? std::pow(fit.b, 1.0 / fit.g) : HUGE_VAL;
  if (fit.knee_held) {
    cautions.push_back(fmt::format(
        "the data do not show the core: the fit's knee fell far below the smallest measured rho "
        "({:.3g}), and is held at rho = B^(1/g) = {:.3g}, two decades below it; the data cannot "
        "tell a smaller B",
        rho_low, knee));
  } else if (knee < rho_low) {
    cautions.push_back(fmt::format(
        "the knee rho = B^(1/g) = {:.3g} lies below the smallest measured rho ({:.3g}): the data "
        "do not show the core, and B comes from the model's shape alone",
        knee, rho_low));
  } else if (knee > rho_high) {
    cautions.push_back(fmt::format(
        "the knee rho = B^(1/g) = {:.3g} lies beyond the largest measured rho ({:.3g}): the data "
        "show the flat core alone, so B and g are hardly determined",
        knee, rho_high));
  }
  // A relative error of ln 10 or more (a factor 10) leaves a parameter undetermined.
  const auto relative = [&](const std::string& name, double sigma_log) {
    if (sigma_log <= 1.0) return;
    cautions.push_back(
        sigma_log < std::log(10.0)
            ? name + fmt::format(" is hardly determined: its standard error is a factor {:.3g}",
                                 std::exp(sigma_log))
            : name + " is not determined by the data (its standard error exceeds a factor 10)");
  };
  if (!fit.knee_held) relative("B", fit.sigma_log_b);
  relative("A", fit.sigma_log_a);
  if (!(fit.sigma_g <= 0.5)) {
    cautions.push_back(std::isfinite(fit.sigma_g)
                           ? fmt::format("g is hardly determined: +-{:.3g}", fit.sigma_g)
                           : std::string("g is not determined by the data"));
  }
  return cautions;
}

// The verdict in one sentence, from the findings (a poor fit) or the noise (a good one).
std::string VerdictOf(const AbgFitAssessment& assessment) {
  const std::size_t findings = assessment.findings.size();
  if (findings > 0) {
    return "a poor fit: ABg does not describe these data (" + std::to_string(findings) +
           (findings == 1 ? " reason" : " reasons") +
           " below); tables built from it will differ from the data as much";
  }
  return fmt::format(
      "a good fit: the data scatter about it by {:.1f}% (noise {:.3f} in log10 BSDF), with no "
      "pattern the model misses",
      100.0 * (std::pow(10.0, assessment.noise_log10) - 1.0), assessment.noise_log10);
}

}  // namespace

AbgFitAssessment AssessAbgFit(const std::vector<AbgFitPoint>& points, const AbgFitResult& fit,
                              bool reflection) {
  AbgFitAssessment out;
  const std::vector<double> residual = ResidualsOf(points, fit);
  out.noise_log10 = NoiseOf(points, residual, fit.residual_sigma);
  const ResidualGroups groups(points, residual, out.noise_log10);
  out.rho_groups = groups.ByRho();
  out.incidence_groups = groups.ByIncidence();
  out.side_groups = groups.BySide();
  out.findings = FindingsOf(out, fit, ScatterWordsFor(reflection).ray);
  out.cautions = CautionsOf(points, fit);
  out.poor = !out.findings.empty();
  out.verdict = VerdictOf(out);
  return out;
}

std::vector<PolarTransmittance> CompareTransmittances(const ScatterSource& source,
                                                      const std::vector<AbgFitPoint>& points,
                                                      const AbgFitResult& fit) {
  const std::vector<SourceIncidence>& incidences = source.MeasuredIncidences();
  std::vector<double> data(incidences.size(), 0.0);
  ParallelFor(static_cast<int>(incidences.size()), 0, [&](int i) {
    const SourceIncidence& m = incidences[static_cast<std::size_t>(i)];
    data[static_cast<std::size_t>(i)] =
        source.Transmittance(i, DirectionFromAngles(m.theta, m.phi));
  });
  std::map<long long, PolarTransmittance> by_theta;
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    PolarTransmittance& t = by_theta[std::llround(incidences[i].theta * 1000.0)];
    t.theta = incidences[i].theta;
    t.incidences += 1;
    t.data += data[i];
  }
  for (const AbgFitPoint& p : points) {
    PolarTransmittance& t = by_theta[std::llround(p.theta_i * 1000.0)];
    t.points += 1;
    t.mean_residual += std::log10(p.bsdf) - AbgLog10(fit.a, fit.b, fit.g, p.rho);
  }
  const AbgSource model(fit.a, fit.b, std::max(fit.g, 0.0));
  std::vector<PolarTransmittance> out;
  for (auto& [key, t] : by_theta) {
    t.data /= t.incidences;
    if (t.points > 0) t.mean_residual /= t.points;
    out.push_back(t);
  }
  // ABg is isotropic: one quadrature per polar angle.
  ParallelFor(static_cast<int>(out.size()), 0, [&](int i) {
    out[static_cast<std::size_t>(i)].fit =
        model.Transmittance(-1, DirectionFromAngles(out[static_cast<std::size_t>(i)].theta, 0.0));
  });
  return out;
}

}  // namespace tabscatter::authoring
