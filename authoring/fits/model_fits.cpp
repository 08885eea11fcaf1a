/*
 * Fits several BSDF models to the same measured points and picks one, with a reason in words. The
 * plain ABg fit runs first: it rejects unusable data, becomes the ABg candidate itself and seeds
 * the starting points of the other models. Each of those is refined from its starts in log
 * parameters by Levenberg-Marquardt, and the lowest cost is turned into named parameters, errors
 * and a BIC with a physicality check. The choice then compares physical candidates by BIC and
 * describes where plain ABg misses the data. The prepared points are shared read-only by the
 * parallel solves, which hold them by reference.
 */
#include "authoring/fits/model_fits.h"

#include <fmt/format.h>

#include <Eigen/LU>
#include <unsupported/Eigen/LevenbergMarquardt>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "authoring/support/parallel.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

const double kLn10 = std::log(10.0);
const double kLnPi = std::log(kPi);

// ln(e^p + e^q) without forming either exponential, so terms whose values would overflow or
// underflow a double still add correctly. Its derivative in p is Logistic(p - q), which the
// gradients below rely on. For p = q = 0 it gives ln 2 = 0.693.
double LogAddExp(double p, double q) {
  const double high = std::max(p, q), low = std::min(p, q);
  // With both arguments at minus infinity, or both at plus infinity, low - high would be NaN; the
  // infinite maximum is already the answer.
  if (!std::isfinite(high)) return high;
  return high + std::log1p(std::exp(low - high));
}
double Logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// ln(1 + e^q). The branch keeps the exponent at or below zero: at q = 800, exp(q) would overflow,
// while q + log1p(exp(-800)) is simply 800.
double Softplus(double q) {
  return q > 0.0 ? q + std::log1p(std::exp(-q)) : std::log1p(std::exp(q));
}

// Which internal parameters are logarithms of the named ones (the rest are the named ones).
std::vector<char> LoggedOf(ModelKind kind) {
  // The order must match how ModelFunctor::At reads x, and the length serves FitOf as the
  // parameter count. A new model needs its entry here, in At and in StartsOf together.
  switch (kind) {
    case ModelKind::kAbg:
    case ModelKind::kAbc:
      return {1, 1, 0};
    case ModelKind::kAbg2:
      return {1, 1, 0, 1, 1, 0};
    case ModelKind::kAbgLambert:
      return {1, 1, 0, 1};
  }
  return {};
}

// The measured points in the form the solver reads: log_rho, y and on_axis are parallel arrays
// with one entry per point. rho_low is the smallest rho above zero, so its logarithm is finite;
// distinct counts exact values of rho, with zero as one of them.
struct Points {
  std::vector<double> log_rho, y;  // ln rho (0 on the straight-through ray), log10 BSDF
  std::vector<char> on_axis;
  double rho_low = 0.0, rho_high = 0.0, bsdf_low = 0.0;
  std::size_t distinct = 0;
};

Points PointsOf(const std::vector<AbgFitPoint>& points) {
  Points p;
  std::set<double> distinct;
  p.rho_low = HUGE_VAL;
  p.bsdf_low = HUGE_VAL;
  for (const AbgFitPoint& q : points) {
    // The comparisons are negated so that NaN, for which every ordered comparison is false, is
    // rejected along with zero, negative and infinite values.
    if (!(q.bsdf > 0.0) || !std::isfinite(q.bsdf) || !(q.rho >= 0.0) || !std::isfinite(q.rho))
      throw std::invalid_argument("model fit: a point has no positive BSDF or no distance rho");
    p.y.push_back(std::log10(q.bsdf));
    p.on_axis.push_back(q.rho == 0.0);
    // The 0 stored for rho = 0 is a placeholder that equals ln 1; on_axis must be consulted before
    // log_rho is used, or the point would be taken for one at rho = 1.
    p.log_rho.push_back(q.rho > 0.0 ? std::log(q.rho) : 0.0);
    if (q.rho > 0.0) p.rho_low = std::min(p.rho_low, q.rho);
    p.rho_high = std::max(p.rho_high, q.rho);
    p.bsdf_low = std::min(p.bsdf_low, q.bsdf);
    distinct.insert(q.rho);
  }
  p.distinct = distinct.size();
  return p;
}

// One ABg term in ln: t = ln A - ln(B + rho^g), with its derivatives in (ln A, ln B, g).
struct Term {
  // The derivatives are those of the natural logarithm t; the division by ln 10 happens once, in
  // the functor.
  double t, d_log_a, d_log_b, d_g;
};
// Works from ln B and u = g ln rho, so neither B nor rho^g is formed. At the knee the two are
// equal: with B = 1e-4, g = 2 and rho = 0.01, both logistics are 0.5, the model is A / 2e-4,
// d_log_b is -0.5 and d_g is 0.5 * 4.605 = 2.30.
Term AbgTermOf(double log_a, double log_b, double g, double log_rho, bool on_axis) {
  // On the straight-through ray rho^g is taken as 0 whatever g is, leaving A / B, so the point
  // says nothing about g.
  if (on_axis) return {log_a - log_b, 1.0, -1.0, 0.0};
  const double u = g * log_rho;
  return {log_a - LogAddExp(log_b, u), 1.0, -Logistic(log_b - u), -Logistic(u - log_b) * log_rho};
}

// The residuals f_i = log10 model(rho_i) - log10 BSDF_i and their Jacobian in the internal
// parameters, for Eigen's solver.
struct ModelFunctor : Eigen::DenseFunctor<double> {
  // Keeps a reference to the points, which must outlive the functor. The base class gets the
  // counts of parameters and residuals, from which the solver sizes its work arrays.
  ModelFunctor(ModelKind kind, const Points& points)
      : Eigen::DenseFunctor<double>(static_cast<int>(ParameterNames(kind).size()),
                                    static_cast<int>(points.y.size())),
        kind_(kind),
        p_(points) {}

  // ln model and its gradient at point i.
  double At(const InputType& x, std::size_t i, double* gradient) const {
    const double lr = p_.log_rho[i];
    const bool axis = p_.on_axis[i];
    switch (kind_) {
      case ModelKind::kAbg: {
        const Term a = AbgTermOf(x[0], x[1], x[2], lr, axis);
        gradient[0] = a.d_log_a;
        gradient[1] = a.d_log_b;
        gradient[2] = a.d_g;
        return a.t;
      }
      case ModelKind::kAbg2: {
        const Term a = AbgTermOf(x[0], x[1], x[2], lr, axis);
        const Term b = AbgTermOf(x[3], x[4], x[5], lr, axis);
        // Each term's weight is its share of the summed BSDF, and the two add up to 1. Where one
        // term is 9 times the other the weights are 0.9 and 0.1, so a point mostly steers the term
        // that dominates there.
        const double wa = Logistic(a.t - b.t), wb = Logistic(b.t - a.t);
        gradient[0] = wa * a.d_log_a;
        gradient[1] = wa * a.d_log_b;
        gradient[2] = wa * a.d_g;
        gradient[3] = wb * b.d_log_a;
        gradient[4] = wb * b.d_log_b;
        gradient[5] = wb * b.d_g;
        return LogAddExp(a.t, b.t);
      }
      case ModelKind::kAbgLambert: {
        const Term a = AbgTermOf(x[0], x[1], x[2], lr, axis);
        // The floor is a constant BSDF of e^x[3] / pi. It has no dependence on rho, so its only
        // gradient is its own weight.
        const double floor = x[3] - kLnPi;
        const double wa = Logistic(a.t - floor), wb = Logistic(floor - a.t);
        gradient[0] = wa * a.d_log_a;
        gradient[1] = wa * a.d_log_b;
        gradient[2] = wa * a.d_g;
        gradient[3] = wb;
        return LogAddExp(a.t, floor);
      }
      case ModelKind::kAbc: {
        if (axis) {
          gradient[0] = 1.0;
          gradient[1] = gradient[2] = 0.0;
          return x[0];
        }
        // This is A / (1 + (B rho)^2)^(C/2) in ln, with q = ln((B rho)^2). At B rho = 1, q is 0
        // and the model has fallen to A / 2^(C/2), a factor 2 for C = 2.
        const double q = 2.0 * (x[1] + lr);
        gradient[0] = 1.0;
        gradient[1] = -x[2] * Logistic(q);
        gradient[2] = -0.5 * Softplus(q);
        return x[0] - 0.5 * x[2] * Softplus(q);
      }
    }
    return 0.0;
  }

  // The solver minimises the sum of squares of these differences, model less data in log10. The
  // gradient is computed and dropped here; df evaluates it again when the solver asks for the
  // Jacobian.
  int operator()(const InputType& x, ValueType& f) const {
    double gradient[6];
    for (std::size_t i = 0; i < p_.y.size(); ++i)
      f[static_cast<Eigen::Index>(i)] = At(x, i, gradient) / kLn10 - p_.y[i];
    return 0;
  }

  // Fills j in place, so the caller must have sized it to points by parameters, as FitOf does.
  int df(const InputType& x, JacobianType& j) const {
    double gradient[6];
    const auto k = static_cast<Eigen::Index>(ParameterNames(kind_).size());
    for (std::size_t i = 0; i < p_.y.size(); ++i) {
      At(x, i, gradient);
      for (Eigen::Index c = 0; c < k; ++c) j(static_cast<Eigen::Index>(i), c) = gradient[c] / kLn10;
    }
    return 0;
  }

  ModelKind kind_;
  const Points& p_;
};

// An end point of one solve. The default cost of HUGE_VAL marks a failed solve, which loses every
// strict comparison of costs.
struct Solution {
  Eigen::VectorXd x;
  double cost = HUGE_VAL;
};

// Takes x by value, since the solver moves it in place. The cost is evaluated afresh at the final
// x, so a solve stopped by the limit of 300 evaluations still competes on the cost it reached, and
// one that ran off to infinity or NaN returns the default Solution.
Solution Solve(ModelKind kind, const Points& points, Eigen::VectorXd x) {
  ModelFunctor functor(kind, points);
  Eigen::LevenbergMarquardt<ModelFunctor> solver(functor);
  solver.setMaxfev(300);
  solver.minimize(x);
  Eigen::VectorXd f(static_cast<Eigen::Index>(points.y.size()));
  functor(x, f);
  const double cost = f.squaredNorm();
  if (!x.allFinite() || !std::isfinite(cost)) return {};
  return {x, cost};
}

// ln A with the rest of x held: the mean of ln BSDF less the model's ln at A = 1.
void SetLogAmplitude(ModelKind kind, const Points& points, Eigen::VectorXd& x) {
  ModelFunctor functor(kind, points);
  // With ln A at 0 the model's ln is the shape alone. The mean difference is the exact
  // least-squares answer only where ln A adds to the whole model, as in ABg and ABC; in the
  // two-term models x[0] scales one term only.
  x[0] = 0.0;
  double gradient[6], sum = 0.0;
  for (std::size_t i = 0; i < points.y.size(); ++i)
    sum += points.y[i] * kLn10 - functor.At(x, i, gradient);
  x[0] = sum / static_cast<double>(points.y.size());
}

// The starting points of each model, built on the ABg fit (ln A, ln B, g).
std::vector<Eigen::VectorXd> StartsOf(ModelKind kind, const Points& points,
                                      const AbgFitResult& abg) {
  // The lower bound on g keeps -lb / g below from blowing up or changing sign when the ABg fit
  // came out flat or rising.
  const double la = std::log(abg.a), lb = std::log(abg.b), g = std::max(abg.g, 0.1);
  const auto abg_ln = [&](double rho) { return AbgLog10(abg.a, abg.b, abg.g, rho) * kLn10; };
  // The middle of slice k out of `of` equal slices in log rho, so no knee starts on the edge of
  // the data. For rho from 0.001 to 1 in 4 slices, the first is 0.001 * 1000^0.125 = 0.0024 and
  // the last 0.42.
  const auto knee_at = [&](int k, int of) {
    return points.rho_low *
           std::pow(points.rho_high / points.rho_low, (static_cast<double>(k) + 0.5) / of);
  };
  std::vector<Eigen::VectorXd> starts;
  switch (kind) {
    case ModelKind::kAbg:
      break;
    case ModelKind::kAbg2: {
      // The ABg fit as the core with a haze added at its knee, or as the haze with a core added.
      for (int k = 0; k < 4; ++k) {
        const double knee = knee_at(k, 4);
        for (const double g2 : {1.0, 2.5}) {
          // B = knee^g2 puts the new term's knee at the chosen rho, where the term equals A /
          // (2B). The 2 in la2 cancels that half, so the term starts at 0.3 of the ABg fit there;
          // with the ABg term scaled by 0.7, the haze start's sum matches the fit at the knee.
          const double lb2 = g2 * std::log(knee);
          const double la2 = std::log(0.3 * 2.0) + abg_ln(knee) + lb2;
          Eigen::VectorXd haze(6), core(6);
          haze << la + std::log(0.7), lb, g, la2, lb2, g2;
          core << la2, lb2, g2 + 0.5, la + std::log(0.7), lb, g;
          starts.push_back(haze);
          starts.push_back(core);
        }
      }
      break;
    }
    case ModelKind::kAbgLambert:
      // A floor takes over part of the flat tail, so the ABg term may need to fall faster than the
      // fit without one: hence the steeper g. The floor starts at 0.1 or 0.5 of the smallest
      // measured BSDF, below all the data.
      for (const double dg : {0.0, 0.5, 1.0}) {
        for (const double share : {0.1, 0.5}) {
          Eigen::VectorXd x(4);
          x << la, lb, g + dg, std::log(share * kPi * points.bsdf_low);
          starts.push_back(x);
        }
      }
      break;
    case ModelKind::kAbc: {
      // The ABg fit's own knee and tail (B = B_abg^(-1/g), C = g), and knees over the data.
      Eigen::VectorXd x(3);
      // The ABC amplitude is the value at rho = 0, which for ABg is A / B, and its B is the
      // inverse of the knee. An ABg fit with B = 1e-4 and g = 2 has its knee at 0.01, giving B =
      // 100 here.
      x << la - lb, -lb / g, g;
      starts.push_back(x);
      for (int k = 0; k < 5; ++k) {
        x << 0.0, -std::log(knee_at(k, 5)), g;
        SetLogAmplitude(kind, points, x);
        starts.push_back(x);
      }
      break;
    }
  }
  return starts;
}

// The fit's named parameters, their errors (from the covariance of the internal ones) and its
// figures.
ModelFit FitOf(ModelKind kind, const Points& points, const Solution& best, int starts) {
  const std::vector<char> logged = LoggedOf(kind);
  const auto k = static_cast<Eigen::Index>(logged.size());
  const std::size_t n = points.y.size();
  ModelFit fit;
  fit.parameters.kind = kind;
  fit.points = static_cast<int>(n);
  fit.starts = starts;
  ModelFunctor functor(kind, points);
  Eigen::MatrixXd jacobian(static_cast<Eigen::Index>(n), k);
  functor.df(best.x, jacobian);
  const Eigen::MatrixXd normal = jacobian.transpose() * jacobian;
  // The subtraction is unsigned and would wrap round with fewer points than parameters; FitFrom
  // has already required more points than parameters.
  const double s2 = best.cost / static_cast<double>(std::max<std::size_t>(n - logged.size(), 1));
  const Eigen::FullPivLU<Eigen::MatrixXd> lu(normal);
  // Stays infinite throughout when the normal matrix is singular, so every parameter then reports
  // an infinite error, not just the undetermined one.
  Eigen::MatrixXd covariance = Eigen::MatrixXd::Constant(k, k, HUGE_VAL);
  if (lu.isInvertible()) covariance = lu.inverse() * s2;
  for (Eigen::Index i = 0; i < k; ++i) {
    const double v = covariance(i, i);
    const double sigma = v >= 0.0 && std::isfinite(v) ? std::sqrt(v) : HUGE_VAL;
    const double value = logged[i] ? std::exp(best.x[i]) : best.x[i];
    fit.parameters.values.push_back(value);
    // An error in ln p becomes one in p through sigma_p = p * sigma_lnp: a value of 0.002 with a
    // log error of 0.1 gets 0.0002.
    fit.sigmas.push_back(logged[i] ? (std::isfinite(sigma) ? value * sigma : HUGE_VAL) : sigma);
  }
  fit.rms_log10_residual = std::sqrt(best.cost / static_cast<double>(n));
  fit.residual_sigma = std::sqrt(s2);
  return fit;
}

// The BIC with the residual floor, the transmittance at normal incidence and whether it is
// physical.
void Finish(ModelFit& fit) {
  const double n = fit.points;
  // Below the floor a smaller rms no longer lowers the BIC, so extra parameters cannot win by
  // chasing residuals finer than that. Each parameter costs ln n, about 4.6 for 100 points.
  const double variance = std::max(fit.rms_log10_residual * fit.rms_log10_residual,
                                   kResidualFloorLog10 * kResidualFloorLog10);
  fit.bic =
      n * std::log(variance) + static_cast<double>(fit.parameters.values.size()) * std::log(n);
  try {
    const ShiftInvariantSource source(fit.parameters);
    fit.transmittance = source.Transmittance(-1, Direction{0.0, 0.0, 1.0});
  } catch (const std::invalid_argument& e) {
    fit.physical = false;
    fit.not_physical = std::string("its parameters make no BSDF: ") + e.what();
    return;
  }
  // Negated so that a NaN transmittance also counts as not physical.
  if (!(fit.transmittance <= 1.0)) {
    fit.physical = false;
    fit.not_physical =
        fmt::format("it transmits {:.4g} of the light at normal incidence, more than all of it",
                    fit.transmittance);
  }
  if (fit.parameters.kind == ModelKind::kAbg && fit.parameters.values[2] < 0.0) {
    fit.physical = false;
    fit.not_physical = "g is negative: the fit rises away from its centre, rho = 0";
  }
}

ModelFit FitAbgAsModel(const AbgFitResult& abg) {
  ModelFit fit;
  fit.parameters = {ModelKind::kAbg, {abg.a, abg.b, abg.g}};
  fit.sigmas = {abg.sigma_a, abg.sigma_b, abg.sigma_g};
  fit.rms_log10_residual = abg.rms_log10_residual;
  fit.residual_sigma = abg.residual_sigma;
  fit.points = abg.points;
  fit.starts = abg.starts;
  return fit;
}

// `points` must be PointsOf(raw) and `abg` the fit of the same points. Throws
// std::invalid_argument when the data are too few for the model or no start gives a finite cost;
// ChooseModel turns that into a failed candidate, while FitModel lets it through.
ModelFit FitFrom(ModelKind kind, const std::vector<AbgFitPoint>& raw, const Points& points,
                 const AbgFitResult& abg) {
  if (kind == ModelKind::kAbg) {
    ModelFit fit = FitAbgAsModel(abg);
    Finish(fit);
    return fit;
  }
  const std::size_t k = ParameterNames(kind).size();
  if (raw.size() <= k || points.distinct < k) {
    throw std::invalid_argument(
        fmt::format("{} fit: {} points at {} distinct distances rho; {} parameters need more",
                    ModelKindName(kind), raw.size(), points.distinct, k));
  }
  const std::vector<Eigen::VectorXd> starts = StartsOf(kind, points, abg);
  std::vector<Solution> solutions(starts.size());
  // Each task writes only its own slot, so no lock is needed. The best is picked afterwards in
  // start order with a strict comparison, so a tie goes to the earlier start and the result does
  // not depend on scheduling.
  ParallelFor(static_cast<int>(starts.size()), 0, [&](int i) {
    solutions[static_cast<std::size_t>(i)] =
        Solve(kind, points, starts[static_cast<std::size_t>(i)]);
  });
  Solution best;
  for (const Solution& s : solutions) {
    if (s.cost < best.cost) best = s;
  }
  if (!std::isfinite(best.cost))
    throw std::invalid_argument(ModelKindName(kind) +
                                " fit: no starting point led to a finite fit");
  // Two ABg terms: the core (the larger at the smallest rho) first.
  if (kind == ModelKind::kAbg2) {
    // The sum is the same with its terms exchanged, so the solver may return them either way
    // round. Swapping all three parameters leaves the cost unchanged and gives the named values a
    // fixed meaning.
    const Term a = AbgTermOf(best.x[0], best.x[1], best.x[2], std::log(points.rho_low), false);
    const Term b = AbgTermOf(best.x[3], best.x[4], best.x[5], std::log(points.rho_low), false);
    if (b.t > a.t) {
      for (int i = 0; i < 3; ++i) std::swap(best.x[i], best.x[i + 3]);
    }
  }
  ModelFit fit = FitOf(kind, points, best, static_cast<int>(starts.size()));
  Finish(fit);
  return fit;
}

// Where the data lie off a fit: the residuals log10(data / fit) in quarter decades of rho, the
// quarter with the largest mean and the run of its neighbours on the same side beyond 0.05
// (12%), in words ("lies 3x above one ABg inside rho = 0.002"). With `outer`, the outermost
// quarter and its run instead (where a floor shows).
std::string MisfitWords(const std::vector<AbgFitPoint>& points, const ModelParameters& model,
                        const std::string& name, bool outer = false) {
  std::map<int, std::pair<double, int>> bins;
  for (const AbgFitPoint& p : points) {
    if (!(p.rho > 0.0)) continue;
    // floor, not a plain cast, because rho below 1 gives negative numbers that a cast would round
    // toward zero. rho = 0.002 gives 4 * -2.70 = -10.8, bin -11, which spans 0.0018 to 0.0032.
    auto& bin = bins[static_cast<int>(std::floor(4.0 * std::log10(p.rho)))];
    bin.first += std::log10(p.bsdf) - ModelLog10(model, p.rho);
    bin.second += 1;
  }
  std::vector<std::pair<int, double>> means;
  for (const auto& [bin, sum] : bins) means.emplace_back(bin, sum.first / sum.second);
  if (means.empty()) return "";
  std::size_t worst = outer ? means.size() - 1 : 0;
  for (std::size_t i = 1; !outer && i < means.size(); ++i) {
    if (std::fabs(means[i].second) > std::fabs(means[worst].second)) worst = i;
  }
  const bool above = means[worst].second > 0.0;
  const auto same = [&](std::size_t i) {
    return std::fabs(means[i].second) > 0.05 && (means[i].second > 0.0) == above;
  };
  // The run grows outward from the worst quarter, which belongs to it even when its own mean is
  // under 0.05. Quarters without points are not in `means`, so the run can step across a gap in
  // the data.
  std::size_t start = worst, end = worst;
  while (start > 0 && same(start - 1)) --start;
  while (end + 1 < means.size() && same(end + 1)) ++end;
  const double low = std::pow(10.0, means[start].first / 4.0);
  const double high = std::pow(10.0, (means[end].first + 1) / 4.0);
  std::string where;
  if (start == 0) {
    where = fmt::format("inside rho = {:.2g}", high);
  } else if (end + 1 == means.size()) {
    where = fmt::format("beyond rho = {:.2g}", low);
  } else {
    where = fmt::format("at rho {:.2g}..{:.2g}", low, high);
  }
  // The factor is 10 to the absolute mean residual: a mean of -0.3 reads as 2x below.
  return fmt::format("{} {:.2g}x {} {} {}", start == 0 ? "the core lies" : "the data lie",
                     std::pow(10.0, std::fabs(means[worst].second)), above ? "above" : "below",
                     name, where);
}

}  // namespace

ModelFit FitModel(ModelKind kind, const std::vector<AbgFitPoint>& points) {
  const AbgFitResult abg = FitAbg(points);
  return FitFrom(kind, points, PointsOf(points), abg);
}

// Fits ABg once and shares it with every candidate. Data that FitAbg or PointsOf rejects throw
// from here, since both run outside the try; a single model's failure is only recorded.
ModelChoice ChooseModel(const std::vector<AbgFitPoint>& points) {
  const AbgFitResult abg = FitAbg(points);
  const Points prepared = PointsOf(points);
  ModelChoice choice;
  for (const ModelKind kind : AllModelKinds()) {
    try {
      choice.fits.push_back(FitFrom(kind, points, prepared, abg));
    } catch (const std::invalid_argument& e) {
      // A failed model keeps its place in the list, so the fits stay in the order of
      // AllModelKinds(), and its message remains available as the reason it was ruled out.
      ModelFit failed;
      failed.parameters.kind = kind;
      failed.physical = false;
      failed.not_physical = e.what();
      failed.bic = HUGE_VAL;
      failed.rms_log10_residual = HUGE_VAL;
      choice.fits.push_back(failed);
    }
  }
  double lowest = HUGE_VAL;
  for (const ModelFit& f : choice.fits) {
    if (f.physical) lowest = std::min(lowest, f.bic);
  }
  // The simplest physical model within the margin of the lowest BIC; of equal size, the lower.
  bool found = false;
  // A three-parameter model within kBicMargin of the lowest BIC is preferred to a six-parameter
  // one that holds the lowest. ABg and ABC have equal counts, so between them the BIC decides.
  // With no physical fit, `lowest` stays infinite and nothing is chosen.
  for (std::size_t i = 0; i < choice.fits.size(); ++i) {
    const ModelFit& f = choice.fits[i];
    if (!f.physical || f.bic > lowest + kBicMargin) continue;
    const ModelFit& c = choice.fits[choice.chosen];
    if (!found || f.parameters.values.size() < c.parameters.values.size() ||
        (f.parameters.values.size() == c.parameters.values.size() && f.bic < c.bic)) {
      choice.chosen = i;
      found = true;
    }
  }
  const ModelFit& chosen = choice.fits[choice.chosen];
  const ModelFit& one = choice.fits[0];  // abg
  const ModelParameters& abg_model = one.parameters;
  switch (chosen.parameters.kind) {
    case ModelKind::kAbg2:
      choice.reason = "a second term is needed: " + MisfitWords(points, abg_model, "one ABg");
      break;
    case ModelKind::kAbgLambert:
      choice.reason =
          "a diffuse floor is needed: " + MisfitWords(points, abg_model, "one ABg", true);
      break;
    case ModelKind::kAbc:
      choice.reason = fmt::format(
          "the K-correlation shape follows the data better than ABg with as many parameters (rms "
          "{:.3g} against {:.3g} in log10 BSDF)",
          chosen.rms_log10_residual, one.rms_log10_residual);
      break;
    case ModelKind::kAbg: {
      const ModelFit* next = nullptr;
      // Starts at 1 to skip ABg itself, and takes the physical rival with the lowest BIC, whatever
      // its parameter count.
      for (std::size_t i = 1; i < choice.fits.size(); ++i) {
        const ModelFit& f = choice.fits[i];
        if (f.physical && (!next || f.bic < next->bic)) next = &f;
      }
      choice.reason =
          next ? fmt::format(
                     "one ABg suffices: the best of the others, {}, lowers the rms only "
                     "from {:.3g} to {:.3g} in log10 BSDF, too little for its parameters "
                     "(BIC {:.1f} against {:.1f})",
                     ModelKindName(next->parameters.kind), one.rms_log10_residual,
                     next->rms_log10_residual, next->bic, one.bic)
               : std::string("one ABg suffices: no other model made a physical fit");
      break;
    }
  }
  // Replaces whatever the switch wrote, since without a physical fit `chosen` was not set by the
  // selection loop.
  if (!found) choice.reason = "no model made a physical fit: " + choice.fits[0].not_physical;
  return choice;
}

}  // namespace tabscatter::authoring
