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

#include "generator.h"
#include "scatter_model.h"
#include "table_choice.h"

namespace tabscatter {

// Linear interpolation of a 101-entry quantile row at percentile x (0..100): entry floor(x) with
// weight ceil(x) - x plus entry ceil(x) with weight x - floor(x); entry x itself at a whole x.
double InterpolateRowQuantiles(const double* row_quantiles, double percentile);

// Bilinear interpolation of ColumnQuantiles at a fractional row coordinate and percentile s,
// with the same weights in both directions. A whole-number row takes that row alone; a row
// outside 0..127 contributes nothing, so no row outside the table is ever read.
double InterpolateColumnQuantiles(const double* column_quantiles, double row, double percentile);

struct Offset {
  double a = 0.0;  // along v, from the row coordinate
  double b = 0.0;  // along u, from the column coordinate
};

// The offset a pair of coordinates (0..127) stands for, mirrored by the signs.
inline Offset OffsetFromCoordinates(double row, double col, const MirrorSigns& signs) {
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
inline Direction TurnOffset(const ScatterFrame& f, double a, double b, double L) {
  const Direction& k = f.k;
  return {L * k.l + (b * k.n - a * f.lm) * f.inv_e,  //
          L * k.m + a * f.e,                          //
          L * k.n - (a * k.m * k.n + b * k.l) * f.inv_e};
}

// The offset (a, b) of a direction d in the frame about k: its components along v and u. The
// inverse of TurnOffset for unit directions; the tools use it to compare traced rays with a table.
inline Offset OffsetOfDirection(const ScatterFrame& f, const Direction& d) {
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
// repeats until it is not on the negative side of `normal`. Returns false, leaving `out`
// untouched, when kMaxRestarts restarts have all been discarded.
bool SampleDirection(const Direction& k, const Direction& normal, const MirrorSigns& signs,
                     const ScatterTable& table, Generator& generator, Direction& out);

// One whole ray after the normal test and the load: ChooseTable then SampleDirection for a
// generator seeded with `seed`, with the same draws, the same table choice in `current` and the
// same result, bit for bit. The common ray (no zero among its first four draws, a table within
// 0..127, its first candidate kept) runs as one straight sequence with no loop and no
// unpredictable branch; every other ray is handed to ChooseTable and SampleDirection from the
// start.
bool ScatterRay(const Direction& k, const Direction& normal, std::uint32_t seed,
                const ScatterTableSet& set, CurrentTableChoice& current, Direction& out);

}  // namespace tabscatter
