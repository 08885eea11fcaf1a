#include "fine_density.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tabscatter::authoring {

namespace {

constexpr int kSide = FineDensity::kSide;
constexpr int kCoarse = FineDensity::kPerCoordinate;  // lattice points per coordinate step

std::size_t Index(int i, int j) { return static_cast<std::size_t>(i) * kSide + j; }

// Fills the lattice in two passes: the tests and the evaluations they ask for, remembering the
// cells found smooth; then the points of those cells that no evaluation reached, interpolated. A
// point not yet known holds a not-a-number.
class Sampler {
 public:
  Sampler(const OffsetDensity& density, const FineDensityOptions& options, std::vector<float>& values)
      : density_(density), options_(options), values_(values) {}

  double Evaluate(int i, int j) {
    float& slot = values_[Index(i, j)];
    if (!std::isnan(slot)) return slot;
    const double row = i * FineDensity::kStep, col = j * FineDensity::kStep;
    double v = density_(FineDensity::OffsetA(row), FineDensity::OffsetB(col));
    ++evaluations_;
    if (!(std::isfinite(v) && v >= 0.0)) {
      v = 0.0;
      ++refused_;
    }
    slot = static_cast<float>(v);
    return slot;
  }

  // The cell with corner (i, j) and side `size` lattice steps (a power of two, 2..16), its corners
  // known: tested at its edge midpoints and centre, then kept for interpolation or split.
  void Refine(int i, int j, int size) {
    const int h = size / 2;
    const double c00 = values_[Index(i, j)], c01 = values_[Index(i, j + size)];
    const double c10 = values_[Index(i + size, j)], c11 = values_[Index(i + size, j + size)];
    const double mids[5] = {Evaluate(i, j + h), Evaluate(i + h, j), Evaluate(i + h, j + h),
                            Evaluate(i + h, j + size), Evaluate(i + size, j + h)};
    if (h == 1) return;  // every lattice point of the cell is known
    const double predicted[5] = {0.5 * (c00 + c01), 0.5 * (c00 + c10), 0.25 * (c00 + c01 + c10 + c11),
                                 0.5 * (c01 + c11), 0.5 * (c10 + c11)};
    bool smooth = !NearCentre(i, j, size);
    for (int k = 0; smooth && k < 5; ++k) {
      const double scale = std::max(std::fabs(mids[k]), std::fabs(predicted[k]));
      smooth = std::fabs(mids[k] - predicted[k]) <= options_.relative_tolerance * scale + absolute_;
    }
    if (smooth) {
      // Each quarter bilinear between its own four known corners.
      for (int q = 0; q < 4; ++q) smooth_.push_back({i + (q / 2) * h, j + (q % 2) * h, h});
      return;
    }
    for (int q = 0; q < 4; ++q) Refine(i + (q / 2) * h, j + (q % 2) * h, h);
  }

  // Every point not evaluated, bilinear within the smooth cell holding it.
  void InterpolateSmoothCells() {
    for (const Cell& cell : smooth_) {
      const int i = cell.i, j = cell.j, size = cell.size;
      const double c00 = values_[Index(i, j)], c01 = values_[Index(i, j + size)];
      const double c10 = values_[Index(i + size, j)], c11 = values_[Index(i + size, j + size)];
      const float inv = 1.0f / static_cast<float>(size);
      for (int di = 0; di <= size; ++di) {
        const float t = static_cast<float>(di) * inv;
        const float left = static_cast<float>((1 - t) * c00 + t * c10);
        const float slope = static_cast<float>((1 - t) * c01 + t * c11) - left;
        float* row = values_.data() + Index(i + di, j);
        if (di == 0 || di == size) {
          // An edge the neighbour may have evaluated: only the points still unknown.
          for (int dj = 0; dj <= size; ++dj) {
            if (std::isnan(row[dj])) row[dj] = left + slope * (static_cast<float>(dj) * inv);
          }
          continue;
        }
        // Inside the cell no one evaluates: every point, the two ends only where unknown.
        if (std::isnan(row[0])) row[0] = left;
        if (std::isnan(row[size])) row[size] = left + slope;
        for (int dj = 1; dj < size; ++dj) row[dj] = left + slope * (static_cast<float>(dj) * inv);
      }
    }
  }

  void SetAbsoluteTolerance(double value) { absolute_ = value; }
  long long Evaluations() const { return evaluations_; }
  long long Refused() const { return refused_; }

 private:
  struct Cell {
    int i, j, size;
  };

  bool NearCentre(int i, int j, int size) const {
    // Distance in coordinates from the square's centre (63.5, 63.5) to the cell.
    const double centre = 0.5 * (kSide - 1);
    const double di = std::max({0.0, i - centre, centre - (i + size)});
    const double dj = std::max({0.0, j - centre, centre - (j + size)});
    return std::hypot(di, dj) * FineDensity::kStep <= options_.centre_radius;
  }

  const OffsetDensity& density_;
  const FineDensityOptions& options_;
  std::vector<float>& values_;
  std::vector<Cell> smooth_;
  double absolute_ = 0.0;
  long long evaluations_ = 0;
  long long refused_ = 0;
};

}  // namespace

void FineDensity::Sample(const OffsetDensity& density, const FineDensityOptions& options) {
  FineDensity& fine = *this;
  fine.values_.assign(static_cast<std::size_t>(kSide) * kSide, std::numeric_limits<float>::quiet_NaN());
  Sampler sampler(density, options, fine.values_);

  // The whole coordinates, and from them the mean density that scales the absolute tolerance.
  double coarse_sum = 0.0;
  for (int r = 0; r < GridSize; ++r) {
    for (int c = 0; c < GridSize; ++c) {
      const double w = (r == 0 || r == GridSize - 1 ? 0.5 : 1.0) * (c == 0 || c == GridSize - 1 ? 0.5 : 1.0);
      coarse_sum += w * sampler.Evaluate(r * kCoarse, c * kCoarse);
    }
  }
  sampler.SetAbsoluteTolerance(options.absolute_tolerance * coarse_sum / (kMaxCoordinate * kMaxCoordinate));
  for (int r = 0; r + 1 < GridSize; ++r) {
    for (int c = 0; c + 1 < GridSize; ++c) sampler.Refine(r * kCoarse, c * kCoarse, kCoarse);
  }
  sampler.InterpolateSmoothCells();

  // The row marginal and the integral, bilinear between lattice points: the trapezoid rule.
  fine.row_mass_.assign(kSide, 0.0);
  double integral = 0.0;
  for (int i = 0; i < kSide; ++i) {
    const float* row = fine.Row(i);
    // Single-precision partial sums of 127 values, each run added in double.
    double sum = 0.5 * (static_cast<double>(row[0]) + row[kSide - 1]) - row[0];
    for (int start = 0; start + 1 < kSide; start += kCoarse) {
      float part = 0.0f;
      for (int j = start; j < start + kCoarse; ++j) part += row[j];
      sum += part;
    }
    fine.row_mass_[i] = sum * kStep;
    integral += LatticeWeight(i) * fine.row_mass_[i];
  }
  fine.integral_ = integral / (kMaxCoordinate * kMaxCoordinate);
  fine.evaluations_ = sampler.Evaluations();
  fine.refused_ = sampler.Refused();
}

}  // namespace tabscatter::authoring
