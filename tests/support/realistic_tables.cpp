#include "tests/support/realistic_tables.h"

#include <cmath>

namespace tabscatter::testing {

void FillRealistic(ScatterTableSet& set) {
  // An odd, increasing quantile function about a centre: centre + w (0.6 t + 0.4 t^3) for
  // t = (p - 50) / 50, clamped to the grid.
  auto quantile = [](double centre, double w, int p) {
    const double t = (p - 50.0) / 50.0;
    return std::fmin(127.0, std::fmax(0.0, centre + w * (0.6 * t + 0.4 * t * t * t)));
  };
  for (int slot = 0; slot < kTableCount; ++slot) {
    const double width = 20.0 + 8.0 * (slot / kPhiNodes);
    const double shift = 2.0 * (slot % kPhiNodes);
    for (int k = 0; k < kQuantileCount; ++k) set.row_quantiles[slot][k] = quantile(63.5, width, k);
    for (int r = 0; r < GridSize; ++r) {
      const double centre = 63.5 + shift + 0.1 * (r - 63.5);
      for (int k = 0; k < kQuantileCount; ++k) {
        set.column_quantiles[slot][r * kQuantileCount + k] = quantile(centre, 0.8 * width, k);
      }
    }
    set.table_scalar[slot] = 0.5 + 0.01 * slot;
  }
}

}  // namespace tabscatter::testing
