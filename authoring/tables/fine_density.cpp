#include "authoring/tables/fine_density.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "authoring/sources/scatter_source.h"
#include "scatter_model/generator.h"

namespace tabscatter::authoring {

namespace {

constexpr int kSide = FineDensity::kSide;
constexpr int kCoarse = FineDensity::kPerCoordinate;  // lattice points per coordinate step
// How much more than this two neighbouring lattice points differ (relative) where a step lies
// between them: a smooth density's cos(theta_s) / L changes by about 10^-4 in one lattice step.
constexpr double kStepTolerance = 1e-3;

std::size_t Index(int i, int j) { return static_cast<std::size_t>(i) * kSide + j; }

// Fills the lattice in two passes: the tests and the evaluations they ask for, remembering the
// cells found smooth; then the points of those cells that no evaluation reached, interpolated. A
// point not yet known holds a not-a-number.
class Sampler {
 public:
  Sampler(const OffsetDensity& density, const FineDensityOptions& options,
          std::vector<float>& values)
      : density_(density), options_(options), values_(values) {}

  double Evaluate(int i, int j) {
    float& slot = values_[Index(i, j)];
    if (!std::isnan(slot)) return slot;
    const double row = i * FineDensity::kStep, col = j * FineDensity::kStep;
    slot =
        static_cast<float>(Usable(density_(FineDensity::OffsetA(row), FineDensity::OffsetB(col))));
    ++evaluations_;
    return slot;
  }

  // A value as the lattice holds it: one that is not finite or is negative is 0, and counted.
  double Usable(double v) {
    if (std::isfinite(v) && v >= 0.0) return v;
    ++refused_;
    return 0.0;
  }

  // The cell with corner (i, j) and side `size` lattice steps (a power of two, 2..32), its corners
  // known: tested at its edge midpoints and centre, then kept for interpolation or split.
  void Refine(int i, int j, int size) {
    const int h = size / 2;
    const double c00 = values_[Index(i, j)], c01 = values_[Index(i, j + size)];
    const double c10 = values_[Index(i + size, j)], c11 = values_[Index(i + size, j + size)];
    const double mids[5] = {Evaluate(i, j + h), Evaluate(i + h, j), Evaluate(i + h, j + h),
                            Evaluate(i + h, j + size), Evaluate(i + size, j + h)};
    if (h == 1) {  // every lattice point of the cell is known
      if (options_.pixel_samples > 0) bottom_.push_back({i, j, size});
      return;
    }
    if (size <= options_.finest_cell) {
      for (int q = 0; q < 4; ++q) smooth_.push_back({i + (q / 2) * h, j + (q % 2) * h, h});
      return;
    }
    const double predicted[5] = {0.5 * (c00 + c01), 0.5 * (c00 + c10),
                                 0.25 * (c00 + c01 + c10 + c11), 0.5 * (c01 + c11),
                                 0.5 * (c10 + c11)};
    // A block of 2 x 2 coordinates passes only where the density is nearly flat across it (its
    // corners within 10%) and to a quarter of the tolerance: the bilinear error grows as the square
    // of the cell, so its cells then meet the tolerance a coordinate cell is held to at its own
    // midpoints; a steep flank is tested cell by cell.
    const bool block = size > kCoarse;
    const double relative =
        block ? 0.25 * options_.relative_tolerance : options_.relative_tolerance;
    const double low = std::min({c00, c01, c10, c11}), high = std::max({c00, c01, c10, c11});
    bool smooth = !NearCentre(i, j, size) && (!block || high <= 1.1 * low + absolute_);
    for (int k = 0; smooth && k < 5; ++k) {
      const double scale = std::max(std::fabs(mids[k]), std::fabs(predicted[k]));
      smooth = std::fabs(mids[k] - predicted[k]) <= relative * scale + absolute_;
    }
    if (smooth) {
      // Each quarter bilinear between its own four known corners.
      for (int q = 0; q < 4; ++q) smooth_.push_back({i + (q / 2) * h, j + (q % 2) * h, h});
      return;
    }
    for (int q = 0; q < 4; ++q) Refine(i + (q / 2) * h, j + (q % 2) * h, h);
  }

  // The points of the cells split to the bottom that lie at a step as the mean over their pixels
  // (pixel_samples; the file comment of fine_density.h), each point once: a point whose value
  // differs from a neighbour's by more than a smooth density changes in one lattice step. Run
  // after the smooth cells are interpolated, which must see their corners' point values: a corner
  // next to a step, taken as its pixel's mean, would carry the step's blend across a whole smooth
  // cell (up to 32 lattice steps), an error of its own of a few tenths of a percent.
  void TakePixelMeans() {
    if (bottom_.empty()) return;
    const int n = options_.pixel_samples;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(kSide) * kSide, 0);
    std::vector<std::pair<int, int>> at_step;
    const auto differs = [&](double v, int i, int j) {
      if (i < 0 || i >= kSide || j < 0 || j >= kSide) return false;
      const double w = values_[Index(i, j)];
      return std::fabs(v - w) > kStepTolerance * std::max(v, w) + absolute_;
    };
    for (const Cell& cell : bottom_) {
      for (int i = cell.i; i <= cell.i + cell.size; ++i) {
        for (int j = cell.j; j <= cell.j + cell.size; ++j) {
          if (seen[Index(i, j)]) continue;
          seen[Index(i, j)] = 1;
          const double v = values_[Index(i, j)];
          if (differs(v, i - 1, j) || differs(v, i + 1, j) || differs(v, i, j - 1) ||
              differs(v, i, j + 1))
            at_step.emplace_back(i, j);
        }
      }
    }
    std::vector<float> means(at_step.size());
    for (std::size_t p = 0; p < at_step.size(); ++p) {
      const auto [i, j] = at_step[p];
      double sum = 0.0;
      for (int s = 0; s < n * n; ++s) {
        // Stratum (s / n, s % n) of the pixel, at a place fixed by the point and the stratum.
        const std::uint64_t hash = Mix((static_cast<std::uint64_t>(Index(i, j)) << 8) | s);
        const double ui = (s / n + Unit(hash)) / n - 0.5;
        const double uj = (s % n + Unit(hash >> 32)) / n - 0.5;
        const double row = (i + ui) * FineDensity::kStep, col = (j + uj) * FineDensity::kStep;
        sum += Usable(density_(FineDensity::OffsetA(row), FineDensity::OffsetB(col)));
      }
      evaluations_ += n * n;
      means[p] = static_cast<float>(sum / (n * n));
    }
    for (std::size_t p = 0; p < at_step.size(); ++p) {
      values_[Index(at_step[p].first, at_step[p].second)] = means[p];
    }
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

  // SplitMix64's finaliser: a well-mixed 64-bit hash of the point and stratum, and its top bits as
  // a number in [0, 1).
  static std::uint64_t Mix(std::uint64_t x) { return MixBits(x + 0x9e3779b97f4a7c15ULL); }
  static double Unit(std::uint64_t bits) {
    return static_cast<double>(bits & 0xffffffffULL) * 0x1p-32;
  }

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
  std::vector<Cell> bottom_;  // cells split to the bottom, for pixel means
  double absolute_ = 0.0;
  long long evaluations_ = 0;
  long long refused_ = 0;
};

}  // namespace

void FineDensity::Sample(const OffsetDensity& density, const FineDensityOptions& options) {
  values_.assign(static_cast<std::size_t>(kSide) * kSide, std::numeric_limits<float>::quiet_NaN());
  Sampler sampler(density, options, values_);

  // The whole coordinates, and from them the mean density that scales the absolute tolerance.
  double coarse_sum = 0.0;
  for (int r = 0; r < GridSize; ++r) {
    for (int c = 0; c < GridSize; ++c) {
      const double w =
          (r == 0 || r == GridSize - 1 ? 0.5 : 1.0) * (c == 0 || c == GridSize - 1 ? 0.5 : 1.0);
      coarse_sum += w * sampler.Evaluate(r * kCoarse, c * kCoarse);
    }
  }
  sampler.SetAbsoluteTolerance(options.absolute_tolerance * coarse_sum /
                               (kMaxCoordinate * kMaxCoordinate));
  // Blocks of 2 x 2 coordinate cells first, tested at the whole coordinates between their corners,
  // which are known already: where those agree with the block's bilinear interpolation, so would
  // its cells' own midpoints, four times more closely, and the block costs no evaluation. The last
  // row and column of cells (127 is odd) are tested one cell at a time.
  constexpr int kBlock = 2 * kCoarse;
  const int blocks = (GridSize - 1) / 2;  // 63
  for (int r = 0; r < blocks; ++r) {
    for (int c = 0; c < blocks; ++c) sampler.Refine(r * kBlock, c * kBlock, kBlock);
  }
  for (int t = 0; t + 1 < GridSize; ++t) {
    sampler.Refine((GridSize - 2) * kCoarse, t * kCoarse, kCoarse);
    if (t + 2 < GridSize) sampler.Refine(t * kCoarse, (GridSize - 2) * kCoarse, kCoarse);
  }
  sampler.InterpolateSmoothCells();
  sampler.TakePixelMeans();

  // The row marginal and the integral, bilinear between lattice points: the trapezoid rule.
  row_mass_.assign(kSide, 0.0);
  double integral = 0.0;
  for (int i = 0; i < kSide; ++i) {
    const float* row = Row(i);
    // Single-precision partial sums of 127 values, each run added in double.
    double sum = 0.5 * (static_cast<double>(row[0]) + row[kSide - 1]) - row[0];
    for (int start = 0; start + 1 < kSide; start += kCoarse) {
      float part = 0.0f;
      for (int j = start; j < start + kCoarse; ++j) part += row[j];
      sum += part;
    }
    row_mass_[i] = sum * kStep;
    integral += LatticeWeight(i) * row_mass_[i];
  }
  integral_ = integral / (kMaxCoordinate * kMaxCoordinate);
  evaluations_ = sampler.Evaluations();
  refused_ = sampler.Refused();
}

FineDensityOptions FineDensityOptionsFor(const ScatterSource& source) {
  FineDensityOptions options;
  if (source.PatchCount() > 0 && !source.PatchEdges().empty()) options.finest_cell = 4;
  if (source.PatchGridSide() > 0) options.pixel_samples = 2;
  return options;
}

}  // namespace tabscatter::authoring
