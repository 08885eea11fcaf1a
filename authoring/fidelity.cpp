#include "fidelity.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "direction_sampling.h"

namespace tabscatter::authoring {

namespace {

constexpr int kSide = FineDensity::kSide;
constexpr int kPer = FineDensity::kPerCoordinate;
constexpr double kTwoPi = 2.0 * kPi;

double OffsetA(const Coordinates& c) { return FineDensity::OffsetA(c.row); }
double OffsetB(const Coordinates& c) { return FineDensity::OffsetB(c.col); }

}  // namespace

RingSectorBins::RingSectorBins(std::vector<double> radius_edges, int sectors)
    : edges_(std::move(radius_edges)), sectors_(sectors) {
  if (edges_.size() < 2 || edges_.front() != 0.0 || sectors_ < 1) {
    throw std::invalid_argument("ring edges start at 0 and make at least one ring");
  }
}

int RingSectorBins::BinOf(const Coordinates& c) const {
  const double a = OffsetA(c), b = OffsetB(c);
  const double r = std::sqrt(a * a + b * b);
  const int ring = static_cast<int>(std::upper_bound(edges_.begin() + 1, edges_.end() - 1, r) - edges_.begin()) - 1;
  const double turn = (std::atan2(a, b) + kPi) / kTwoPi;
  const int sector = std::clamp(static_cast<int>(turn * sectors_), 0, sectors_ - 1);
  return ring * sectors_ + sector;
}

void RingSectorBins::RowCuts(double row, double col_low, double col_high, std::vector<double>& cuts) const {
  const double a = FineDensity::OffsetA(row);
  auto add_b = [&](double b) {
    const double col = (0.5 - b) * kMaxCoordinate;
    if (col > col_low && col < col_high) cuts.push_back(col);
  };
  // Circles: a^2 + b^2 = R^2.
  for (std::size_t k = 1; k + 1 < edges_.size(); ++k) {
    const double R = edges_[k];
    if (R > std::fabs(a)) {
      const double b = std::sqrt(R * R - a * a);
      add_b(b);
      add_b(-b);
    }
  }
  // Sector boundaries: the rays (b, a) = t (cos w, sin w), t > 0, w = 2 pi s / S - pi.
  if (a == 0.0) {
    add_b(0.0);
    return;
  }
  for (int s = 0; s < sectors_; ++s) {
    const double w = kTwoPi * s / sectors_ - kPi;
    const double sin_w = std::sin(w), cos_w = std::cos(w);
    if (std::fabs(sin_w) < 1e-12 || (a > 0.0) != (sin_w > 0.0)) continue;
    add_b(a * cos_w / sin_w);
  }
}

namespace {

// The density at offset (a, b), bilinear on the lattice.
double DensityAtOffset(const FineDensity& density, double a, double b) {
  const double x = (a + 0.5) * kMaxCoordinate * kPer, y = (0.5 - b) * kMaxCoordinate * kPer;
  const int i = std::clamp(static_cast<int>(x), 0, kSide - 2), j = std::clamp(static_cast<int>(y), 0, kSide - 2);
  const double t = std::clamp(x - i, 0.0, 1.0), s = std::clamp(y - j, 0.0, 1.0);
  return (1 - t) * ((1 - s) * density.At(i, j) + s * density.At(i, j + 1)) +
         t * ((1 - s) * density.At(i + 1, j) + s * density.At(i + 1, j + 1));
}

// The largest offset radius along azimuth w that stays within the square.
double Reach(double sin_w, double cos_w) { return 0.5 / std::max(std::fabs(sin_w), std::fabs(cos_w)); }

}  // namespace

std::vector<double> EqualShareRadii(const FineDensity& density, int rings) {
  // The mass by offset radius: the radial profile 2 pi r <p>(r) on radii that crowd toward the
  // centre (r = corner (i / n)^3), where a narrow core's mass lies, then its cumulative integral.
  constexpr int kRadii = 1024, kTurns = 128;
  const double corner = std::sqrt(0.5);
  std::vector<double> radius(kRadii + 1), profile(kRadii + 1, 0.0), cumulative(kRadii + 1, 0.0);
  double sin_w[kTurns], cos_w[kTurns];
  for (int q = 0; q < kTurns; ++q) {
    sin_w[q] = std::sin(kTwoPi * (q + 0.5) / kTurns);
    cos_w[q] = std::cos(kTwoPi * (q + 0.5) / kTurns);
  }
  for (int i = 0; i <= kRadii; ++i) {
    const double r = corner * std::pow(static_cast<double>(i) / kRadii, 3.0);
    radius[i] = r;
    double sum = 0.0;
    for (int q = 0; q < kTurns; ++q) {
      if (r <= Reach(sin_w[q], cos_w[q])) sum += DensityAtOffset(density, r * sin_w[q], r * cos_w[q]);
    }
    profile[i] = sum * r;
    if (i > 0) cumulative[i] = cumulative[i - 1] + 0.5 * (profile[i - 1] + profile[i]) * (r - radius[i - 1]);
  }
  std::vector<double> edges{0.0};
  int i = 0;
  for (int ring = 1; ring < rings; ++ring) {
    const double target = cumulative.back() * ring / rings;
    while (i < kRadii && cumulative[i + 1] < target) ++i;
    if (i >= kRadii) break;
    const double step = cumulative[i + 1] - cumulative[i];
    const double edge = radius[i] + (step > 0.0 ? (target - cumulative[i]) / step : 0.0) * (radius[i + 1] - radius[i]);
    if (edge > edges.back()) edges.push_back(edge);
  }
  edges.push_back(1.0);
  return edges;
}

DirectionBins::DirectionBins(const Direction& incoming, int count, std::function<int(const Direction&)> bin_of)
    : frame_(FrameAbout(incoming)), count_(count), bin_of_(std::move(bin_of)) {}

int DirectionBins::BinOf(const Coordinates& c) const {
  const double a = OffsetA(c), b = OffsetB(c);
  const double K = a * a + b * b;
  if (!(K <= 1.0)) return -1;
  return bin_of_(OffsetToDirection(frame_, a, b, std::sqrt(1.0 - K)));
}

void DirectionBins::RowCuts(double row, double col_low, double col_high, std::vector<double>& cuts) const {
  ScanRowCuts(*this, row, col_low, col_high, 0.5, 1e-4, cuts);
}

std::vector<double> SourceBinProbabilities(const FineDensity& density, const CoordinateBins& bins) {
  std::vector<double> probability(static_cast<std::size_t>(bins.Count()), 0.0);
  std::vector<double> line(kSide), cuts;
  const double h = FineDensity::kStep;

  // One row line of weight `weight` (in rows), its density linear between the lattice columns:
  // every piece between two cuts goes to its bin with its exact integral.
  auto add_line = [&](double row, double weight) {
    cuts.clear();
    bins.RowCuts(row, 0.0, kMaxCoordinate, cuts);
    cuts.push_back(kMaxCoordinate);
    std::sort(cuts.begin(), cuts.end());
    double from = 0.0;
    int j = 0;  // the lattice interval holding `from`
    auto partial = [&](int k, double x) {  // integral over lattice interval k up to x
      const double t = std::clamp(x / h - k, 0.0, 1.0);
      return h * t * (line[k] + 0.5 * (line[k + 1] - line[k]) * t);
    };
    for (double to : cuts) {
      if (!(to > from)) continue;
      // Integral from `from` to `to`.
      double mass = -partial(j, from);
      int k = j;
      while (k + 1 < kSide - 1 && (k + 1) * h <= to) {
        mass += 0.5 * h * (line[k] + line[k + 1]);
        ++k;
      }
      mass += partial(k, to);
      const int bin = bins.BinOf({row, 0.5 * (from + to)});
      if (bin >= 0 && mass > 0.0) probability[static_cast<std::size_t>(bin)] += weight * mass;
      from = to;
      j = k;
    }
  };

  // The row lines: every lattice row, and around the centre, where a ring may be a fraction of a
  // coordinate wide, 16 lines between every two lattice rows with the density linear between
  // them. Across the lines the trapezoid rule on their (uneven) spacing.
  struct Line {
    int lattice_row;  // the density is that row's, blended toward the next one by t
    double t;
    double row;
  };
  const double centre = 0.5 * kMaxCoordinate;
  constexpr int kFine = 16;
  std::vector<Line> lines;
  for (int i = 0; i < kSide; ++i) {
    lines.push_back({i, 0.0, i * h});
    if (i + 1 < kSide && std::fabs((i + 0.5) * h - centre) <= 2.0) {
      for (int part = 1; part < kFine; ++part) {
        const double t = static_cast<double>(part) / kFine;
        lines.push_back({i, t, (i + t) * h});
      }
    }
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double before = k > 0 ? lines[k].row - lines[k - 1].row : 0.0;
    const double after = k + 1 < lines.size() ? lines[k + 1].row - lines[k].row : 0.0;
    const float* values = density.Row(lines[k].lattice_row);
    const double t = lines[k].t;
    if (t == 0.0) {
      bool any = false;
      for (int j = 0; j < kSide && !any; ++j) any = values[j] > 0.0;
      if (!any) continue;
      std::copy(values, values + kSide, line.begin());
    } else {
      const float* next = density.Row(lines[k].lattice_row + 1);
      for (int j = 0; j < kSide; ++j) line[j] = (1.0 - t) * values[j] + t * next[j];
    }
    add_line(lines[k].row, 0.5 * (before + after));
  }
  double total = 0.0;
  for (double p : probability) total += p;
  if (total > 0.0) {
    for (double& p : probability) p /= total;
  }
  return probability;
}

std::vector<double> SourceRingSectorProbabilities(const FineDensity& density, const RingSectorBins& bins) {
  constexpr int kPoints = 48, kOuterPoints = 4 * kPoints;
  const std::vector<double>& edges = bins.RadiusEdges();
  const int sectors = bins.Sectors();
  std::vector<double> probability(static_cast<std::size_t>(bins.Count()), 0.0);
  for (int ring = 0; ring < bins.Rings(); ++ring) {
    // The outer ring reaches the square's edge: more points along its radius.
    const int radial = ring + 1 < bins.Rings() ? kPoints : kOuterPoints;
    for (int sector = 0; sector < sectors; ++sector) {
      double sum = 0.0;
      for (int q = 0; q < kPoints; ++q) {
        const double w = -kPi + kTwoPi * (sector + (q + 0.5) / kPoints) / sectors;
        const double sin_w = std::sin(w), cos_w = std::cos(w);
        const double r0 = edges[ring], r1 = std::min(edges[ring + 1], Reach(sin_w, cos_w));
        if (!(r1 > r0)) continue;
        // r = r0 + (r1 - r0) u^3, dr = 3 (r1 - r0) u^2 du: the points crowd toward the inner edge.
        for (int p = 0; p < radial; ++p) {
          const double u = (p + 0.5) / radial;
          const double r = r0 + (r1 - r0) * u * u * u;
          sum += DensityAtOffset(density, r * sin_w, r * cos_w) * r * 3.0 * (r1 - r0) * u * u / radial;
        }
      }
      probability[static_cast<std::size_t>(ring * sectors + sector)] = sum;
    }
  }
  double total = 0.0;
  for (double p : probability) total += p;
  if (total > 0.0) {
    for (double& p : probability) p /= total;
  }
  return probability;
}

double TotalVariation(const std::vector<double>& p, const std::vector<double>& q) {
  double sum = 0.0;
  for (std::size_t i = 0; i < p.size() && i < q.size(); ++i) sum += std::fabs(p[i] - q[i]);
  return 0.5 * sum;
}

}  // namespace tabscatter::authoring
