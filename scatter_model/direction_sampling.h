// Offset sampling and direction construction.
//
// A table describes a density over a 128 x 128 grid of direction-cosine offsets by its quantile
// functions: RowQuantiles is the inverse cumulative distribution over rows at percentiles
// 0..100, and each row of ColumnQuantiles the inverse cumulative distribution over columns within
// that row. A sample is therefore drawn by two-stage inverse-transform sampling: a uniform
// percentile y gives the row coordinate by linear interpolation in RowQuantiles, then a second
// percentile s gives the column coordinate by bilinear interpolation in ColumnQuantiles between
// the two rows around that (fractional) row coordinate. Interpolating the quantile functions,
// rather than building a piecewise-constant inverse from a histogram, keeps the sampled offsets
// continuous with only 101 stored percentiles per row.
//
// Coordinates 0..127 map to offsets -0.5..+0.5: a = (row / 127 - 0.5) * sy along v and
// b = -(col / 127 - 0.5) * sx along u, where (u, v) is an orthonormal frame perpendicular to the
// incoming direction k:
//   u = (n, 0, -l) / e,   v = k x u = (-l m, e^2, -m n) / e,   e = sqrt(l^2 + n^2).
// The scattered direction is L k + b u + a v with L = sqrt(1 - a^2 - b^2). The mirror signs carry
// the first-quadrant table into the ray's own azimuth quadrant. Candidates on the negative side of
// the surface normal are drawn again.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scatter_model/checks.h"
#include "scatter_model/generator.h"
#include "scatter_model/node_choice.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"

namespace tabscatter {

// Linear interpolation of a 101-entry quantile row at percentile x (0..100): entry floor(x) with
// weight ceil(x) - x plus entry ceil(x) with weight x - floor(x); entry x itself at a whole x.
double InterpolateRowQuantiles(const double* row_quantiles, double percentile);

// Bilinear interpolation of ColumnQuantiles at a fractional row coordinate and percentile s,
// with the same weights in both directions. A whole-number row takes that row alone; a row
// outside 0..127 contributes nothing, so no row outside the table is ever read.
double InterpolateColumnQuantiles(const double* column_quantiles, double row, double percentile);

// A coordinate brought back within 0..127. Interpolated between entries within 0..127, a
// coordinate lies within them as well in exact arithmetic, but rounding can carry it one unit in
// the last place past the edge: 127 w + 127 (1 - w) can come out as 127.00000000000001. The
// offset would then exceed 0.5, and at a corner of the grid K = a^2 + b^2 would exceed 0.5, an
// attempt that turns no offset into a direction. Every coordinate within 0..127 comes back
// unchanged, bit for bit; so does a not-a-number.
inline double WithinGrid(double coordinate) {
  if (coordinate > kMaxCoordinate) return kMaxCoordinate;
  if (coordinate < 0.0) return 0.0;
  return coordinate;
}

// A draw of the sampling loop as a percentile, 100 * draw / 32767: above 0 and at most 100 for a
// draw that is not 0.
inline double PercentileOfDraw(int draw) { return 100.0 * UnitOfDraw(draw); }

struct Offset {
  double a = 0.0;  // along v, from the row coordinate
  double b = 0.0;  // along u, from the column coordinate
};

// The offset a pair of coordinates (0..127) stands for, mirrored by the signs. The coordinates
// are first brought within 0..127, so that |a| and |b| never exceed 0.5 and K = a^2 + b^2 never
// exceeds 0.5. The interpolations themselves take the coordinates as they come: a row a hair past
// 127 reads row 127 alone, as ever, and every ray off the edge keeps its bits.
inline Offset OffsetFromCoordinates(double row, double col, const MirrorSigns& signs) {
  row = WithinGrid(row);
  col = WithinGrid(col);
  return {(row / 127.0 - 0.5) * signs.sy, -(col / 127.0 - 0.5) * signs.sx};
}

// The frame (u, v) about an incoming direction k, as the per-call quantities e, 1/e and l*m.
struct ScatterFrame {
  Direction k;
  double e = 0.0;
  double inv_e = 0.0;
  double lm = 0.0;
};

inline ScatterFrame FrameAbout(const Direction& k) {
  ScatterFrame frame;
  frame.k = k;
  frame.e = std::sqrt(k.l * k.l + k.n * k.n);
  frame.inv_e = 1.0 / frame.e;
  frame.lm = k.l * k.m;
  return frame;
}

// L k + b u + a v.
inline Direction OffsetToDirection(const ScatterFrame& f, double a, double b, double L) {
  const Direction& k = f.k;
  return {L * k.l + (b * k.n - a * f.lm) * f.inv_e,  //
          L * k.m + a * f.e,                         //
          L * k.n - (a * k.m * k.n + b * k.l) * f.inv_e};
}

// The offset (a, b) of a direction d in the frame about k: its components along v and u. The
// inverse of OffsetToDirection for unit directions; the tools use it to compare traced rays with a table.
inline Offset DirectionToOffset(const ScatterFrame& f, const Direction& d) {
  const Direction& k = f.k;
  const double along_u = (d.l * k.n - d.n * k.l) * f.inv_e;
  const double along_v = (-d.l * f.lm + d.m * f.e * f.e - d.n * k.m * k.n) * f.inv_e;
  return {along_v, along_u};
}

// The most restarts after a candidate on the negative side of the normal before a ray is refused.
inline constexpr int kMaxRestarts = 1000;
// The most attempts in a row whose candidate has x^2 + y^2 above 1.
inline constexpr int kMaxAttemptsWithoutRestart = 1001;

// Draws a scattered direction for incoming direction k from `table`, mirrored by `signs`, and
// repeats until it is not on the negative side of `normal`. The coordinates are brought within
// 0..127 (WithinGrid), so every attempt computes its candidate, and what `out` receives is always
// a candidate of this call. Returns false, leaving `out` untouched, when kMaxRestarts restarts
// have all been discarded.
bool SampleDirection(const Direction& k, const Direction& normal, const MirrorSigns& signs,
                     const ScatterTable& table, Generator& generator, Direction& out);

// ---- The whole ray, fused -----------------------------------------------------------------

// What the general path makes of one ray: whether it scattered, and the direction if it did.
struct GeneralRayResult {
  bool scattered = false;
  Direction direction;
};

// The general path for one ray from its first draw, with the export's refusal of a result that
// is not finite: ChooseTable, then SampleDirection, on a generator seeded with `seed`. The fused
// path's hand-over for rays with a zero among their first four draws and for rays whose node is
// not certain without acos and atan2 (node_choice.h). Out of line, cold, and given its inputs by
// value, so that the fused path never needs them in memory.
[[gnu::cold]] GeneralRayResult ScatterRayFromTheStart(Direction k, Direction normal,
                                                      std::uint32_t seed,
                                                      const ScatterTableSet& set);

// The general loop from the first attempt, for a ray whose table choice is made: `table` and
// `signs` with the generator past its two draws. The fused path's hand-over for a first
// candidate that it does not keep. Out of line and cold, like ScatterRayFromTheStart.
[[gnu::cold]] GeneralRayResult ScatterRayFromTheFirstAttempt(Direction k, Direction normal,
                                                             MirrorSigns signs, ScatterTable table,
                                                             std::uint32_t seed);

namespace fused {

inline bool IsFinite(const Direction& d) {
  return std::isfinite(d.l) && std::isfinite(d.m) && std::isfinite(d.n);
}

}  // namespace fused

// One whole ray after the normal test and the load: ChooseTable then SampleDirection for a
// generator seeded with `seed`, with the same draws, the same table and the same result, bit for
// bit. The common ray (no zero among its first four draws, a table within
// 0..127, its first candidate kept) runs as one straight sequence with no loop and no branch that
// the data predicts badly; every other ray is handed to ChooseTable and SampleDirection from the
// start. The node is found without acos and atan2 wherever it is certain (node_choice.h); the few
// rays near a change of node (about 40 in 10^6) call the exact computation. Always inlined, so
// that the exported function holds the whole per-ray path, with no call on the common ray.
//
// A result that is not finite (direction cosines so large that the frame about them overflows)
// is refused as well: false, `out` then holds nothing of use.
[[gnu::always_inline]] inline bool ScatterRay(const Direction& k, const Direction& normal,
                                              std::uint32_t seed, const ScatterTableSet& set,
                                              Direction& out) {
  // The call's first four draws depend on the seed alone: u1 and u2 of the table choice, then r1
  // and r2 of the first attempt. Nothing waits for them, so their integer mixing runs beside the
  // node's square root and polynomials.
  Generator generator(seed);
  const int draw_u1 = generator.Draw();
  const int draw_u2 = generator.Draw();
  const int draw_r1 = generator.Draw();
  const int draw_r2 = generator.Draw();
  auto hand_over = [&](const GeneralRayResult& result) {
    if (result.scattered) out = result.direction;
    return result.scattered;
  };
  // A zero draw is drawn again (u1, u2) or restarts the attempt (r1, r2): the loops of the
  // general path, which one ray in 8,192 takes.
  if ((draw_u1 == 0) | (draw_u2 == 0) | (draw_r1 == 0) | (draw_r2 == 0)) {
    return hand_over(ScatterRayFromTheStart(k, normal, seed, set));
  }

  // ChooseTable in nodes, without acos and atan2 (node_choice.h). A ray too close to a change of
  // node for that (about 40 in 10^6) goes to the general path, which computes them.
  NodeChoice node;
  const NodeVerdict verdict = ChooseNodeWithoutAngles(k, draw_u1, draw_u2, node);
  if (verdict == NodeVerdict::kRefused) return false;
  if (verdict == NodeVerdict::kUncertain)
    return hand_over(ScatterRayFromTheStart(k, normal, seed, set));
  const MirrorSigns signs = node.signs;
  const int slot = node.slot;
  const double* const row_quantiles = set.row_quantiles[slot];
  const double* const column_quantiles = set.column_quantiles[slot];

  // InterpolateRowQuantiles: y lies in (0, 100], so truncation is floor, and floor + 1 is ceil
  // unless y is whole. The only whole y is 100 (draw 32767: 100 d / 32767 lies at least 1/32767
  // from every whole number otherwise), where the weights are 1 and 0 and the second entry is the
  // row's spare value, kept 0: entry 100 + 0 * 0, which is entry 100 itself but for the sign of a
  // zero (-0 + 0 = +0), and no later step tells the zeros apart (the range test, the truncation
  // and (row / 127 - 0.5) treat them alike). So the whole case needs no branch of its own.
  const double y = PercentileOfDraw(draw_r2);
  const int i = static_cast<int>(y);
  const double y_lower = i;
  // The set is a loaded one (EnsureTableSetLoaded checked every entry): both entries within
  // 0..127 (entry 101 is the spare 0), so the row is not below 0 and the one test below is enough.
  TABSCATTER_DCHECK(i >= 0 && i < kQuantileCount && IsValidCoordinate(row_quantiles[i]) &&
                    IsValidCoordinate(row_quantiles[i + 1]));
  const double row =
      row_quantiles[i] * ((y_lower + 1.0) - y) + row_quantiles[i + 1] * (y - y_lower);
  {
    // The column entries' lines, asked for as soon as the first row entry is known: the row
    // coordinate usually lies between it and the next entry, in the same row of ColumnQuantiles.
    const int near_row = std::min(static_cast<int>(row_quantiles[i]), GridSize - 2);
    const double* near =
        column_quantiles + near_row * kQuantileCount + static_cast<int>(PercentileOfDraw(draw_r1));
    __builtin_prefetch(near);
    __builtin_prefetch(near + kQuantileCount);
  }

  // InterpolateColumnQuantiles, for a row within 0..127. A row is a sum of entries within 0..127
  // times weights that are not negative, so it is never below 0 (at most -0), and the one test
  // says whether it lies within the table; a row that rounding carried past 127 goes to the
  // general loop below, which finds the same attempt. Both rows' addresses are known together,
  // so their cache misses overlap.
  const double s = PercentileOfDraw(draw_r1);
  if (row <= kMaxCoordinate) {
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
    const double col =
        row_lower == row ? row_term(r, 1.0)
                         : row_term(r, (row_lower + 1.0) - row) + row_term(r + 1, row - row_lower);

    // OffsetFromCoordinates. The row lies within 0..127 here, and like it the column coordinate
    // is never below 0 (at most -0), so WithinGrid is the lesser of the coordinate and 127, one
    // instruction, and nothing for the row.
    const Offset offset{(row / 127.0 - 0.5) * signs.sy,
                        -(std::min(col, kMaxCoordinate) / 127.0 - 0.5) * signs.sx};
    const double K = offset.a * offset.a + offset.b * offset.b;
    const Direction candidate =
        OffsetToDirection(FrameAbout(k), offset.a, offset.b, std::sqrt(1.0 - K));

    // The first candidate, kept as the general loop keeps it: at most unit length in x and y, not
    // on the negative side of the normal. The tests are written the other way round, so that a
    // not-a-number fails them: l and m are then finite, and with n finite the result needs no
    // further check. A candidate the general loop would keep with a not-a-number in it goes to
    // that loop, which finds it again and refuses it there.
    if (candidate.l * candidate.l + candidate.m * candidate.m <= 1.0 &&
        candidate.l * normal.l + candidate.m * normal.m + candidate.n * normal.n >= 0.0 &&
        std::isfinite(candidate.n)) {
      out = candidate;
      return true;
    }
  }
  // A row beyond the table, or a first candidate not kept: the general loop from the first
  // attempt, with the generator where the table choice left it.
  return hand_over(
      ScatterRayFromTheFirstAttempt(k, normal, signs, {row_quantiles, column_quantiles}, seed));
}

}  // namespace tabscatter
