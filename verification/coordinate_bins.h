// Partitions of the coordinate square that verify counts rays in, each with the exact cuts along a
// row line that TableDistribution::BinProbabilities needs.
#pragma once

#include <vector>

#include "scatter_model/direction_sampling.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::verification {

// n x n equal cells over 0..127 x 0..127: cell (i, j) covers rows [i w, (i + 1) w) and columns
// [j w, (j + 1) w), w = 127 / n, the last cell of each axis closed at 127. Bin i n + j.
class CoordinateGridBins final : public CoordinateBins {
 public:
  explicit CoordinateGridBins(int cells_per_side) : n_(cells_per_side) {}
  int Count() const override { return n_ * n_; }
  int BinOf(const Coordinates& c) const override;
  void RowCuts(double row, double col_low, double col_high,
               std::vector<double>& cuts) const override;
  int CellsPerSide() const { return n_; }

 private:
  int IndexOf(double coordinate) const;
  int n_;
};

// A slice through the straight-through ray: the offsets within `half_width` of the line through
// the centre along the unit offset `along`, cut into `count` equal bins between the square's edges
// along that line. Bin 0 lies at the negative end. (Offsets as for a node's own table: mirror
// signs +1.)
class StripBins final : public CoordinateBins {
 public:
  StripBins(const Offset& along, double half_width, int count);
  int Count() const override { return count_; }
  int BinOf(const Coordinates& c) const override;
  void RowCuts(double row, double col_low, double col_high,
               std::vector<double>& cuts) const override;
  // The offset along the line at the middle of bin i.
  double Centre(int bin) const { return -half_length_ + (bin + 0.5) * 2.0 * half_length_ / count_; }
  // The integral over bin i of cos(theta_s) / L da db for rays about `frame`: the bin's projected
  // solid angle, which turns a probability into a BSDF.
  double ProjectedSolidAngle(int bin, const ScatterFrame& frame) const;

 private:
  double ta_, tb_;  // the unit offset along the line
  double half_width_, half_length_;
  int count_;
};

}  // namespace tabscatter::verification
