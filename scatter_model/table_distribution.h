// The distribution one node's tables describe, as one type: sample it, invert it, evaluate its
// density, and give the exact probability of a set of regions.
//
// The library maps a row draw and a column draw to coordinates in two stages: the row percentile
// y = 100 d / 32767 gives row = RowQuantiles(y) by linear interpolation between whole percentiles,
// and the column percentile s gives col = ColumnQuantiles(row, s), interpolated linearly in s
// within each of the two rows around the (fractional) row and linearly between those rows. Sample
// runs exactly that code, so its coordinates are the library's, bit for bit.
//
// Within one percentile step the map is linear, so the distribution is piecewise uniform: the
// draws of row step [k, k + 1) spread evenly between RowQuantiles[k] and RowQuantiles[k + 1], and
// for a given row, the draws of column step [j, j + 1) spread evenly between the column
// coordinates at j and j + 1. Invert undoes both stages (coordinates back to percentiles), and Pdf
// is the product of the two piecewise-constant densities: 1 / (100 drow/dy) times 1 / (100 dcol/ds).
//
// Probabilities of regions are taken row line by row line: along one row the column coordinate
// runs over 100 segments of known mass, and a partition of the square into bins says where along
// the line its bins change (RowCuts). Each segment's mass is then split at those cuts exactly.
// Taking every one of the 32767 row draws and counting the column draws between the cuts gives the
// probabilities the library itself realises (RowSampling::Draws()); fewer row lines per percentile,
// each with its continuous column mass, give the same to within a few parts in 10^5 much faster
// (RowSampling::PerPercentile).
#pragma once

#include <optional>
#include <vector>

#include "scatter_model/direction_sampling.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter {

// A point of the 128 x 128 coordinate square (0..127 on both axes).
struct Coordinates {
  double row = 0.0;
  double col = 0.0;
};

// The two percentiles (0..100) that the library turns into coordinates.
struct Percentiles {
  double row = 0.0;     // y, from the row draw
  double column = 0.0;  // s, from the column draw
};

// The coordinates an offset stands for under the mirror signs: the inverse of
// OffsetFromCoordinates, row = (a / sy + 0.5) 127 and col = (0.5 - b / sx) 127.
inline Coordinates CoordinatesFromOffset(const Offset& offset, const MirrorSigns& signs) {
  return {(offset.a * signs.sy + 0.5) * kMaxCoordinate,
          (0.5 - offset.b * signs.sx) * kMaxCoordinate};
}

// The coordinates of a scattered direction d in the frame about the incoming ray, mirrored by the
// signs of that ray's quadrant.
inline Coordinates CoordinatesFromDirection(const ScatterFrame& frame, const MirrorSigns& signs,
                                            const Direction& d) {
  return CoordinatesFromOffset(DirectionToOffset(frame, d), signs);
}

// A partition of the coordinate square into numbered bins, for probabilities of regions.
class CoordinateBins {
 public:
  virtual ~CoordinateBins() = default;
  virtual int Count() const = 0;
  // The bin of a point, or -1 when it lies in none.
  virtual int BinOf(const Coordinates& c) const = 0;
  // Appends the columns strictly between col_low and col_high at which the bin may change along
  // the row line `row`, in any order. Extra cuts are harmless; a missing one misplaces mass.
  virtual void RowCuts(double row, double col_low, double col_high,
                       std::vector<double>& cuts) const = 0;
};

// How the row percentile is taken when probabilities are summed.
struct RowSampling {
  // 0: every one of the library's 32767 row draws, and the column draws counted one by one: the
  // probabilities the library realises. n > 0: n row lines per percentile step at the midpoints
  // of n equal parts, with the column percentile taken as continuous.
  int lines_per_percentile = 0;
  static RowSampling Draws() { return {0}; }
  static RowSampling PerPercentile(int n) { return {n}; }
};

class TableDistribution {
 public:
  explicit TableDistribution(const ScatterTable& table) : table_(table) {}

  const ScatterTable& Table() const { return table_; }

  // The coordinates of percentiles y (row) and s (column), 0..100: the library's own
  // interpolation, bit for bit.
  Coordinates Sample(const Percentiles& p) const {
    const double row = InterpolateRowQuantiles(table_.row_quantiles, p.row);
    return {row, InterpolateColumnQuantiles(table_.column_quantiles, row, p.column)};
  }

  // The coordinates of a row draw and a column draw (1..32767), as one attempt of the library
  // computes them before the coordinates become an offset.
  Coordinates SampleDraws(int row_draw, int column_draw) const {
    return Sample({PercentileOfDraw(row_draw), PercentileOfDraw(column_draw)});
  }

  // Percentiles that Sample maps to `c` (up to rounding): the smallest row percentile that reaches
  // c.row, then, in the column quantiles interpolated at c.row itself, the smallest column
  // percentile that reaches c.col. Nothing when c lies outside what the tables can give.
  std::optional<Percentiles> Invert(const Coordinates& c) const;

  // The density per unit coordinate area at c, with both percentiles taken as continuous: the
  // row density 1 / (100 drow/dy) times the column density 1 / (100 dcol/ds) at that row. 0
  // outside the support; infinite where a quantile step has no width (a point mass).
  double Pdf(const Coordinates& c) const;

  // The column coordinates at whole percentiles 0..100 along the row line `row`.
  void ColumnsAlongRow(double row, double (&columns)[kQuantileCount]) const;

  // The probability of each bin of `bins` (the square outside every bin is not counted). With
  // RowSampling::Draws() these are the library's own probabilities up to rounding at the cuts.
  std::vector<double> BinProbabilities(const CoordinateBins& bins, RowSampling sampling) const;

 private:
  ScatterTable table_;
};

// The cuts of a partition that can only say which bin a point is in: the row line between
// col_low and col_high scanned in steps of at most `step` columns, and every change of bin found
// by bisection to `tolerance` columns. For bins that are large compared to `step`.
void ScanRowCuts(const CoordinateBins& bins, double row, double col_low, double col_high,
                 double step, double tolerance, std::vector<double>& cuts);

}  // namespace tabscatter
