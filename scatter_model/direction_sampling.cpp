#include "scatter_model/direction_sampling.h"

#include <cmath>
#include "scatter_model/checks.h"

namespace tabscatter {

double InterpolateRowQuantiles(const double* row_quantiles, double percentile) {
  // Entries floor and ceil of the percentile are read: 0..100, and entry 101 (the spare value)
  // only with weight 0 at a whole percentile below 100, which takes entry floor alone.
  TABSCATTER_DCHECK(percentile >= 0.0 && percentile <= 100.0);
  const double lower = std::floor(percentile);
  const double upper = std::ceil(percentile);
  const int i = static_cast<int>(lower);
  if (lower == upper) return row_quantiles[i];
  return row_quantiles[i] * (upper - percentile) + row_quantiles[i + 1] * (percentile - lower);
}

double InterpolateColumnQuantiles(const double* column_quantiles, double row, double percentile) {
  // The row may lie anywhere (rows outside the table add nothing), the percentile may not: its
  // entries are read within each row.
  TABSCATTER_DCHECK(percentile >= 0.0 && percentile <= 100.0);
  const double row_lower = std::floor(row);
  const double row_upper = std::ceil(row);
  const double col_lower = std::floor(percentile);
  const double col_upper = std::ceil(percentile);
  const int c = static_cast<int>(col_lower);
  const bool whole_column = col_lower == col_upper;

  // One row's interpolation at the percentile, scaled by the row's weight.
  auto row_term = [&](double r, double row_weight) {
    if (!(r >= 0.0 && r <= kMaxCoordinate)) return 0.0;  // rows outside the table add nothing
    const double* q = column_quantiles + static_cast<int>(r) * kQuantileCount;
    if (whole_column) return row_weight * q[c];
    return row_weight * (col_upper - percentile) * q[c] +
           row_weight * (percentile - col_lower) * q[c + 1];
  };

  if (row_lower == row_upper) return row_term(row_lower, 1.0);
  return row_term(row_lower, row_upper - row) + row_term(row_upper, row - row_lower);
}

bool SampleDirection(const Direction& k, const Direction& normal, const MirrorSigns& signs,
                     const ScatterTable& table, Generator& generator, Direction& out) {
  const ScatterFrame frame = FrameAbout(k);
  for (int restarts = 0; restarts <= kMaxRestarts;) {
    // The candidate of this pass's last attempt. A zero draw ends the pass before any candidate
    // is tested; every other pass computes one in each of its attempts.
    Direction candidate;
    bool zero_draw = false;
    for (int attempt = 1; attempt <= kMaxAttemptsWithoutRestart; ++attempt) {
      // A zero draw restarts the attempt, counter included, instead of being drawn again.
      const int draw1 = generator.Draw();
      if (draw1 == 0) {
        zero_draw = true;
        break;
      }
      const int draw2 = generator.Draw();
      if (draw2 == 0) {
        zero_draw = true;
        break;
      }
      const double s = PercentileOfDraw(draw1);
      const double y = PercentileOfDraw(draw2);

      // OffsetFromCoordinates brings both coordinates within 0..127, so each offset lies within
      // -0.5..0.5 and K = a^2 + b^2 is at most 0.5 (rounding is monotonic, so the division, the
      // subtraction, the squares and the sum never carry a value past a bound that is itself a
      // double): every attempt turns its offset into a direction, and the test of K > 0.5 that
      // would leave an attempt without one never passes. Only a not-a-number entry, which no
      // loaded table holds, leaves K undefined, and then the candidate is not-a-numbers too,
      // never an older direction.
      const double row = InterpolateRowQuantiles(table.row_quantiles, y);
      const double col = InterpolateColumnQuantiles(table.column_quantiles, row, s);
      const Offset offset = OffsetFromCoordinates(row, col, signs);
      const double K = offset.a * offset.a + offset.b * offset.b;
      candidate = OffsetToDirection(frame, offset.a, offset.b, std::sqrt(1.0 - K));
      if (!(candidate.l * candidate.l + candidate.m * candidate.m > 1.0)) break;
    }
    if (zero_draw) continue;

    if (!(candidate.l * normal.l + candidate.m * normal.m + candidate.n * normal.n < 0.0)) {
      out = candidate;
      return true;
    }
    ++restarts;
  }
  return false;
}

GeneralRayResult ScatterRayFromTheStart(Direction k, Direction normal, std::uint32_t seed,
                                        const ScatterTableSet& set) {
  GeneralRayResult result;
  Generator generator(seed);
  TableChoice choice;
  MirrorSigns signs;
  if (!ChooseTable(k, generator, set, choice, signs)) return result;
  result.scattered = SampleDirection(k, normal, signs, choice.table, generator, result.direction) &&
                     fused::IsFinite(result.direction);
  return result;
}

GeneralRayResult ScatterRayFromTheFirstAttempt(Direction k, Direction normal, MirrorSigns signs,
                                               ScatterTable table, std::uint32_t seed) {
  GeneralRayResult result;
  Generator generator(seed);
  generator.Draw();
  generator.Draw();
  result.scattered = SampleDirection(k, normal, signs, table, generator, result.direction) &&
                     fused::IsFinite(result.direction);
  return result;
}

}  // namespace tabscatter
