// Fitting a node's sampling table to a continuous scatter density.
//
// The library samples a table in two stages (table_distribution.h): a row from RowQuantiles, then a
// column from the column quantiles of the two whole rows around it, blended linearly by the row's
// fraction. Between two percentiles each stage spreads its 1% evenly. So the best the table can do
// is to put every percentile exactly where the source's own cumulative distribution reaches it,
// and this is what the fit does, on the fine lattice of the source (fine_density.h), bilinear
// between its points: every cumulative distribution is then piecewise quadratic and is inverted
// exactly.
//
//   RowQuantiles     the quantiles of the row marginal m(r) = integral of p(r, c) dc.
//   ColumnQuantiles  for each whole row r, the quantiles of a column profile, either
//     line  p(r, c) on the row's own line: exact where the sampler meets row r itself, and best
//           for lobes wider than a row, where the conditional changes little from row to row;
//     hat   the integral over r' of (1 - |r' - r|) p(r', c), over r - 1 .. r + 1: the columns of
//           every row the sampler blends row r into, weighted as the sampler weights row r there.
//           Better when the lobe's core is narrower than a row: the straight-through ray of a
//           node's own table lies at row 63.5, between two whole rows, whose own lines see only
//           the core's flanks.
//     blend the quantiles whose blend comes closest to every row's own: at fractional row r' the
//           sampler's column quantile at percentile k is (1 - t) x_r(k) + t x_{r+1}(k), and the
//           x minimise, for every k, the sum over the lattice rows r' of
//               m(r') ((1 - t) x_r(k) + t x_{r+1}(k) - q_{r'}(k))^2,
//           q_{r'} the quantiles of row r''s own line and m(r') its mass: the distance between
//           the sampler's and the source's conditionals in quantile space (the Wasserstein
//           distance), weighted by how often the sampler draws each row. The normal equations are
//           one tridiagonal system a percentile, the same matrix for all 101; a row without mass
//           follows its neighbours through a faint smoothness term. Where a narrow core sits
//           between two whole rows it puts both rows' quantiles where the core needs them, as hat
//           does, and elsewhere it reproduces the lines, as line does.
//   Percentiles 0 and 100  the evenly spread end percent runs from percentile 0 to 1 (99 to 100).
//     Placed at the support's ends, a tail that decays fast gets its percent spread far too wide;
//     so percentile 0 is placed where a uniform percent over [q0, q1] differs least from the
//     source's first percent (the smallest L1 distance, which is the total variation of that
//     percent), and likewise percentile 100.
// A row without mass takes the column quantiles of the nearest row with mass (the sampler blends
// it with its neighbour only where the marginal puts rows). TableScalar is the integral of the
// density over the square, the in-grid transmittance.
#pragma once

#include <array>
#include <cstdint>

#include "authoring/tables/fine_density.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

enum class ColumnProfile : std::uint8_t { kLine, kHat, kBlend };
const char* ColumnProfileName(ColumnProfile profile);  // "line", "hat", "blend"

struct TableFitOptions {
  ColumnProfile profile = ColumnProfile::kBlend;
  bool fit_tails = true;  // false: percentiles 0 and 100 at the ends of the support
  // A knot on every step of a column profile (a jump between two plateaus, as at a patch edge):
  // see QuantilesOfProfile.
  bool knots_on_steps = false;
};

// One table's values, as a file holds them.
struct TableValues {
  double row_quantiles[kQuantileCount];
  double table_scalar = 0.0;
  double column_quantiles[kColumnQuantileCount];
  ScatterTable View() const { return {row_quantiles, column_quantiles}; }
};

// Fits the table to `density`. Returns false, leaving `table` unspecified, when the density has
// no mass.
[[nodiscard]] bool FitTable(const FineDensity& density, const TableFitOptions& options,
                            TableValues& table);

// The quantiles at percentiles 0..100 of the density given at `count` points spaced `step` apart
// from 0 (not negative, taken as linear between points), as coordinates (point i at i * step).
// Percentiles 0 and 100 lie at the ends of the support, or where `fit_tails` puts them.
//
// With `knots_on_steps`, a density with steps gets a knot on every step: exact quantiles would
// leave a step inside a percentile, whose 1% the sampler spreads evenly over both sides, mostly
// onto the low side, which is the longer. The steps cut the support into segments; every segment
// gets a whole number of percentiles in proportion to its mass (largest remainders), and within a
// segment the quantiles are its own. A segment so holds n% where it holds M%, |n - M| < 1, spread
// evenly over it; and the same whole number serves the neighbouring rows too, whose step carries
// nearly the same share, so the sampler's blend of two rows keeps the step where both put it. A
// step is a lattice interval across which the density changes by more than a factor of 4 while
// the intervals on either side change by less than 25% (a jump between two plateaus, as at a
// patch edge, not the flank of a narrow lobe, which steepens over several intervals). A segment
// that would get no percentile joins its neighbour.
//
// Writes 101 non-decreasing values; false when there is no mass.
// Whether `count` quantiles never decrease, as the library's sampler takes them. A not-a-number
// passes: a density that overflowed is refused by the builder's test of the finished table.
inline bool QuantilesNeverDecrease(const double* quantiles, int count) {
  for (int k = 1; k < count; ++k) {
    if (quantiles[k] < quantiles[k - 1]) return false;
  }
  return true;
}

[[nodiscard]] bool QuantilesOfProfile(const double* density, int count, double step, bool fit_tails,
                                      bool knots_on_steps, double* quantiles);

// Gives every row of `column_quantiles` (GridSize rows of kQuantileCount) that has no mass
// (has_mass false) the column quantiles of the nearest row with mass, the lower one on a tie: the
// sampler blends a row with its neighbour only where the marginal puts rows, so the pattern then
// continues to the edge of the support. False, changing nothing, when no row has mass.
[[nodiscard]] bool FillRowsWithoutMass(const std::array<bool, GridSize>& has_mass,
                                       double* column_quantiles);

}  // namespace tabscatter::authoring
