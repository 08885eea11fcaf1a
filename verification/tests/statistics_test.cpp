// The chi-square tail and critical value verify judges a node by, against closed forms of the
// distribution derived independently of any library, into the far tail (p down to 1e-22) where
// verify's levels (1e-4 by default, smaller on request) lie.
//
// For k degrees of freedom the survival function is Q(k/2, x/2), the regularised upper incomplete
// gamma. For even k = 2m it is a finite sum, exp(-x/2) sum_{j<m} (x/2)^j / j!, so
//   k = 2: exp(-x/2),   k = 4: exp(-x/2) (1 + x/2);
// for k = 1, X = Z^2 with Z standard normal, so P(X >= x) = P(|Z| >= sqrt x) = erfc(sqrt(x/2)).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "verification/statistics.h"

namespace tabscatter::verification {
namespace {

constexpr double kRelative = 1e-6;

double ClosedFormTail(int dof, double x) {
  switch (dof) {
    case 1:
      return std::erfc(std::sqrt(0.5 * x));
    case 2:
      return std::exp(-0.5 * x);
    case 4:
      return std::exp(-0.5 * x) * (1.0 + 0.5 * x);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

TEST(ChiSquareUpperTail, MatchesClosedFormsFromTheBodyToTheFarTail) {
  // From p near 1 through the usual levels to p ~ 1e-10 (x ~ 42..51) and beyond (x = 100:
  // about 1e-22 for k = 2).
  const double xs[] = {1e-4, 0.01, 0.5,  1.0,   2.0,  3.841459, 7.0,
                       15.0, 30.0, 41.8, 46.05, 51.0, 70.0,     100.0};
  for (const int dof : {1, 2, 4}) {
    for (const double x : xs) {
      const double want = ClosedFormTail(dof, x);
      EXPECT_NEAR(ChiSquareUpperTail(x, dof), want, want * kRelative)
          << "k = " << dof << ", x = " << x;
    }
  }
}

TEST(ChiSquareUpperTail, FarTailKeepsItsRelativeAccuracy) {
  // The statistic at which each closed form falls to 1e-10; a tail taken as 1 - P would have lost
  // every digit there. k = 2 inverts exactly: x = -2 ln p.
  const double p = 1e-10;
  EXPECT_NEAR(ChiSquareUpperTail(-2.0 * std::log(p), 2), p, p * kRelative);
  // k = 4: x/2 = -ln p + ln(1 + x/2), solved by fixed-point iteration (a contraction here).
  double half = -std::log(p);
  for (int i = 0; i < 60; ++i) half = -std::log(p) + std::log1p(half);
  EXPECT_NEAR(ChiSquareUpperTail(2.0 * half, 4), p, p * kRelative);
}

TEST(ChiSquareCriticalValue, InvertsTheTail) {
  // The quantile round trip, and for k = 2 the closed form -2 ln alpha itself.
  for (const double alpha : {0.5, 0.05, 0.01, 1e-4, 1e-10, 1e-15}) {
    EXPECT_NEAR(ChiSquareCriticalValue(alpha, 2), -2.0 * std::log(alpha),
                -2.0 * std::log(alpha) * kRelative)
        << alpha;
    for (const int dof : {1, 2, 4, 10, 100, 1000}) {
      const double x = ChiSquareCriticalValue(alpha, dof);
      ASSERT_TRUE(std::isfinite(x) && x > 0.0) << "k = " << dof << ", alpha = " << alpha;
      EXPECT_NEAR(ChiSquareUpperTail(x, dof), alpha, alpha * kRelative)
          << "k = " << dof << ", alpha = " << alpha;
    }
  }
}

TEST(ChiSquareStatistics, EdgesOfTheDomain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double x;
    int dof;
    double p;
  };
  const Case tails[] = {
      {"x = 0", 0.0, 3, 1.0},          {"x negative", -1.0, 3, 1.0},
      {"x not a number", nan, 3, 1.0}, {"no degrees of freedom", 5.0, 0, 1.0},
      {"x infinite", inf, 3, 0.0},     {"beyond underflow", 1e5, 2, 0.0},
  };
  for (const Case& c : tails) EXPECT_EQ(ChiSquareUpperTail(c.x, c.dof), c.p) << c.what;

  struct Refused {
    const char* what;
    double alpha;
    int dof;
  };
  const Refused refused[] = {{"alpha 0", 0.0, 3},
                             {"alpha 1", 1.0, 3},
                             {"alpha not a number", nan, 3},
                             {"alpha negative", -0.5, 3},
                             {"no degrees of freedom", 0.05, 0}};
  for (const Refused& c : refused)
    EXPECT_TRUE(std::isnan(ChiSquareCriticalValue(c.alpha, c.dof))) << c.what;
}

// Pearson's statistic with its pooling, on counts small enough to do by hand: bins expecting 50,
// 30, 16 and 4 counts of 100; the last (below 5) joins the smallest kept bin (16 -> 20).
TEST(ChiSquareTest, PoolsSmallBinsIntoTheSmallestKeptOne) {
  const ChiSquareResult r = ChiSquareTest({55.0, 25.0, 15.0, 5.0}, {0.5, 0.3, 0.16, 0.04});
  const double want = 25.0 / 50.0 + 25.0 / 30.0 + 0.0 / 20.0;
  EXPECT_NEAR(r.statistic, want, 1e-12);
  EXPECT_EQ(r.degrees_of_freedom, 2);
  EXPECT_NEAR(r.p_value, std::exp(-0.5 * want), std::exp(-0.5 * want) * kRelative);
}

}  // namespace
}  // namespace tabscatter::verification
