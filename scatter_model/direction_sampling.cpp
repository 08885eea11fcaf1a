#include "direction_sampling.h"

#include <cmath>

namespace tabscatter {

double InterpolateRowQuantiles(const double* row_quantiles, double percentile) {
  const double lower = std::floor(percentile);
  const double upper = std::ceil(percentile);
  const int i = static_cast<int>(lower);
  if (lower == upper) return row_quantiles[i];
  return row_quantiles[i] * (upper - percentile) + row_quantiles[i + 1] * (percentile - lower);
}

double InterpolateColumnQuantiles(const double* column_quantiles, double row, double percentile) {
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
  Direction candidate = k;
  for (int restarts = 0; restarts <= kMaxRestarts;) {
    bool restart_attempt = false;
    for (int attempt = 1; attempt <= kMaxAttemptsWithoutRestart; ++attempt) {
      // A zero draw restarts the attempt, counter included, instead of being drawn again.
      const int draw1 = generator.Draw();
      if (draw1 == 0) { restart_attempt = true; break; }
      const int draw2 = generator.Draw();
      if (draw2 == 0) { restart_attempt = true; break; }
      const double s = 100.0 * (draw1 / 32767.0);
      const double y = 100.0 * (draw2 / 32767.0);

      const double row = InterpolateRowQuantiles(table.row_quantiles, y);
      const double col = InterpolateColumnQuantiles(table.column_quantiles, row, s);
      const Offset offset = OffsetFromCoordinates(row, col, signs);

      const double K = offset.a * offset.a + offset.b * offset.b;
      double T = K;
      if (K <= 0.5) {
        candidate = TurnOffset(frame, offset.a, offset.b, std::sqrt(1.0 - K));
        T = candidate.l * candidate.l + candidate.m * candidate.m;
      }
      if (!(T > 1.0)) break;
    }
    if (restart_attempt) continue;

    if (!(candidate.l * normal.l + candidate.m * normal.m + candidate.n * normal.n < 0.0)) {
      out = candidate;
      return true;
    }
    ++restarts;
  }
  return false;
}

namespace {

// A draw as the percentile 100 * draw / 32767, formed as the sampling loop forms it.
inline double PercentileOfDraw(int draw) { return 100.0 * (draw / 32767.0); }

// The number of the thresholds step, 2 step, ..., count step that `angle` (never negative)
// reaches: floor(angle / step), capped at `count`, by comparisons that run side by side instead of
// a division. The cap is harmless where it is used: a polar node of 5 or more is refused either
// way, and a folded azimuth never exceeds 90 degrees.
//
// The comparisons are exact, and so is the division they replace: for a double angle and a
// whole k, angle / step rounds to k or more only when angle >= k step, because the doubles near
// k step lie at least 4 (step 5) or 8 (step 15) times as far apart as those near k, farther than
// the rounding can reach. So the lower node is the one PlaceIncidence finds as floor(angle / step).
template <int count>
inline int NodeBelow(double angle, double step) {
  int node = 0;
  for (int i = 1; i <= count; ++i) node += angle >= i * step ? 1 : 0;
  return node;
}

}  // namespace

bool ScatterRay(const Direction& k, const Direction& normal, std::uint32_t seed,
                const ScatterTableSet& set, CurrentTableChoice& current, Direction& out) {
  // The call's first four draws depend on the seed alone: u1 and u2 of the table choice, then r1
  // and r2 of the first attempt. Taken up front, their integer mixing and the divisions that make
  // them percentiles overlap the acos and atan2 instead of waiting behind them.
  Generator generator(seed);
  const int draw_u1 = generator.Draw();
  const int draw_u2 = generator.Draw();
  const int draw_r1 = generator.Draw();
  const int draw_r2 = generator.Draw();
  // A zero draw is drawn again (u1, u2) or restarts the attempt (r1, r2): the loops of the
  // general path, which one ray in 8,192 takes.
  if ((draw_u1 == 0) | (draw_u2 == 0) | (draw_r1 == 0) | (draw_r2 == 0)) {
    Generator again(seed);
    MirrorSigns signs;
    if (!ChooseTable(k, again, set, current, signs)) return false;
    return SampleDirection(k, normal, signs, current.table, again, out);
  }
  const double u1 = draw_u1 / 32767.0;
  const double u2 = draw_u2 / 32767.0;
  const double s = PercentileOfDraw(draw_r1);
  const double y = PercentileOfDraw(draw_r2);

  // PlaceIncidence, with the lower nodes found by NodeBelow.
  if (!(k.n >= -1.0 && k.n <= 1.0) || !std::isfinite(k.l) || !std::isfinite(k.m)) return false;
  double theta = std::acos(k.n) * kDegreesPerRadian;
  double phi = 0.0;
  MirrorSigns signs;
  if (theta < kPolarZeroThreshold) {
    theta = 0.0;
  } else {
    signs.sx = k.l < 0.0 ? -1.0 : 1.0;
    signs.sy = k.m < 0.0 ? -1.0 : 1.0;
    phi = std::atan2(std::fabs(k.m), std::fabs(k.l)) * kDegreesPerRadian;
  }
  const int theta_base = NodeBelow<kThetaNodes>(theta, 5.0);
  const int phi_base = NodeBelow<kPhiNodes - 1>(phi, 15.0);
  const double theta_fraction = (theta - 5.0 * theta_base) * 0.2;
  const double phi_fraction = (phi - 15.0 * phi_base) / 15.0;

  // ChooseGridIndex in nodes: the upper polar node when the polar fraction exceeds u1, the upper
  // azimuth node when the azimuth fraction exceeds u2. A polar node beyond the grid is a grid
  // index above MaxGridIndex: the ray is refused.
  const int theta_node = theta_base + (theta_fraction > u1 ? 1 : 0);
  const int phi_node = phi_base + (phi_fraction > u2 ? 1 : 0);
  if (theta_node >= kThetaNodes) return false;
  const int slot = kPhiNodes * theta_node + phi_node;
  const double* const row_quantiles = set.row_quantiles[slot];
  const double* const column_quantiles = set.column_quantiles[slot];
  // SelectTable, stored whether or not the node changed: the same values, and no branch on
  // whether this ray's node is the last one's, which over a mix of incidences is a coin toss.
  current.table.row_quantiles = row_quantiles;
  current.table.column_quantiles = column_quantiles;
  current.grid_index = GridIndex(theta_node, phi_node);

  // InterpolateRowQuantiles: y lies in (0, 100], so truncation is floor, and floor + 1 is ceil
  // unless y is whole.
  const int i = static_cast<int>(y);
  const double y_lower = i;
  const double row = y_lower == y ? row_quantiles[i]
                                  : row_quantiles[i] * ((y_lower + 1.0) - y) +
                                        row_quantiles[i + 1] * (y - y_lower);

  // InterpolateColumnQuantiles, for a row within 0..127 (any other row is left to it). Both rows'
  // addresses are known together, so their cache misses overlap.
  double col;
  if (row >= 0.0 && row <= kMaxCoordinate) {
    const int r = static_cast<int>(row);
    const double row_lower = r;
    const int c = static_cast<int>(s);
    const double col_lower = c;
    const bool whole_column = col_lower == s;
    const double col_upper = col_lower + 1.0;
    auto row_term = [&](int q_row, double row_weight) {
      const double* q = column_quantiles + q_row * kQuantileCount;
      if (whole_column) return row_weight * q[c];
      return row_weight * (col_upper - s) * q[c] + row_weight * (s - col_lower) * q[c + 1];
    };
    col = row_lower == row
              ? row_term(r, 1.0)
              : row_term(r, (row_lower + 1.0) - row) + row_term(r + 1, row - row_lower);
  } else {
    col = InterpolateColumnQuantiles(column_quantiles, row, s);
  }

  // The first candidate, kept as the general loop keeps it: an offset within the unit disc, at
  // most unit length in x and y, not on the negative side of the normal.
  const Offset offset = OffsetFromCoordinates(row, col, signs);
  const double K = offset.a * offset.a + offset.b * offset.b;
  if (K <= 0.5) {
    const Direction candidate = TurnOffset(FrameAbout(k), offset.a, offset.b, std::sqrt(1.0 - K));
    if (!(candidate.l * candidate.l + candidate.m * candidate.m > 1.0) &&
        !(candidate.l * normal.l + candidate.m * normal.m + candidate.n * normal.n < 0.0)) {
      out = candidate;
      return true;
    }
  }
  // Any other first attempt: the general loop from the first attempt, with the generator where
  // the table choice left it.
  Generator again(seed);
  again.Draw();
  again.Draw();
  return SampleDirection(k, normal, signs, current.table, again, out);
}

}  // namespace tabscatter
