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
ChiSquareResult ChiSquareTest(const std::vector<double>& observed,
                              const std::vector<double>& expected);

// Upper tail of the chi-square distribution: P(X >= x) for `dof` degrees of freedom. 1 for x not
// above 0 (or not a number) and for dof below 1; 0 for an infinite x.
double ChiSquareUpperTail(double x, int dof);

// The critical value of the test at level alpha: the x whose upper tail P(X >= x) is alpha, for
// `dof` degrees of freedom (the inverse of ChiSquareUpperTail). Not a number unless alpha lies
// strictly between 0 and 1 and dof is at least 1.
double ChiSquareCriticalValue(double alpha, int dof);

}  // namespace tabscatter::verification
