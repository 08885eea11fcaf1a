// The chi-square tail that verify turns into p-values.
#include <gtest/gtest.h>

#include "verification/statistics.h"

namespace tabscatter {
namespace {

TEST(ChiSquareUpperTail, MatchesTabulatedCriticalValues) {
  // Standard table values: P(X >= x) for the given degrees of freedom.
  struct Case {
    int dof;
    double x, p;
  };
  const Case cases[] = {{1, 3.841459, 0.05},
                        {2, 9.210340, 0.01},
                        {10, 18.307038, 0.05},
                        {10, 2.558212, 0.99},
                        {100, 124.342113, 0.05}};
  for (const Case& c : cases)
    EXPECT_NEAR(verification::ChiSquareUpperTail(c.x, c.dof), c.p, c.p * 1e-3)
        << c.dof << " " << c.x;
}

}  // namespace
}  // namespace tabscatter
