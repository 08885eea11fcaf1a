#include "verify_against.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include "host_library.h"
#include "picture.h"
#include "plot.h"
#include "scatter_model.h"
#include "table_check.h"
#include "tool_error.h"
#include "trace_runner.h"

namespace tabscatter::tool {

namespace {

constexpr double kPolarNudge = 0.0011;  // degrees: just above the library's polar threshold
// Quadrature points per side of the offset square: cells of 1/512, about a quarter of a table
// cell, so a narrow lobe (widths of a few table cells) is resolved and a bin edge cuts cells
// holding a small fraction of the bin.
constexpr int kQuadrature = 512;
// Slices: strips of this half-width in offset across the slice line, cut into this many bins
// along it.
constexpr double kStripHalfWidth = 0.025;
constexpr int kSliceBins = 25;

int ThreadCount(int requested) {
  return requested > 0 ? requested : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The node's expected distribution on the quadrature grid: every midpoint's offset, direction and
// probability. Returns in_grid, the integral of the density over the square.
double Quadrature(const OffsetDensity& density, const Direction& k, int threads,
                  std::vector<QuadraturePoint>& points) {
  const ScatterFrame frame = FrameAbout(k);
  const double h = 1.0 / kQuadrature;
  points.assign(static_cast<std::size_t>(kQuadrature) * kQuadrature, QuadraturePoint{});
  std::vector<double> row_sums(kQuadrature, 0.0);
  auto work = [&](int first_row, int step) {
    for (int i = first_row; i < kQuadrature; i += step) {
      const double a = -0.5 + (i + 0.5) * h;
      double sum = 0.0;
      for (int j = 0; j < kQuadrature; ++j) {
        const double b = -0.5 + (j + 0.5) * h;
        QuadraturePoint& q = points[static_cast<std::size_t>(i) * kQuadrature + j];
        q.offset = {a, b};
        q.direction = OffsetToDirection(frame, a, b, std::sqrt(1.0 - a * a - b * b));
        q.probability = density(a, b);
        sum += q.probability;
      }
      row_sums[i] = sum;
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t, threads);
  work(0, threads);
  for (auto& thread : pool) thread.join();
  const double in_grid = std::accumulate(row_sums.begin(), row_sums.end(), 0.0) * h * h;
  if (in_grid > 0.0 && std::isfinite(in_grid)) {
    const double scale = h * h / in_grid;
    for (auto& q : points) q.probability *= scale;
  }
  return in_grid;
}

class RingSectors final : public AngleBinning {
 public:
  RingSectors(std::vector<double> radius_edges, int sectors)
      : edges_(std::move(radius_edges)), sectors_(sectors) {}
  int Count() const override { return Rings() * sectors_; }
  int BinOf(const Offset& o, const Direction&) const override {
    const double r = std::sqrt(o.a * o.a + o.b * o.b);
    const int ring = static_cast<int>(std::upper_bound(edges_.begin() + 1, edges_.end() - 1, r) - edges_.begin()) - 1;
    const double turn = (std::atan2(o.a, o.b) + kPi) / (2.0 * kPi);
    const int sector = std::clamp(static_cast<int>(turn * sectors_), 0, sectors_ - 1);
    return ring * sectors_ + sector;
  }
  std::string Name(int bin) const override {
    const int ring = bin / sectors_, sector = bin % sectors_;
    return fmt::format("psi {:.1f}..{:.1f} az {:.0f}..{:.0f}", Degrees(edges_[ring]), Degrees(edges_[ring + 1]),
                       -180.0 + 360.0 * sector / sectors_, -180.0 + 360.0 * (sector + 1) / sectors_);
  }
  std::string Describe() const override {
    return fmt::format("{} rings in the angle from the straight-through ray (equal expected shares) x {} azimuth sectors",
                       Rings(), sectors_);
  }

 private:
  int Rings() const { return static_cast<int>(edges_.size()) - 1; }
  static double Degrees(double radius) { return std::asin(std::min(radius, 1.0)) * kDegreesPerRadian; }
  std::vector<double> edges_;  // offset radius = sin(psi); first 0, last beyond the square
  int sectors_;
};

class KlemsPatches final : public AngleBinning {
 public:
  explicit KlemsPatches(const authoring::KlemsSource& source) : source_(source) {}
  int Count() const override { return source_.Basis().PatchCount(); }
  int BinOf(const Offset&, const Direction& d) const override { return source_.PatchOfDirection(d); }
  std::string Name(int bin) const override {
    const authoring::SourceIncidence centre = source_.Basis().PatchCentre(bin);
    return fmt::format("patch {} (theta {:.0f} phi {:.0f})", bin, centre.theta, centre.phi);
  }
  std::string Describe() const override { return fmt::format("the file's {} Klems patches", Count()); }

 private:
  const authoring::KlemsSource& source_;
};

// Accumulates one slice: the source's probability and the projected solid angle of every strip
// bin from the quadrature, the library's counts from the rays.
class SliceBins {
 public:
  // `along` is the slice's direction (perpendicular to k) as an offset; it has unit length.
  explicit SliceBins(const Offset& along)
      : ta_(along.a), tb_(along.b), half_length_(0.5 / std::max(std::fabs(along.a), std::fabs(along.b))),
        probability_(kSliceBins, 0.0), projected_(kSliceBins, 0.0), counts_(kSliceBins, 0.0) {}

  int BinOf(const Offset& o) const {
    const double s = o.a * ta_ + o.b * tb_;
    const double w = -o.a * tb_ + o.b * ta_;
    if (std::fabs(w) > kStripHalfWidth || std::fabs(s) >= half_length_) return -1;
    return std::clamp(static_cast<int>((s + half_length_) / (2.0 * half_length_) * kSliceBins), 0, kSliceBins - 1);
  }
  void AddPoint(const QuadraturePoint& q) {
    const int bin = BinOf(q.offset);
    if (bin < 0) return;
    const double L = std::sqrt(1.0 - q.offset.a * q.offset.a - q.offset.b * q.offset.b);
    constexpr double kCellArea = 1.0 / (static_cast<double>(kQuadrature) * kQuadrature);
    probability_[bin] += q.probability;
    projected_[bin] += q.direction.n / L * kCellArea;  // cos(theta_s) d omega = cos / L da db
  }
  void AddRay(const Offset& o) {
    const int bin = BinOf(o);
    if (bin >= 0) counts_[bin] += 1.0;
  }
  BsdfSlice Finish(double in_grid, double accepted) const {
    BsdfSlice slice;
    for (int j = 0; j < kSliceBins; ++j) {
      if (!(projected_[j] > 0.0)) continue;
      const double s = -half_length_ + (j + 0.5) * 2.0 * half_length_ / kSliceBins;
      slice.angle.push_back(std::asin(s) * kDegreesPerRadian);
      slice.source.push_back(probability_[j] * in_grid / projected_[j]);
      slice.library.push_back(accepted > 0.0 ? counts_[j] / accepted * in_grid / projected_[j] : 0.0);
    }
    return slice;
  }

 private:
  double ta_, tb_, half_length_;
  std::vector<double> probability_, projected_, counts_;
};

// The offset of a unit vector e perpendicular to k, normalised (it has unit length already up to
// rounding, as u and v span the plane perpendicular to k).
Offset UnitOffsetOf(const ScatterFrame& frame, const Direction& e) {
  const Offset o = DirectionToOffset(frame, e);
  const double norm = std::hypot(o.a, o.b);
  return {o.a / norm, o.b / norm};
}

// Spreads the shares of an n x n grid of cells over the bins. Cell (i, j) covers the cell-index
// square [i, i + 1] x [j, j + 1], which `to_offset` maps (linearly) to offsets. A cell whose four
// corners lie in one bin gives that bin its whole share; a cell that a bin edge crosses is split
// into 4 x 4 parts, each given to the bin of its centre. Giving each whole cell to the bin of its
// centre instead would alias: near the straight-through ray, where the azimuth sectors are a few
// cells wide, the lattice gives some sectors 10% more area than others.
template <class ToOffset>
std::vector<double> CellsToBins(int n, const std::vector<double>& shares, const ToOffset& to_offset,
                                const ScatterFrame& frame, const AngleBinning& binning) {
  auto bin_at = [&](double x, double y) {
    const Offset o = to_offset(x, y);
    return binning.BinOf(o, OffsetToDirection(frame, o.a, o.b, std::sqrt(1.0 - o.a * o.a - o.b * o.b)));
  };
  const int corners = n + 1;
  std::vector<int> corner(static_cast<std::size_t>(corners) * corners);
  for (int i = 0; i < corners; ++i) {
    for (int j = 0; j < corners; ++j) corner[static_cast<std::size_t>(i) * corners + j] = bin_at(i, j);
  }
  constexpr int kSplit = 4;
  std::vector<double> bins(binning.Count(), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double share = shares[static_cast<std::size_t>(i) * n + j];
      if (share == 0.0) continue;
      const int* c = corner.data() + static_cast<std::size_t>(i) * corners + j;
      const int bin = c[0];
      if (bin >= 0 && c[1] == bin && c[corners] == bin && c[corners + 1] == bin) {
        bins[bin] += share;
        continue;
      }
      for (int p = 0; p < kSplit; ++p) {
        for (int q = 0; q < kSplit; ++q) {
          const int part = bin_at(i + (p + 0.5) / kSplit, j + (q + 0.5) / kSplit);
          if (part >= 0) bins[part] += share / (kSplit * kSplit);
        }
      }
    }
  }
  return bins;
}

// The bins' probabilities under the distribution `table` implies for a ray at k, from its implied
// probabilities in cells half a coordinate step wide.
std::vector<double> TableBinProbabilities(const ScatterTable& table, const Direction& k, const AngleBinning& binning) {
  constexpr int kCells = 2 * 127;
  const CoordinateHistogram implied = ImpliedHistogram(table, kCells);
  IncidencePlacement placement;
  PlaceIncidence(k, placement);
  const double width = kMaxCoordinate / kCells;
  return CellsToBins(
      kCells, implied.cells,
      [&](double x, double y) { return OffsetFromCoordinates(x * width, y * width, placement.signs); }, FrameAbout(k),
      binning);
}

// The chi-square's critical value: the x with P(X >= x) = alpha for `dof` degrees of freedom.
double ChiSquareCritical(double alpha, int dof) {
  double low = 0.0, high = dof + 10.0;
  while (ChiSquareUpperTail(high, dof) > alpha) high *= 2.0;
  for (int i = 0; i < 100; ++i) {
    const double mid = 0.5 * (low + high);
    (ChiSquareUpperTail(mid, dof) > alpha ? low : high) = mid;
  }
  return high;
}

}  // namespace

Direction NodeIncidence(int slot) {
  const int t = slot / kPhiNodes, p = slot % kPhiNodes;
  if (t == 0 && p == 0) return {0.0, 0.0, 1.0};
  const double theta = t == 0 ? kPolarNudge : 5.0 * t;
  Direction k = DirectionFromAngles(theta, 15.0 * p);
  if (p == kPhiNodes - 1) k.l = 0.0;  // azimuth exactly 90 degrees
  return k;
}

TraceSetup NodeTraceSetup(const std::string& tables, int slot, long long rays, int threads) {
  TraceSetup setup;
  setup.tables = tables;
  setup.k = NodeIncidence(slot);
  setup.rays = rays;
  setup.random_seeds = false;
  setup.first_seed = static_cast<std::uint64_t>(slot) * static_cast<std::uint64_t>(rays);
  setup.threads = threads;
  setup.keep_rays = true;
  return setup;
}

OffsetDensity ModelOffsetDensity(const authoring::ScatterSource& source, const Direction& k) {
  const ScatterFrame frame = FrameAbout(k);
  return [&source, frame](double a, double b) {
    // The solid angle per unit offset area: d = L k + b u + a v with L = sqrt(1 - a^2 - b^2), and
    // the area element of the unit sphere over the (a, b) plane is da db / L.
    const double L = std::sqrt(1.0 - a * a - b * b);
    const Direction d = OffsetToDirection(frame, a, b, L);
    if (!(d.n > 0.0)) return 0.0;
    return authoring::DensityPerOffsetArea(source.Bsdf(-1, frame.k, d), d.n, L);
  };
}

OffsetDensity PlannedOffsetDensity(const authoring::ScatterSource& source, const authoring::NodePlan& plan,
                                   const Direction& k) {
  if (plan.terms.empty()) return ModelOffsetDensity(source, k);
  // One measured pattern as the resampler evaluates it on the grid (EvaluatePattern): the node's
  // offset mirrored by the term's signs, taken about the measured incoming ray turned by the
  // term's turn, the scattered direction turned back before the source sees it.
  struct Term {
    int incidence;
    double weight;
    double turn;
    MirrorSigns signs;
    Direction incoming;
    ScatterFrame frame;
  };
  std::vector<Term> terms;
  for (const authoring::BlendTerm& t : plan.terms) {
    const authoring::SourceIncidence& m = source.MeasuredIncidences().at(static_cast<std::size_t>(t.incidence));
    const Direction incoming = DirectionFromAngles(m.theta, m.phi);
    terms.push_back({t.incidence, t.weight, t.turn, t.signs, incoming,
                     FrameAbout(authoring::TurnAboutNormal(incoming, t.turn))});
  }
  return [&source, terms = std::move(terms)](double a, double b) {
    double sum = 0.0;
    for (const Term& t : terms) {
      const double ta = a * t.signs.sy, tb = b * t.signs.sx;
      const double L = std::sqrt(1.0 - ta * ta - tb * tb);
      const Direction d = authoring::TurnAboutNormal(OffsetToDirection(t.frame, ta, tb, L), -t.turn);
      if (!(d.n > 0.0)) continue;
      const double bsdf = source.Bsdf(t.incidence, t.incoming, d);
      if (std::isfinite(bsdf) && bsdf > 0.0) sum += t.weight * authoring::DensityPerOffsetArea(bsdf, d.n, L);
    }
    return sum;
  };
}

BinningFactory RingSectorBinning() {
  return [](const std::vector<QuadraturePoint>& points, long long rays) -> std::unique_ptr<AngleBinning> {
    const int per_axis = std::clamp(static_cast<int>(std::lround(std::sqrt(rays / 100.0))), 4, 16);
    // Quantiles of the offset radius (sin psi) under the expected distribution.
    std::vector<std::pair<double, double>> radius;  // (radius, probability)
    radius.reserve(points.size());
    for (const auto& q : points) {
      if (q.probability > 0.0) radius.emplace_back(std::hypot(q.offset.a, q.offset.b), q.probability);
    }
    std::sort(radius.begin(), radius.end());
    std::vector<double> edges{0.0};
    double cumulative = 0.0;
    std::size_t i = 0;
    for (int ring = 1; ring < per_axis; ++ring) {
      const double target = static_cast<double>(ring) / per_axis;
      while (i < radius.size() && cumulative + radius[i].second < target) cumulative += radius[i++].second;
      const double edge = i < radius.size() ? radius[i].first : 1.0;
      if (edge > edges.back()) edges.push_back(edge);
    }
    edges.push_back(1.0);  // beyond the square's corner (0.707)
    return std::make_unique<RingSectors>(std::move(edges), per_axis);
  };
}

BinningFactory KlemsPatchBinning(const authoring::KlemsSource& source) {
  return [&source](const std::vector<QuadraturePoint>&, long long) -> std::unique_ptr<AngleBinning> {
    return std::make_unique<KlemsPatches>(source);
  };
}

std::vector<NodeVerdict> VerifyAgainst(const AgainstSettings& settings) {
  if (settings.rays < 100) throw ToolError("--rays must be at least 100");
  if (!(settings.alpha > 0.0 && settings.alpha < 1.0)) throw ToolError("--alpha must lie between 0 and 1");
  const auto set = ReadTableSetOrThrow(settings.directory);  // a set the library cannot load fails here, clearly
  const HostLibrary library(settings.library.empty() ? DefaultLibraryPath() : settings.library);
  const int threads = ThreadCount(settings.threads);

  std::vector<NodeVerdict> verdicts;
  std::vector<QuadraturePoint> points;
  for (int slot = 0; slot < kTableCount; ++slot) {
    NodeVerdict v;
    v.grid_index = GridIndexOfSlot(slot);
    v.theta = 5.0 * (slot / kPhiNodes);
    v.phi = 15.0 * (slot % kPhiNodes);
    const Direction k = NodeIncidence(slot);
    const ScatterFrame frame = FrameAbout(k);

    v.in_grid = Quadrature(settings.density(slot, k), k, threads, points);
    if (!(v.in_grid > 0.0) || !std::isfinite(v.in_grid)) {
      throw ToolError(fmt::format("node {}: the source scatters nothing within the grid (in-grid {})",
                                  v.grid_index, v.in_grid));
    }
    const auto binning = settings.binning(points, settings.rays);
    v.bins = binning->Count();
    v.binning = binning->Describe();
    std::vector<double> shares(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) shares[i] = points[i].probability;
    const double h = 1.0 / kQuadrature;
    const std::vector<double> expected = CellsToBins(
        kQuadrature, shares, [h](double x, double y) { return Offset{-0.5 + x * h, -0.5 + y * h}; }, frame, *binning);

    const TraceSetup setup = NodeTraceSetup(settings.directory, slot, settings.rays, threads);
    const TraceResult traced = TraceRays(library, setup);
    v.rays = traced.rays;
    v.refused = traced.refused;

    // Slices: the plane of incidence through the straight-through ray (positive angles away from
    // the normal) and the plane across it (positive angles toward growing azimuth).
    const double t = v.theta / kDegreesPerRadian, p = v.phi / kDegreesPerRadian;
    SliceBins in_plane(UnitOffsetOf(frame, {std::cos(t) * std::cos(p), std::cos(t) * std::sin(p), -std::sin(t)}));
    SliceBins cross_plane(UnitOffsetOf(frame, {-std::sin(p), std::cos(p), 0.0}));
    if (settings.slices) {
      for (const auto& q : points) {
        in_plane.AddPoint(q);
        cross_plane.AddPoint(q);
      }
    }

    std::vector<double> observed(v.bins, 0.0);
    double accepted = 0.0;
    for (const RayRecord& r : traced.records) {
      if (r.result != 0) continue;
      accepted += 1.0;
      const Direction d{r.l, r.m, r.n};
      const Offset o = DirectionToOffset(frame, d);
      const int bin = binning->BinOf(o, d);
      if (bin >= 0) observed[bin] += 1.0;
      if (settings.slices) {
        in_plane.AddRay(o);
        cross_plane.AddRay(o);
      }
    }
    if (settings.slices) {
      v.in_plane = in_plane.Finish(v.in_grid, accepted);
      v.cross_plane = cross_plane.Finish(v.in_grid, accepted);
    }

    // The chi-square test pools the bins expecting fewer than 5 rays; it takes any layout of
    // cells, so the bins go in as one flat list.
    CoordinateHistogram observed_cells(0), expected_cells(0);
    observed_cells.cells = observed;
    expected_cells.cells = expected;
    v.test = ChiSquareTest(observed_cells, expected_cells);
    const double total_expected = std::accumulate(expected.begin(), expected.end(), 0.0);
    for (int bin = 0; bin < v.bins; ++bin) {
      const double e = accepted * expected[bin] / total_expected;
      if (e < kEnoughForRelativeError) continue;
      const double relative = std::fabs(observed[bin] - e) / e;
      if (v.worst_bin.empty() || relative > v.largest_relative_error) {
        v.largest_relative_error = relative;
        v.worst_bin = binning->Name(bin);
      }
    }
    v.agrees = v.refused == 0 && v.test.p_value >= settings.alpha;

    // The tables against the source, bin by bin, over the bins the test keeps (the rest pooled).
    const std::vector<double> table = TableBinProbabilities(TableAt(*set, slot), k, *binning);
    double pooled_source = 0.0, pooled_table = 0.0, per_ray = 0.0;
    int kept = 0;
    for (int bin = 0; bin < v.bins; ++bin) {
      const double source_share = expected[bin] / total_expected;
      v.table_distance += 0.5 * std::fabs(table[bin] - source_share);
      if (source_share * settings.rays < 5.0) {
        pooled_source += source_share;
        pooled_table += table[bin];
        continue;
      }
      per_ray += (table[bin] - source_share) * (table[bin] - source_share) / source_share;
      ++kept;
    }
    if (pooled_source > 0.0) {
      per_ray += (pooled_table - pooled_source) * (pooled_table - pooled_source) / pooled_source;
      ++kept;
    }
    const int dof = std::max(kept - 1, 1);
    if (per_ray > 0.0) {
      const double rays = (ChiSquareCritical(settings.alpha, dof) - dof) / per_ray;
      v.table_detectable_rays = static_cast<long long>(std::ceil(std::max(rays, 1.0)));
    }
    if (settings.on_node) settings.on_node(v);
    verdicts.push_back(std::move(v));
  }
  return verdicts;
}

void WriteVerifySheet(const std::string& path, const std::vector<NodeVerdict>& verdicts, const std::string& title) {
  static_assert(kPhiNodes == 7 && kThetaNodes == 5, "the sheet lays out 5 x 7 nodes");
  const Rgb source_color{31, 119, 180}, library_color{214, 39, 40};
  constexpr int kYLabels = 40, kPanelWidth = 220, kPanelHeight = 130, kTitle = 34;
  Picture picture(kSheetWidth, kSheetHeight);
  picture.Text(kSheetLeft, 10, title);
  const std::string source_key = "source (cos-weighted mean over each bin)";
  const std::string library_key = "library (rays in bin / rays x in_grid / projected solid angle)";
  const std::string axes_key = "x: scatter angle from the straight-through ray, degrees    y: BSDF, 1/sr";
  int key_x = kSheetLeft;
  picture.Fill(key_x, 42, 30, 3, source_color);
  picture.Text(key_x + 36, 36, source_key);
  key_x += 36 + Picture::TextWidth(source_key) + 40;
  picture.Fill(key_x + 12, 41, 5, 5, library_color);
  picture.Text(key_x + 30, 36, library_key);
  key_x += 30 + Picture::TextWidth(library_key) + 40;
  picture.Text(key_x, 36, axes_key);
  for (const NodeVerdict& v : verdicts) {
    const int slot = TableSlot(v.grid_index);
    const int cell_x = kSheetLeft + (slot % kPhiNodes) * kSheetCellWidth;
    const int cell_y = kSheetTop + (slot / kPhiNodes) * kSheetCellHeight;
    picture.Text(cell_x + kYLabels, cell_y, fmt::format("{} theta {:.0f} phi {:.0f}  p {:.3g}  {}", v.grid_index, v.theta,
                                                        v.phi, v.test.p_value, v.agrees ? "ok" : "FAILS"),
                 1, v.agrees ? Rgb{0, 0, 0} : library_color);
    const BsdfSlice* slices[2] = {&v.in_plane, &v.cross_plane};
    const char* names[2] = {"in-plane", "cross-plane"};
    std::vector<PlotSeries> all;
    for (const BsdfSlice* s : slices) {
      all.push_back({s->angle, s->source, source_color, true});
      all.push_back({s->angle, s->library, library_color, false});
    }
    int low = 0, high = 0;
    DecadesOf(all, 5, low, high);  // one scale for both slices of the node
    for (int i = 0; i < 2; ++i) {
      const BsdfSlice& s = *slices[i];
      double reach = 15.0;
      for (double a : s.angle) reach = std::max(reach, std::fabs(a));
      LogPlotAxes axes;
      axes.x_high = 15.0 * std::ceil(reach / 15.0 - 1e-9);
      axes.x_low = -axes.x_high;
      axes.x_tick = 15.0;
      axes.y_low_decade = low;
      axes.y_high_decade = high;
      axes.title = names[i];
      DrawLogPlot(picture, cell_x + kYLabels + i * (kPanelWidth + kYLabels), cell_y + kTitle, kPanelWidth,
                  kPanelHeight, axes, {all[2 * i], all[2 * i + 1]});
    }
  }
  picture.WritePng(path);
}

std::string VerdictHeader() {
  return fmt::format("{:>4} {:>5} {:>4} {:>9} {:>4} {:>9} {:>4} {:>7} {:>8}  {:<30} {:>7} {:>7} {:>8}  {}", "node",
                     "theta", "phi", "in_grid", "bins", "chi2", "dof", "p", "max err", "in bin", "refused",
                     "tbl dev", "tbl rays", "verdict");
}

std::string VerdictLine(const NodeVerdict& v) {
  const std::string error = v.worst_bin.empty() ? "-" : fmt::format("{:.1f}%", 100.0 * v.largest_relative_error);
  const std::string detectable =
      v.table_detectable_rays > 0 ? fmt::format("{:.2g}", static_cast<double>(v.table_detectable_rays)) : "-";
  return fmt::format("{:>4} {:>5.0f} {:>4.0f} {:>9.6f} {:>4} {:>9.2f} {:>4} {:>7.4f} {:>8}  {:<30} {:>7} {:>6.2f}% {:>8}  {}",
                     v.grid_index, v.theta, v.phi, v.in_grid, v.bins, v.test.statistic,
                     v.test.degrees_of_freedom, v.test.p_value, error, v.worst_bin.empty() ? "-" : v.worst_bin,
                     v.refused, 100.0 * v.table_distance, detectable, v.agrees ? "ok" : "FAILS");
}

}  // namespace tabscatter::tool
