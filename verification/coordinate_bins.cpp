#include "verification/coordinate_bins.h"

#include <algorithm>
#include <cmath>

namespace tabscatter::verification {

int CoordinateGridBins::IndexOf(double coordinate) const {
  return std::clamp(static_cast<int>(std::floor(coordinate / kMaxCoordinate * n_)), 0, n_ - 1);
}

int CoordinateGridBins::BinOf(const Coordinates& c) const {
  if (!(c.row >= 0.0 && c.row <= kMaxCoordinate && c.col >= 0.0 && c.col <= kMaxCoordinate))
    return -1;
  return IndexOf(c.row) * n_ + IndexOf(c.col);
}

void CoordinateGridBins::RowCuts(double, double col_low, double col_high,
                                 std::vector<double>& cuts) const {
  for (int j = 1; j < n_; ++j) {
    const double edge = kMaxCoordinate * j / n_;
    if (edge > col_low && edge < col_high) cuts.push_back(edge);
  }
}

StripBins::StripBins(const Offset& along, double half_width, int count)
    : ta_(along.a), tb_(along.b), half_width_(half_width), count_(count) {
  // The line leaves the square where the larger component of `along` reaches 0.5.
  half_length_ = 0.5 / std::max(std::fabs(ta_), std::fabs(tb_));
}

int StripBins::BinOf(const Coordinates& c) const {
  const double a = c.row / kMaxCoordinate - 0.5, b = 0.5 - c.col / kMaxCoordinate;
  const double s = a * ta_ + b * tb_;
  const double w = -a * tb_ + b * ta_;
  if (std::fabs(w) > half_width_ || std::fabs(s) >= half_length_) return -1;
  return std::clamp(static_cast<int>((s + half_length_) / (2.0 * half_length_) * count_), 0,
                    count_ - 1);
}

void StripBins::RowCuts(double row, double col_low, double col_high,
                        std::vector<double>& cuts) const {
  // Along a row a is fixed and b = 0.5 - col / 127 runs linearly, so s = a ta + b tb and
  // w = -a tb + b ta are linear in the column: every edge is one column.
  const double a = row / kMaxCoordinate - 0.5;
  auto add_b = [&](double b) {
    const double col = (0.5 - b) * kMaxCoordinate;
    if (col > col_low && col < col_high) cuts.push_back(col);
  };
  if (ta_ != 0.0) {
    add_b((half_width_ + a * tb_) / ta_);
    add_b((-half_width_ + a * tb_) / ta_);
  }
  if (tb_ != 0.0) {
    for (int i = 0; i <= count_; ++i)
      add_b((-half_length_ + 2.0 * half_length_ * i / count_ - a * ta_) / tb_);
  }
}

double StripBins::ProjectedSolidAngle(int bin, const ScatterFrame& frame) const {
  // Midpoint sums over the bin in its own (s, w) coordinates, which are a rotation of (a, b).
  constexpr int kPoints = 24;
  const double s0 = -half_length_ + bin * 2.0 * half_length_ / count_;
  const double ds = 2.0 * half_length_ / count_ / kPoints, dw = 2.0 * half_width_ / kPoints;
  double sum = 0.0;
  for (int i = 0; i < kPoints; ++i) {
    const double s = s0 + (i + 0.5) * ds;
    for (int j = 0; j < kPoints; ++j) {
      const double w = -half_width_ + (j + 0.5) * dw;
      const double a = s * ta_ - w * tb_, b = s * tb_ + w * ta_;
      if (std::fabs(a) > 0.5 || std::fabs(b) > 0.5) continue;
      const double L = std::sqrt(1.0 - a * a - b * b);
      const Direction d = OffsetToDirection(frame, a, b, L);
      if (d.n > 0.0) sum += d.n / L;
    }
  }
  return sum * ds * dw;
}

}  // namespace tabscatter::verification
