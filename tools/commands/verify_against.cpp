#include "tools/commands/verify_against.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "authoring/support/parallel.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "scatter_model/checks.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_distribution.h"
#include "tools/commands/check_command.h"
#include "tools/commands/trace_runner.h"
#include "tools/drawing/picture.h"
#include "tools/drawing/plot.h"
#include "tools/report/verify_html.h"
#include "tools/support/host_library.h"
#include "tools/support/tool_error.h"
#include "verification/coordinate_bins.h"
#include "verification/node_comparison.h"

namespace tabscatter::tool {

namespace {

// Slices: strips of this half-width in offset across the slice line, cut into this many bins
// along it.
constexpr double kStripHalfWidth = 0.025;
constexpr int kSliceBins = 25;

// The offset of a unit vector e perpendicular to k, normalised (it has unit length already up to
// rounding, as u and v span the plane perpendicular to k).
Offset UnitOffsetOf(const ScatterFrame& frame, const Direction& e) {
  const Offset o = DirectionToOffset(frame, e);
  const double norm = std::hypot(o.a, o.b);
  return {o.a / norm, o.b / norm};
}

// A slice's bins and the source's and the tables' BSDF in each (the library's comes with the rays).
struct SliceExpectation {
  std::unique_ptr<verification::StripBins> strip;
  std::vector<double> projected;  // each bin's projected solid angle
  BsdfSlice slice;                // angle, source and tables filled in
};

// The source's share of each strip bin from its fine density, the tables' from 16 row lines a
// percentile (a picture needs no more).
SliceExpectation Slice(const Offset& along, const authoring::FineDensity& fine_density,
                       const ScatterTableSet& set, int slot, double in_grid,
                       const Direction& node) {
  SliceExpectation e;
  e.strip = std::make_unique<verification::StripBins>(along, kStripHalfWidth, kSliceBins);
  const std::vector<double> source_mass = authoring::SourceBinMasses(fine_density, *e.strip);
  const std::vector<double> tables =
      TableDistribution(TableAt(set, slot))
          .BinProbabilities(*e.strip, RowSampling::PerPercentile(16));
  const ScatterFrame frame = FrameAbout(node);
  e.projected.assign(kSliceBins, 0.0);
  for (int j = 0; j < kSliceBins; ++j) {
    const double projected = e.strip->ProjectedSolidAngle(j, frame);
    e.projected[j] = projected;
    if (!(projected > 0.0)) continue;
    e.slice.angle.push_back(std::asin(e.strip->Centre(j)) * kDegreesPerRadian);
    e.slice.source.push_back(source_mass[j] / projected);  // mass = share x in_grid
    e.slice.tables.push_back(tables[j] * in_grid / projected);
  }
  return e;
}

// The library's BSDF in the slice's bins from the rays' coordinates.
BsdfSlice WithRays(const SliceExpectation& e, const std::vector<Coordinates>& rays,
                   double in_grid) {
  std::vector<double> counts(kSliceBins, 0.0);
  for (const Coordinates& c : rays) {
    const int bin = e.strip->BinOf(c);
    if (bin >= 0) counts[bin] += 1.0;
  }
  BsdfSlice slice = e.slice;
  const double accepted = static_cast<double>(rays.size());
  for (int j = 0; j < kSliceBins; ++j) {
    if (!(e.projected[j] > 0.0)) continue;
    slice.library.push_back(accepted > 0.0 ? counts[j] / accepted * in_grid / e.projected[j] : 0.0);
    slice.library_rays.push_back(counts[j]);
  }
  return slice;
}

// Everything a node's rays are held to, computed before they are traced.
struct NodeExpectation {
  verification::SourceComparison comparison;
  std::vector<double> expected;  // the tables' probabilities of the bins for the traced rays
  SliceExpectation in_plane, cross_plane;
};

}  // namespace

TraceSetup NodeTraceSetup(const std::string& tables, int slot, long long rays, int threads) {
  TraceSetup setup;
  setup.tables = tables;
  setup.k = verification::NodeIncidence(slot);
  setup.rays = rays;
  setup.random_seeds = false;
  setup.first_seed = static_cast<std::uint64_t>(slot) * static_cast<std::uint64_t>(rays);
  setup.threads = threads;
  setup.keep_rays = true;
  return setup;
}

void CheckSamplingSettings(long long rays, double alpha) {
  if (rays < 100) throw ToolError("--rays must be at least 100");
  if (!(alpha > 0.0 && alpha < 1.0)) throw ToolError("--alpha must lie between 0 and 1");
}

std::vector<NodeVerdict> VerifySampling(const ScatterTableSet& set, const HostLibrary& library,
                                        const std::string& directory, long long rays, double alpha,
                                        int threads,
                                        const std::function<void(const NodeVerdict&)>& on_node) {
  const verification::CoordinateGridBins cells(kSamplingCells);
  std::vector<NodeVerdict> verdicts;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const Direction k = verification::NodeIncidence(slot);
    IncidencePlacement placement;
    if (!PlaceIncidence(k, placement))
      throw ToolError("internal: a node's incidence cannot be placed");
    const std::vector<double> expected = verification::TablesBinProbabilities(set, k, cells);

    const TraceResult traced = TraceRays(library, NodeTraceSetup(directory, slot, rays, threads));
    const ScatterFrame frame = FrameAbout(k);
    std::vector<double> observed(static_cast<std::size_t>(cells.Count()), 0.0);
    for (const RayRecord& r : traced.records) {
      if (r.result != 0) continue;
      const int bin =
          cells.BinOf(CoordinatesFromDirection(frame, placement.signs, {r.l, r.m, r.n}));
      TABSCATTER_DCHECK(bin < cells.Count());  // a bin of the partition, or -1 for none
      if (bin >= 0) observed[static_cast<std::size_t>(bin)] += 1.0;
    }

    const verification::ChiSquareResult test = verification::ChiSquareTest(observed, expected);
    const bool agrees = traced.refused == 0 && test.p_value >= alpha;
    verdicts.push_back(SamplingVerdict(set, slot, test, traced, agrees));
    if (on_node) on_node(verdicts.back());
  }
  return verdicts;
}

std::string SamplingLine(const NodeVerdict& v) {
  const int slot = TableSlot(v.grid_index);
  return fmt::format(
      "node {}  theta {:2} phi {:2}  chi2 {:9.2f}  dof {:3}  p {:.4f}  refused {}  {}",
      v.grid_index, 5 * (slot / kPhiNodes), 15 * (slot % kPhiNodes), v.test.statistic,
      v.test.degrees_of_freedom, v.test.p_value, v.refused, v.sampling_ok ? "ok" : "DISAGREES");
}

std::vector<NodeVerdict> VerifyAgainst(const authoring::ScatterSource& source,
                                       const AgainstSettings& settings) {
  CheckSamplingSettings(settings.rays, settings.alpha);
  if (!(settings.tolerance > 0.0 && settings.tolerance < 1.0))
    throw ToolError("--tolerance must lie between 0 and 1");
  const auto set =
      ReadTableSetOrThrow(settings.directory);  // a set the library cannot load fails here, clearly
  const HostLibrary library(
      settings.library.empty() ? DefaultLibraryPath() : settings.library,
      settings.private_library ? HostLibrary::Copy::kPrivate : HostLibrary::Copy::kNone);
  const auto plans = authoring::PlanNodes(source);

  // The source and the tables at every node, over both cores; then the rays, node by node.
  std::vector<NodeExpectation> expectations(kTableCount);
  // One fine density per worker (each is large), reused from node to node.
  std::vector<std::unique_ptr<authoring::FineDensity>> fine_densities(
      authoring::WorkerCount(settings.threads, kTableCount));
  authoring::ParallelFor(
      std::int64_t{kTableCount}, settings.threads, [&](std::int64_t index, int worker) {
        const int slot = static_cast<int>(index);
        std::unique_ptr<authoring::FineDensity>& fine_density =
            fine_densities[static_cast<std::size_t>(worker)];
        if (!fine_density) fine_density = std::make_unique<authoring::FineDensity>();
        NodeExpectation& e = expectations[slot];
        e.comparison =
            verification::CompareWithSource(source, plans[slot], *set, slot, *fine_density);
        // At a node's own incidence the library takes that node's table (whose probabilities the
        // comparison holds) all but for rounding; 102..107 are traced where a few rays take the next
        // polar node.
        const Direction traced = verification::NodeIncidence(slot);
        e.expected = verification::TablesBinProbabilities(
            *set, traced, e.comparison.measure->Bins(), &e.comparison.tables, slot);
        if (settings.slices) {
          // The plane of incidence through the straight-through ray (positive angles away from the
          // normal) and the plane across it (positive angles toward growing azimuth).
          const double theta = plans[slot].theta, phi = plans[slot].phi;
          const Direction node = DirectionFromAngles(theta, phi);
          const ScatterFrame node_frame = FrameAbout(node);
          const double t = theta / kDegreesPerRadian, p = phi / kDegreesPerRadian;
          const Offset in_plane = UnitOffsetOf(
              node_frame, {std::cos(t) * std::cos(p), std::cos(t) * std::sin(p), -std::sin(t)});
          const Offset across = UnitOffsetOf(node_frame, {-std::sin(p), std::cos(p), 0.0});
          e.in_plane = Slice(in_plane, *fine_density, *set, slot, e.comparison.in_grid, node);
          e.cross_plane = Slice(across, *fine_density, *set, slot, e.comparison.in_grid, node);
        }
      });
  fine_densities.clear();

  std::vector<NodeVerdict> verdicts;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const NodeExpectation& e = expectations[slot];
    NodeVerdict v;
    v.grid_index = GridIndexOfSlot(slot);
    v.theta = plans[slot].theta;
    v.phi = plans[slot].phi;
    v.in_grid = e.comparison.in_grid;
    v.bins = e.comparison.measure->Bins().Count();
    v.binning = e.comparison.measure->Description();
    v.fidelity = e.comparison.fidelity;
    v.best = e.comparison.best;
    // The tables are held to the best the format holds from these data, not to the data
    // themselves: a patch edge no table can keep sharp is no fault of the set.
    v.fidelity_ok = v.fidelity <= v.best + settings.tolerance;

    // The library's rays, in coordinates of the frame about the traced incidence, counted in the
    // same bins, against the probabilities the tables give there.
    const Direction traced = verification::NodeIncidence(slot);
    const TraceResult result = TraceRays(
        library, NodeTraceSetup(settings.directory, slot, settings.rays, settings.threads));
    v.rays = result.rays;
    v.refused = result.refused;
    IncidencePlacement placement;
    PlaceIncidence(traced, placement);
    const ScatterFrame frame = FrameAbout(traced);
    std::vector<Coordinates> rays;
    rays.reserve(result.records.size());
    std::vector<double> observed(static_cast<std::size_t>(v.bins), 0.0);
    for (const RayRecord& r : result.records) {
      if (r.result != 0) continue;
      const Coordinates c = CoordinatesFromDirection(frame, placement.signs, {r.l, r.m, r.n});
      rays.push_back(c);
      const int bin = e.comparison.measure->Bins().BinOf(c);
      TABSCATTER_DCHECK(bin < v.bins);  // a bin of the partition, or -1 for none
      if (bin >= 0) observed[static_cast<std::size_t>(bin)] += 1.0;
    }
    v.test = verification::ChiSquareTest(observed, e.expected);
    v.sampling_ok = v.refused == 0 && v.test.p_value >= settings.alpha;
    if (settings.slices) {
      v.in_plane = WithRays(e.in_plane, rays, v.in_grid);
      v.cross_plane = WithRays(e.cross_plane, rays, v.in_grid);
    }
    if (settings.on_node) settings.on_node(v);
    verdicts.push_back(std::move(v));
  }
  return verdicts;
}

namespace {
constexpr int kYLabels = 40, kPanelWidth = 220, kPanelHeight = 130, kTitle = 34;
}  // namespace

SlicePanel PanelOfSlice(const NodeVerdict& v, bool in_plane) {
  const int slot = TableSlot(v.grid_index);
  const int i = in_plane ? 0 : 1;
  SlicePanel panel;
  panel.x =
      kSheetLeft + (slot % kPhiNodes) * kSheetCellWidth + kYLabels + i * (kPanelWidth + kYLabels);
  panel.y = kSheetTop + (slot / kPhiNodes) * kSheetCellHeight + kTitle;
  panel.width = kPanelWidth;
  panel.height = kPanelHeight;
  double reach = 15.0;
  for (double a : (in_plane ? v.in_plane : v.cross_plane).angle)
    reach = std::max(reach, std::fabs(a));
  panel.angle_high = 15.0 * std::ceil(reach / 15.0 - 1e-9);
  panel.angle_low = -panel.angle_high;
  return panel;
}

void WriteVerifySheet(const std::string& path, const std::vector<NodeVerdict>& verdicts,
                      const std::string& title) {
  static_assert(kPhiNodes == 7 && kThetaNodes == 5, "the sheet lays out 5 x 7 nodes");
  const Rgb source_color{31, 119, 180}, tables_color{44, 160, 44}, library_color{214, 39, 40};
  Picture picture(kSheetWidth, kSheetHeight);
  picture.Text(kSheetLeft, 10, title);
  const std::string source_key = "source (cos-weighted mean over each bin)";
  const std::string tables_key = "tables (exact)";
  const std::string library_key = "library (rays in bin / rays x in_grid / projected solid angle)";
  const std::string axes_key =
      "x: scatter angle from the straight-through ray, degrees    y: BSDF, 1/sr";
  int key_x = kSheetLeft;
  picture.Fill(key_x, 42, 30, 3, source_color);
  picture.Text(key_x + 36, 36, source_key);
  key_x += 36 + Picture::TextWidth(source_key) + 40;
  picture.Fill(key_x, 42, 30, 3, tables_color);
  picture.Text(key_x + 36, 36, tables_key);
  key_x += 36 + Picture::TextWidth(tables_key) + 40;
  picture.Fill(key_x + 12, 41, 5, 5, library_color);
  picture.Text(key_x + 30, 36, library_key);
  key_x += 30 + Picture::TextWidth(library_key) + 40;
  picture.Text(key_x, 36, axes_key);
  for (const NodeVerdict& v : verdicts) {
    const int slot = TableSlot(v.grid_index);
    const int cell_x = kSheetLeft + (slot % kPhiNodes) * kSheetCellWidth;
    const int cell_y = kSheetTop + (slot / kPhiNodes) * kSheetCellHeight;
    picture.Text(cell_x + kYLabels, cell_y,
                 fmt::format("{} theta {:.0f} phi {:.0f}  fidelity {:.2f}%  p {:.3g}  {}",
                             v.grid_index, v.theta, v.phi, 100.0 * v.fidelity, v.test.p_value,
                             v.Agrees() ? "ok" : "FAILS"),
                 1, v.Agrees() ? Rgb{0, 0, 0} : library_color);
    const BsdfSlice* slices[2] = {&v.in_plane, &v.cross_plane};
    const char* names[2] = {"in-plane", "cross-plane"};
    std::vector<PlotSeries> all;
    for (const BsdfSlice* s : slices) {
      // The source's line wide and the tables' narrow on top of it, so that where the two agree
      // both show: green within blue.
      all.push_back({s->angle, s->source, source_color, true, 5});
      all.push_back({s->angle, s->tables, tables_color, true, 1});
      all.push_back({s->angle, s->library, library_color, false});
    }
    int low = 0, high = 0;
    DecadesOf(all, 5, low, high);  // one scale for both slices of the node
    for (int i = 0; i < 2; ++i) {
      const SlicePanel panel = PanelOfSlice(v, i == 0);
      LogPlotAxes axes;
      axes.x_high = panel.angle_high;
      axes.x_low = panel.angle_low;
      axes.x_tick = 15.0;
      axes.y_low_decade = low;
      axes.y_high_decade = high;
      axes.title = names[i];
      DrawLogPlot(picture, panel.x, panel.y, panel.width, panel.height, axes,
                  {all[3 * i], all[3 * i + 1], all[3 * i + 2]});
    }
  }
  picture.WritePng(path);
}

std::string VerdictHeader() {
  return fmt::format("{:>4} {:>5} {:>4} {:>10} {:>9} {:>9} {:>10} {:>4} {:>8} {:>7}  {}", "node",
                     "theta", "phi", "in_grid", "tables", "best", "chi2", "dof", "p", "refused",
                     "verdict");
}

std::string VerdictLine(const NodeVerdict& v) {
  std::string verdict = "ok";
  if (!v.Agrees()) {
    verdict = "FAILS:";
    if (!v.fidelity_ok) verdict += " tables far from the data";
    if (!v.sampling_ok)
      verdict += v.fidelity_ok ? " library off its tables" : ", library off its tables";
  }
  return fmt::format(
      "{:>4} {:>5.0f} {:>4.0f} {:>10.6f} {:>8.2f}% {:>8.2f}% {:>10.2f} {:>4} {:>8.4f} {:>7}  {}",
      v.grid_index, v.theta, v.phi, v.in_grid, 100.0 * v.fidelity, 100.0 * v.best, v.test.statistic,
      v.test.degrees_of_freedom, v.test.p_value, v.refused, verdict);
}

}  // namespace tabscatter::tool
