#include "verification/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>


namespace tabscatter::verification {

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
  return half < a + 1.0 ? 1.0 - LowerGammaSeries(a, half) : UpperGammaFraction(a, half);
}

ChiSquareResult ChiSquareTest(const std::vector<double>& observed, const std::vector<double>& expected) {
  const double n = std::accumulate(observed.begin(), observed.end(), 0.0);
  const double total_probability = std::accumulate(expected.begin(), expected.end(), 0.0);
  ChiSquareResult result;
  std::vector<double> kept_observed, kept_expected;
  double pooled_observed = 0.0, pooled_expected = 0.0;
  for (std::size_t i = 0; i < observed.size() && i < expected.size(); ++i) {
    const double e = total_probability > 0.0 ? n * expected[i] / total_probability : 0.0;
    if (e < 5.0) {
      pooled_observed += observed[i];
      pooled_expected += e;
    } else {
      kept_observed.push_back(observed[i]);
      kept_expected.push_back(e);
    }
  }
  if (pooled_expected >= 5.0 || kept_expected.empty()) {
    kept_observed.push_back(pooled_observed);
    kept_expected.push_back(std::max(pooled_expected, 1e-9));
  } else {
    const auto smallest = std::min_element(kept_expected.begin(), kept_expected.end()) - kept_expected.begin();
    kept_observed[smallest] += pooled_observed;
    kept_expected[smallest] += pooled_expected;
  }
  for (std::size_t i = 0; i < kept_expected.size(); ++i) {
    const double d = kept_observed[i] - kept_expected[i];
    result.statistic += d * d / kept_expected[i];
  }
  const int cells = static_cast<int>(kept_expected.size());
  result.degrees_of_freedom = std::max(cells - 1, 1);
  result.p_value = ChiSquareUpperTail(result.statistic, result.degrees_of_freedom);
  return result;
}

}  // namespace tabscatter::verification
