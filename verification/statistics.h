// The statistics verify draws its verdicts from: Pearson's chi-square of ray counts against the
// probabilities the tables give, and its upper tail.
#pragma once

#include <vector>

namespace tabscatter::verification {

struct ChiSquareResult {
  double statistic = 0.0;
  int degrees_of_freedom = 0;
  double p_value = 1.0;
};

// Pearson's chi-square of `observed` counts against `expected` probabilities (the same bins; the
// probabilities are normalised to the counts' total). Bins expected to hold fewer than 5 counts are
// pooled into one, as the chi-square approximation needs; a pool that is still that small joins
// the smallest kept bin.
ChiSquareResult ChiSquareTest(const std::vector<double>& observed, const std::vector<double>& expected);

// Upper tail of the chi-square distribution: P(X >= x) for `dof` degrees of freedom.
double ChiSquareUpperTail(double x, int dof);

}  // namespace tabscatter::verification
