#include "verification/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <boost/math/distributions/chi_squared.hpp>

#include "scatter_model/checks.h"
namespace tabscatter::verification {

namespace {

// Boost.Math's default policies throw on a domain error and on overflow. The arguments below are
// checked first, so neither can happen; an underflowing tail (a statistic far beyond any table)
// is 0, which is the policy's default as well.
using boost::math::chi_squared;
using boost::math::complement;

}  // namespace

double ChiSquareUpperTail(double x, int dof) {
  if (dof <= 0) return 1.0;
  if (!(x > 0.0)) return 1.0;  // also a statistic that is not a number
  if (std::isinf(x)) return 0.0;
  // Q(k/2, x/2), the regularised upper incomplete gamma, computed directly rather than as 1 - P:
  // the small p-values verify compares with alpha keep their relative accuracy.
  return boost::math::cdf(complement(chi_squared(dof), x));
}

double ChiSquareCriticalValue(double alpha, int dof) {
  if (dof <= 0 || !(alpha > 0.0 && alpha < 1.0)) return std::numeric_limits<double>::quiet_NaN();
  return boost::math::quantile(complement(chi_squared(dof), alpha));
}

ChiSquareResult ChiSquareTest(const std::vector<double>& observed,
                              const std::vector<double>& expected) {
  // The same bins, counted and predicted: a shorter list would silently drop bins from the test.
  TABSCATTER_DCHECK(observed.size() == expected.size());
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
    const auto smallest =
        std::min_element(kept_expected.begin(), kept_expected.end()) - kept_expected.begin();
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
