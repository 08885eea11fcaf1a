#include "authoring/tables/fidelity.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "scatter_model/checks.h"
#include "scatter_model/direction_sampling.h"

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
  int ring = 0;
  while (ring + 2 < static_cast<int>(edges_.size()) && r >= edges_[ring + 1]) ++ring;
  const double turn = (std::atan2(a, b) + kPi) / kTwoPi;
  const int sector = std::clamp(static_cast<int>(turn * sectors_), 0, sectors_ - 1);
  return ring * sectors_ + sector;
}

void RingSectorBins::RowCuts(double row, double col_low, double col_high,
                             std::vector<double>& cuts) const {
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
  const int i = std::clamp(static_cast<int>(x), 0, kSide - 2),
            j = std::clamp(static_cast<int>(y), 0, kSide - 2);
  const double t = std::clamp(x - i, 0.0, 1.0), s = std::clamp(y - j, 0.0, 1.0);
  return (1 - t) * ((1 - s) * density.At(i, j) + s * density.At(i, j + 1)) +
         t * ((1 - s) * density.At(i + 1, j) + s * density.At(i + 1, j + 1));
}

// The largest offset radius along azimuth w that stays within the square.
double Reach(double sin_w, double cos_w) {
  return 0.5 / std::max(std::fabs(sin_w), std::fabs(cos_w));
}

}  // namespace

namespace {

// The radial grid both polar integrals run on: r = corner (i / n)^3, crowding toward the centre,
// where a narrow core's mass lies. A piece is 0.13 coordinates long at a radius of 30 coordinates
// and far shorter inside.
constexpr int kRadialPieces = 1024;
constexpr int kRaysPerTurn = 672;  // 48 a sector of 14

std::vector<double> RadialGrid() {
  const double corner = std::sqrt(0.5);
  std::vector<double> grid;
  for (int i = 0; i <= kRadialPieces; ++i)
    grid.push_back(corner * std::pow(static_cast<double>(i) / kRadialPieces, 3.0));
  return grid;
}

// The integral of p r dr along the ray at azimuth w, by the midpoint rule on the pieces of `grid`
// that lie within the square, each piece's part handed to add(piece, mass).
template <class Add>
void AlongRay(const FineDensity& density, const std::vector<double>& grid, double w,
              const Add& add) {
  const double sin_w = std::sin(w), cos_w = std::cos(w);
  const double reach = Reach(sin_w, cos_w);
  for (std::size_t i = 0; i + 1 < grid.size() && grid[i] < reach; ++i) {
    const double r0 = grid[i], r1 = std::min(grid[i + 1], reach);
    if (!(r1 > r0)) continue;
    const double r = 0.5 * (r0 + r1);
    add(i, DensityAtOffset(density, r * sin_w, r * cos_w) * r * (r1 - r0));
  }
}

}  // namespace

std::vector<double> EqualShareRadii(const FineDensity& density, int rings) {
  // The mass of every piece of the radial grid over all rays (the quadrature the ring and sector
  // probabilities take, so each ring holds its share by that same measure), then its cumulative.
  const std::vector<double> grid = RadialGrid();
  std::vector<double> mass(grid.size(), 0.0);
  for (int q = 0; q < kRaysPerTurn; ++q) {
    AlongRay(density, grid, -kPi + kTwoPi * (q + 0.5) / kRaysPerTurn,
             [&](std::size_t i, double m) { mass[i] += m; });
  }
  double total = 0.0;
  for (double m : mass) total += m;
  std::vector<double> edges{0.0};
  double below = 0.0;
  std::size_t i = 0;
  for (int ring = 1; ring < rings; ++ring) {
    const double target = total * ring / rings;
    while (i + 1 < grid.size() && below + mass[i] < target) below += mass[i++];
    if (i + 1 >= grid.size()) break;
    // Within the piece, linearly in its mass.
    const double edge =
        grid[i] + (mass[i] > 0.0 ? (target - below) / mass[i] : 0.0) * (grid[i + 1] - grid[i]);
    if (edge > edges.back()) edges.push_back(edge);
  }
  edges.push_back(1.0);
  return edges;
}

PatchBins::PatchBins(const ScatterSource& source, const Direction& incoming)
    : source_(source),
      frame_(FrameAbout(incoming)),
      grid_side_(source.PatchGridSide()),
      count_(source.PatchCount()) {
  u_ = OffsetToDirection(frame_, 0.0, 1.0, 0.0);
  v_ = OffsetToDirection(frame_, 1.0, 0.0, 0.0);
  std::vector<double> ring_edges;
  for (const PatchRingEdges& ring : source.PatchEdges()) {
    for (double theta : {ring.theta_low, ring.theta_high}) {
      if (theta > 0.0 && theta < 90.0 &&
          std::find(ring_edges.begin(), ring_edges.end(), theta) == ring_edges.end()) {
        ring_edges.push_back(theta);
        Edge e;
        e.cos_theta = std::cos(theta / kDegreesPerRadian);
        edges_.push_back(e);
      }
    }
    for (double phi : ring.azimuths) {
      Edge e;
      e.ring = false;
      e.sin_phi = std::sin(phi / kDegreesPerRadian);
      e.cos_phi = std::cos(phi / kDegreesPerRadian);
      e.cos_low = std::cos(ring.theta_high / kDegreesPerRadian);
      e.cos_high = std::cos(ring.theta_low / kDegreesPerRadian);
      edges_.push_back(e);
    }
  }
}

int PatchBins::BinOf(const Coordinates& c) const {
  const double a = OffsetA(c), b = OffsetB(c);
  const double K = a * a + b * b;
  if (!(K <= 1.0)) return -1;
  return source_.PatchOf(OffsetToDirection(frame_, a, b, std::sqrt(1.0 - K)));
}

void PatchBins::RowCuts(double row, double col_low, double col_high,
                        std::vector<double>& cuts) const {
  if (grid_side_ > 0) {
    GridRowCuts(row, col_low, col_high, cuts);
    return;
  }
  // Patches with neither ring-and-azimuth edges nor a grid: found along the line by their changes,
  // half a column apart, each placed to 1e-5 of a column.
  if (edges_.empty()) {
    ScanRowCuts(*this, row, col_low, col_high, 0.5, 1e-5, cuts);
    return;
  }
  const double a = FineDensity::OffsetA(row);
  const Direction& k = frame_.k;
  // The roots b of q2 b^2 + q1 b + q0 = 0 with L = (p0 + p1 b) / pk > 0, each taken when `keep`.
  auto solve = [&](double q2, double q1, double q0, double p0, double p1, double pk, auto keep) {
    double roots[2];
    int count = 0;
    if (std::fabs(q2) < 1e-300) {
      if (q1 != 0.0) roots[count++] = -q0 / q1;
    } else {
      const double disc = q1 * q1 - 4.0 * q2 * q0;
      if (disc < 0.0) return;
      const double root = std::sqrt(disc);
      // The form that does not cancel.
      const double q = -0.5 * (q1 + (q1 >= 0.0 ? root : -root));
      roots[count++] = q / q2;
      if (q != 0.0) roots[count++] = q0 / q;
    }
    for (int i = 0; i < count; ++i) {
      const double b = roots[i];
      if (!((p0 + p1 * b) / pk > 0.0) || !keep(b)) continue;
      const double col = (0.5 - b) * kMaxCoordinate;
      if (col > col_low && col < col_high) cuts.push_back(col);
    }
  };
  // The range of d.n along the row line, from its ends and its largest value, where
  // d/db (L k.n + b u.n) = u.n - b k.n / L = 0, at b = u.n sqrt(1 - a^2) / sqrt(k.n^2 + u.n^2):
  // a patch edge of a ring the line never enters cannot cut it.
  auto n_at = [&](double b) {
    const double L = std::sqrt(std::max(0.0, 1.0 - a * a - b * b));
    return L * k.n + b * u_.n + a * v_.n;
  };
  const double b_high = 0.5 - col_low / kMaxCoordinate, b_low = 0.5 - col_high / kMaxCoordinate;
  double n_low = std::min(n_at(b_low), n_at(b_high)), n_high = std::max(n_at(b_low), n_at(b_high));
  const double scale = std::sqrt(k.n * k.n + u_.n * u_.n);
  if (scale > 0.0) {
    const double b_star = u_.n * std::sqrt(std::max(0.0, 1.0 - a * a)) / scale;
    if (b_star > b_low && b_star < b_high) {
      n_low = std::min(n_low, n_at(b_star));
      n_high = std::max(n_high, n_at(b_star));
    }
  }
  for (const Edge& e : edges_) {
    if (!e.ring && (e.cos_high < n_low - 1e-9 || e.cos_low > n_high + 1e-9)) continue;
    if (e.ring) {
      // L k.n + b u.n + a v.n = c:  L k.n = alpha - beta b, squared against k.n^2 (1 - a^2 - b^2).
      const double alpha = e.cos_theta - a * v_.n, beta = u_.n;
      solve(k.n * k.n + beta * beta, -2.0 * alpha * beta, alpha * alpha - k.n * k.n * (1.0 - a * a),
            alpha, -beta, k.n, [](double) { return true; });
    } else {
      // d . (-sin phi, cos phi, 0) = 0:  L kappa = -(mu b + nu a).
      const double kappa = -k.l * e.sin_phi + k.m * e.cos_phi;
      const double mu = -u_.l * e.sin_phi + u_.m * e.cos_phi;
      const double nu = -v_.l * e.sin_phi + v_.m * e.cos_phi;
      // Kept only within the edge's own ring: d.n = L k.n + b u.n + a v.n there.
      auto in_ring = [&](double b) {
        const double L = std::sqrt(std::max(0.0, 1.0 - a * a - b * b));
        const double n = L * k.n + b * u_.n + a * v_.n;
        return n >= e.cos_low - 1e-9 && n <= e.cos_high + 1e-9;
      };
      if (std::fabs(kappa) < 1e-15) {
        if (mu != 0.0) solve(0.0, mu, nu * a, 1.0, 0.0, 1.0, in_ring);
        continue;
      }
      solve(kappa * kappa + mu * mu, 2.0 * a * mu * nu,
            a * a * nu * nu - kappa * kappa * (1.0 - a * a), -nu * a, -mu, kappa, in_ring);
    }
  }
}

bool PatchBins::GridPointOf(double row, double col, double* u, double* v) const {
  const double a = FineDensity::OffsetA(row), b = FineDensity::OffsetB(col);
  const double K = a * a + b * b;
  if (!(K <= 1.0)) return false;
  return source_.PatchGridPoint(OffsetToDirection(frame_, a, b, std::sqrt(1.0 - K)), u, v);
}

void PatchBins::GridRowCuts(double row, double col_low, double col_high,
                            std::vector<double>& cuts) const {
  // The cells are four columns wide and more at 64 a side, eight at 32: samples a quarter of that
  // apart. Between two samples each crossing of a grid line is the root of one coordinate's
  // distance to it, by regula falsi (Illinois): two or three steps where bisecting the patch
  // number takes seventeen. A line the row touches and leaves between samples shows as the
  // coordinate turning back (below). Against samples 1/50 of a column apart, the fidelity of a
  // 64-a-side tree's tables (a fabric) comes out the same to 0.01%, of a 32-a-side one's (a blind)
  // within 0.01%; without the turns, these samples put the fabric's up to 0.2% off.
  const int n = grid_side_;
  const double step = std::min(4.0, 64.0 / n);
  constexpr double kTolerance = 1e-5;
  if (!(col_high > col_low)) return;
  struct Sample {
    double col = 0.0;
    double point[2] = {0.0, 0.0};
    bool inside = false;
  };
  auto sample = [&](double col) {
    Sample s;
    s.col = col;
    s.inside = GridPointOf(row, col, &s.point[0], &s.point[1]);
    return s;
  };
  auto cell = [n](double x) { return std::clamp(static_cast<int>(std::floor(x)), 0, n - 1); };
  // The column between samples p and q (both inside) where coordinate `axis` is the grid line g.
  auto crossing = [&](const Sample& p, const Sample& q, int axis, int g) {
    double lo = p.col, hi = q.col;
    double f_lo = p.point[axis] - g, f_hi = q.point[axis] - g;
    int kept = 0;  // which end the last two steps kept: the Illinois halving
    for (int step = 0; step < 64 && hi - lo > kTolerance; ++step) {
      double c = (lo * f_hi - hi * f_lo) / (f_hi - f_lo);
      if (!(c > lo && c < hi)) c = 0.5 * (lo + hi);
      double point[2];
      if (!GridPointOf(row, c, &point[0], &point[1])) return 0.5 * (lo + hi);
      const double f = point[axis] - g;
      const double slope = std::fabs(f_hi - f_lo) / (hi - lo);
      if ((f < 0.0) == (f_lo < 0.0)) {
        lo = c;
        f_lo = f;
        if (kept == -1) f_hi *= 0.5;
        kept = -1;
      } else {
        hi = c;
        f_hi = f;
        if (kept == 1) f_lo *= 0.5;
        kept = 1;
      }
      if (std::fabs(f) < 0.1 * kTolerance * slope) return c;
    }
    return 0.5 * (lo + hi);
  };

  // A coordinate that turns back between samples (the row is tangent to a grid line there, or
  // crosses a diagonal of the square, where the map bends) may cross a grid line and return
  // unseen. Where the three samples about a turn share their cell but the turn may reach the
  // next grid line (a smooth turn lies no further beyond the extreme sample than the larger of
  // the two steps; twice that is allowed for the bend at a diagonal), the turn's extreme is found
  // (golden section) and, if it crosses, both crossings.
  auto turn = [&](const Sample& p, const Sample& q, const Sample& r, int axis) {
    const double d1 = q.point[axis] - p.point[axis], d2 = r.point[axis] - q.point[axis];
    const bool peak = d1 > 0.0 && d2 <= 0.0, dip = d1 < 0.0 && d2 >= 0.0;
    if (!peak && !dip) return;
    const int c = cell(q.point[axis]);
    if (cell(p.point[axis]) != c || cell(r.point[axis]) != c) return;  // crossings seen
    const double reach = std::max(std::fabs(d1), std::fabs(d2));
    const double extreme = peak ? std::max({p.point[axis], q.point[axis], r.point[axis]})
                                : std::min({p.point[axis], q.point[axis], r.point[axis]});
    const int g = peak ? c + 1 : c;  // the grid line the turn may cross
    if (g < 1 || g > n - 1 || std::fabs(g - extreme) >= 2.0 * reach) return;
    constexpr double kGolden = 0.6180339887498949;
    const double sign = peak ? 1.0 : -1.0;  // maximise sign x coordinate
    double lo = p.col, hi = r.col;
    Sample x1 = sample(hi - kGolden * (hi - lo)), x2 = sample(lo + kGolden * (hi - lo));
    while (hi - lo > kTolerance && x1.inside && x2.inside) {
      if (sign * x1.point[axis] >= sign * x2.point[axis]) {
        hi = x2.col;
        x2 = x1;
        x1 = sample(hi - kGolden * (hi - lo));
      } else {
        lo = x1.col;
        x1 = x2;
        x2 = sample(lo + kGolden * (hi - lo));
      }
    }
    const Sample& top = sign * x1.point[axis] >= sign * x2.point[axis] ? x1 : x2;
    if (!top.inside || cell(top.point[axis]) == c) return;
    cuts.push_back(crossing(p, top, axis, g));
    cuts.push_back(crossing(top, r, axis, g));
  };

  const int pieces = std::max(1, static_cast<int>(std::ceil((col_high - col_low) / step)));
  Sample before, previous = sample(col_low);
  for (int i = 1; i <= pieces; ++i) {
    const Sample current =
        sample(i == pieces ? col_high : col_low + (col_high - col_low) * i / pieces);
    if (previous.inside != current.inside) {
      // The hemisphere's edge: by its patch number's change.
      ScanRowCuts(*this, row, previous.col, current.col, 0.5, kTolerance, cuts);
    } else if (current.inside) {
      for (int axis = 0; axis < 2; ++axis) {
        const int from = cell(previous.point[axis]), to = cell(current.point[axis]);
        for (int g = std::min(from, to) + 1; g <= std::max(from, to); ++g) {
          cuts.push_back(crossing(previous, current, axis, g));
        }
        if (i >= 2 && before.inside) turn(before, previous, current, axis);
      }
    }
    before = previous;
    previous = current;
  }
}

std::vector<double> SourceBinProbabilities(const FineDensity& density, const CoordinateBins& bins,
                                           bool fine_centre) {
  std::vector<double> probability = SourceBinMasses(density, bins, fine_centre);
  double total = 0.0;
  for (double p : probability) total += p;
  if (total > 0.0) {
    for (double& p : probability) p /= total;
  }
  return probability;
}

std::vector<double> SourceBinMasses(const FineDensity& density, const CoordinateBins& bins,
                                    bool fine_centre) {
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
    int j = 0;                             // the lattice interval holding `from`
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
    if (fine_centre && i + 1 < kSide && std::fabs((i + 0.5) * h - centre) <= 2.0) {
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
  for (double& p : probability) p /= kMaxCoordinate * kMaxCoordinate;  // coordinates to offsets
  return probability;
}

std::vector<double> SourceRingSectorProbabilities(const FineDensity& density,
                                                  const RingSectorBins& bins) {
  // Along 48 rays a sector, the pieces of the radial grid cut also at every ring edge, each piece
  // to its ring.
  const std::vector<double>& edges = bins.RadiusEdges();
  const int sectors = bins.Sectors(), rings = bins.Rings();
  std::vector<double> grid = RadialGrid();
  for (int ring = 1; ring < rings; ++ring) grid.push_back(edges[ring]);
  std::sort(grid.begin(), grid.end());
  std::vector<int> ring_of(grid.size(), 0);
  for (std::size_t i = 0, ring = 0; i < grid.size(); ++i) {
    while (ring + 1 < static_cast<std::size_t>(rings) && grid[i] >= edges[ring + 1]) ++ring;
    ring_of[i] = static_cast<int>(ring);
  }
  std::vector<double> probability(static_cast<std::size_t>(bins.Count()), 0.0);
  const int rays = std::max(1, kRaysPerTurn / sectors);
  for (int sector = 0; sector < sectors; ++sector) {
    for (int q = 0; q < rays; ++q) {
      const double w = -kPi + kTwoPi * (sector + (q + 0.5) / rays) / sectors;
      AlongRay(density, grid, w, [&](std::size_t i, double m) {
        probability[static_cast<std::size_t>(ring_of[i] * sectors + sector)] += m;
      });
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

NodeFidelity::NodeFidelity(const ScatterSource& source, const Direction& incoming,
                           const FineDensity& fine_density)
    : patchy_(source.PatchCount() > 0),
      ray_(ScatterWordsFor(source.Reflection()).ray),
      patches_(source.PatchCount()) {
  TABSCATTER_DCHECK_MSG(fine_density.Integral() > 0.0,
                        "a node's fidelity needs its density's mass");
  if (patchy_) {
    bins_ = std::make_unique<PatchBins>(source, incoming);
    source_share_ = SourceBinProbabilities(fine_density, *bins_, false);
    return;
  }
  auto rings = std::make_unique<RingSectorBins>(EqualShareRadii(fine_density, kFidelityRings),
                                                kFidelitySectors);
  source_share_ = SourceRingSectorProbabilities(fine_density, *rings);
  rings_ = rings.get();
  bins_ = std::move(rings);
}

std::string NodeFidelity::Description() const {
  if (patchy_) return "the source's " + std::to_string(patches_) + " patches";
  return std::to_string(rings_->Rings()) + " equal-share rings x " +
         std::to_string(rings_->Sectors()) + " sectors about " + ray_;
}

std::string NodeFidelity::SetDescription(const ScatterSource& source) {
  if (source.PatchCount() > 0)
    return "the source's " + std::to_string(source.PatchCount()) + " patches";
  return std::to_string(kFidelityRings) + " equal-share rings about " +
         ScatterWordsFor(source.Reflection()).ray + " x " + std::to_string(kFidelitySectors) +
         " sectors";
}

std::vector<double> NodeFidelity::TableShare(const ScatterTable& table, RowSampling rows) const {
  return TableDistribution(table).BinProbabilities(*bins_, rows);
}

double NodeFidelity::Distance(const std::vector<double>& table_share) const {
  return TotalVariation(source_share_, table_share);
}

FidelityLoss NodeFidelity::Loss(const std::vector<double>& table_share) const {
  if (patchy_) return FidelityLoss::kEdges;
  const int rings = rings_->Rings(), sectors = rings_->Sectors();
  double core = 0.0, outer = 0.0, total = 0.0;
  for (int ring = 0; ring < rings; ++ring) {
    double part = 0.0;
    for (int s = 0; s < sectors; ++s) {
      const std::size_t bin = static_cast<std::size_t>(ring * sectors + s);
      part += 0.5 * std::fabs(source_share_[bin] - table_share[bin]);
    }
    if (4 * ring < rings) core += part;
    if (4 * (rings - 1 - ring) < rings) outer += part;
    total += part;
  }
  if (core > 0.5 * total) return FidelityLoss::kCore;
  if (outer > 0.5 * total) return FidelityLoss::kTails;
  return FidelityLoss::kSpread;
}

const char* FidelityLossText(FidelityLoss loss) {
  switch (loss) {
    case FidelityLoss::kCore:
      return "core narrower than the rows can follow";
    case FidelityLoss::kEdges:
      return "sharp patch edges, softened within a percentile";
    case FidelityLoss::kTails:
      return "tails, which the first and last percent spread evenly";
    case FidelityLoss::kSpread:
      return "spread over the pattern";
  }
  return "unknown";
}

std::vector<TableFitOptions> CandidateFitOptions(const ScatterSource& source) {
  const bool patchy = source.PatchCount() > 0;
  std::vector<TableFitOptions> candidates;
  for (ColumnProfile profile : {ColumnProfile::kBlend, ColumnProfile::kLine, ColumnProfile::kHat}) {
    for (bool steps : {false, true}) {
      if (steps && !patchy) continue;
      TableFitOptions options;
      options.profile = profile;
      options.knots_on_steps = steps;
      candidates.push_back(options);
    }
  }
  return candidates;
}

}  // namespace tabscatter::authoring
