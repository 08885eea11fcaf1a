// A node's scatter density on a fine lattice of the coordinate square, sampled adaptively.
//
// The tables hold quantiles, which are continuous coordinates, so a table can place a percentile
// anywhere between two whole coordinates. To find where, the builder needs the source between the
// whole coordinates too: a lobe narrower than a coordinate step (1/127 of a direction cosine,
// about 0.45 degrees) or a step edge (a Klems patch boundary) is lost if the source is known at the
// whole coordinates alone. So the density is held on a lattice of 16 points per coordinate step,
// 2033 x 2033 points, and taken as bilinear between them.
//
// Evaluating the source at all 4.1 million points would cost seconds per node for an interpolated
// measurement, so the lattice is filled adaptively. The whole coordinates are evaluated first. A
// block of 2 x 2 coordinate cells is then tested at the midpoints of its edges and at its centre
// (whole coordinates, known already): where all five values agree with the bilinear interpolation
// of the block's corners (to a relative tolerance, or an absolute one far below the mean density),
// the block's lattice points are interpolated; where any disagrees, it is split into four and each
// quarter tested the same way, now at new points, down to cells of 1/8 coordinate whose test
// points are the lattice itself. The cells around the straight-through ray (the centre of the
// square for a node's own table), where every lobe peaks, are always split to the bottom. A smooth
// lobe so costs a few thousand evaluations beyond the 16,384 whole coordinates; a patch edge costs
// a few per 1/16 coordinate of its length. (A feature narrower than a coordinate that touches no
// whole coordinate, away from the centre, goes unseen; measured data and the models have none.)
//
// Pixel means. A point value next to a step edge stands for its whole pixel, the square of one
// lattice step about it, so the trapezoid sum of a step is off by up to half a step times the
// jump along the edge's length, by where the edge falls between two lattice lines. Across many
// edges at all angles that averages out; but where the edges run along the lattice lines (a
// tensor tree at azimuth 0 or 90 degrees, whose cells about the straight-through ray are then
// rectangles in offset space), every point of an edge errs the same way: a fabric's in-grid part
// came out 0.4 to 0.6% low at those nodes alone. With pixel_samples, each point at a step in the
// cells split to the bottom holds the mean over its pixel, from n x n stratified sub-points (one at
// a fixed pseudo-random place in each of the n x n parts): the trapezoid sum of pixel means of a
// step is its exact integral wherever the edge lies, and the strata leave no bias, only a scatter.
// Measured against a stratified brute-force integral (36 million points a node) on the shared
// tensor trees, the largest in-grid error over the 35 nodes went from 0.58% (a fabric), 0.24% and
// 0.29% (two blinds) to 0.07%, 0.11% and 0.09% with 2 x 2 sub-points, at half again the build's
// time for the TensorTree4 blind (4 x 4: 0.03 to 0.08%, at three times the time).
//
// Coordinates: lattice point (i, j) lies at row i / 16 and column j / 16; the density there is
// p(a, b) at a = row / 127 - 0.5 and b = 0.5 - col / 127 (the node's own table: mirror signs +1).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "scatter_model/checks.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

class ScatterSource;

// The flux density per unit offset area at offset (a, b) (|a|, |b| <= 1/2); never negative.
using OffsetDensity = std::function<double(double a, double b)>;

struct FineDensityOptions {
  double relative_tolerance = 0.01;
  // The absolute tolerance, as a fraction of the mean density over the square.
  double absolute_tolerance = 1e-4;
  // Cells within this many coordinates of the square's centre are always split to the bottom.
  double centre_radius = 2.0;
  // Cells of this many lattice steps or fewer are not split further (2: to the lattice itself).
  int finest_cell = 2;
  // For a density with sharp edges everywhere (a tensor tree's cells): 0, or the sub-points a
  // side (n x n in all) over which each point of a cell split to the bottom takes the mean of the
  // density over its own pixel, the square of one lattice step about it (below).
  int pixel_samples = 0;
};

class FineDensity {
 public:
  static constexpr int kPerCoordinate = 16;
  static constexpr int kSide = (GridSize - 1) * kPerCoordinate + 1;  // 2033
  static constexpr double kStep = 1.0 / kPerCoordinate;              // in coordinates

  // Samples `density` on the lattice, in place of what the object held: its storage (16 MB) is
  // kept from one node to the next, since touching fresh pages costs more than the sampling.
  // Values that are not finite or are negative are taken as 0 and counted.
  void Sample(const OffsetDensity& density, const FineDensityOptions& options = {});

  // The density at lattice point (i, j), row index i, column index j (0..kSide-1). Held in single
  // precision: 4.1 million values a node, and seven digits are far more than the tables resolve.
  double At(int i, int j) const {
    TABSCATTER_DCHECK(i >= 0 && i < kSide && j >= 0 && j < kSide);
    return values_[static_cast<std::size_t>(i) * kSide + j];
  }
  const float* Row(int i) const {
    TABSCATTER_DCHECK(i >= 0 && i < kSide);
    return values_.data() + static_cast<std::size_t>(i) * kSide;
  }

  // The integral of lattice row i over the columns (per unit row coordinate), linear between the
  // lattice columns: the row marginal.
  double RowMass(int i) const { return row_mass_[static_cast<std::size_t>(i)]; }

  // The integral of the density over the square in offset units (da db), bilinear between the
  // lattice points: the part of the transmittance the tables can hold.
  double Integral() const { return integral_; }

  long long Evaluations() const { return evaluations_; }
  long long Refused() const { return refused_; }  // values taken as 0: not finite or negative

  // The offset of a coordinate.
  static double OffsetA(double row) { return row / kMaxCoordinate - 0.5; }
  static double OffsetB(double col) { return 0.5 - col / kMaxCoordinate; }

 private:
  std::vector<float> values_;
  std::vector<double> row_mass_;
  double integral_ = 0.0;
  long long evaluations_ = 0;
  long long refused_ = 0;
};

// The lattice a source is sampled on: for a source given on Klems patches (rings and azimuth
// edges: PatchEdges), cells are split down to 1/4 of a coordinate, not 1/8. Its steps are then
// placed to 1/16 of a coordinate, not 1/32; measured on a shade fabric, the tables come out as
// close to the data either way (the edges' softening within a percentile is many times that), at
// half the evaluations, each of which asks every blended pattern for its patch. A tensor tree's
// cells are smaller (a few coordinates at 1/32 of its square) and keep the 1/8, with pixel means
// of 2 x 2 sub-points at its steps.
FineDensityOptions FineDensityOptionsFor(const ScatterSource& source);

// Trapezoid weight of lattice point i along one axis, in coordinates: half a step at the ends.
inline double LatticeWeight(int i) {
  return (i == 0 || i == FineDensity::kSide - 1) ? 0.5 * FineDensity::kStep : FineDensity::kStep;
}

}  // namespace tabscatter::authoring
