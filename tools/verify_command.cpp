// tabscatter verify: for every node, rays traced through the library at the node's own incidence
// against the distribution that the node's tables imply.
//
// A traced direction d is turned back into its offset in the frame about the incoming ray k
// (DirectionToOffset) and from there into grid coordinates, row = (a / sy + 0.5) * 127 and
// col = (0.5 - b / sx) * 127. At a node's own incidence every fraction of the table choice is 0, so
// the library takes that node's table for every ray. The one exception is the polar node 0: a ray
// at polar angle 0 always takes node 101, so nodes 102..107 are reached from a polar angle just
// above the 0.001 degree threshold, where a few rays in 10^4 take the next polar node. The expected
// distribution is therefore the exact mixture of the (up to four) nodes that the library's two
// draws can choose, with the probabilities those 15-bit draws give.
//
// With --against FILE or --model abg the same rays are held to the scatter data the set was made
// from instead, binned in angle space (verify_against.h).
#include <fmt/format.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <memory>

#include "commands.h"
#include "models.h"
#include "source_files.h"
#include "direction_sampling.h"
#include "implied_distribution.h"
#include "scatter_model.h"
#include "table_check.h"
#include "table_choice.h"
#include "tool_error.h"
#include "trace_runner.h"
#include "verify_against.h"

namespace tabscatter::tool {

namespace {

constexpr int kBins = 16;

// Probability that a nonzero unit draw u (k / 32767, k = 1..32767, evenly) lies below `fraction`.
double ProbabilityDrawBelow(double fraction) {
  int count = 0;
  for (int k = 1; k <= kDrawMax; ++k) count += fraction > k / static_cast<double>(kDrawMax);
  return count / static_cast<double>(kDrawMax);
}

// The source of `verify --against FILE` or `verify --model NAME`.
std::unique_ptr<authoring::ScatterSource> OpenAgainstSource(const VerifyOptions& options) {
  using namespace authoring;
  if (options.use_model) return ModelSource(options.model);
  const SourceFormat format =
      options.format.empty() ? DetectSourceFormat(options.against) : SourceFormatFromName(options.format);
  if (format == SourceFormat::kGrid) {
    throw ToolError(options.against +
                    ": a density on the offset grid holds no scatter data in angle space to verify against "
                    "(verify DIR alone checks the library against the set's own tables)");
  }
  SourceOptions source_options;
  source_options.side = options.side;
  source_options.wavelength = options.wavelength;
  source_options.isotropic = options.isotropic;
  return OpenScatterSource(options.against, format, source_options);
}

int RunVerifyAgainst(const VerifyOptions& options) {
  const auto source = OpenAgainstSource(options);
  AgainstSettings settings;
  settings.directory = options.directory;
  settings.library = options.library;
  settings.rays = options.rays;
  settings.alpha = options.alpha;
  settings.threads = options.threads;
  settings.slices = !options.png.empty();
  // The node's density blended as the resampler blends it, so that a node between measured
  // incidences is held to the pattern the build made for it.
  const auto plans = authoring::PlanNodes(*source);
  settings.density = [&](int slot, const Direction& k) { return PlannedOffsetDensity(*source, plans[slot], k); };
  const auto* klems = dynamic_cast<const authoring::KlemsSource*>(source.get());
  settings.binning = klems != nullptr ? KlemsPatchBinning(*klems) : RingSectorBinning();
  bool first = true;
  settings.on_node = [&](const NodeVerdict& v) {
    if (first) {
      fmt::print("{} rays per node in {} (at the first node); a node fails at p < {}; max err over bins "
                 "expecting >= {:.0f} rays\n",
                 options.rays, v.binning, options.alpha, kEnoughForRelativeError);
      fmt::print("{}\n", VerdictHeader());
      first = false;
    }
    fmt::print("{}\n", VerdictLine(v));
  };
  fmt::print("verify {} against {}: the library's rays binned in angle space against the source's in-grid "
             "distribution\n", options.directory, source->Name());
  const std::vector<NodeVerdict> verdicts = VerifyAgainst(settings);

  int failing = 0;
  double worst_p = 1.0;
  for (const auto& v : verdicts) {
    failing += v.agrees ? 0 : 1;
    worst_p = std::min(worst_p, v.test.p_value);
  }
  if (!options.png.empty()) {
    WriteVerifySheet(options.png, verdicts,
                     fmt::format("{} against {}: BSDF slices through the straight-through ray, {} rays per node",
                                 options.directory, source->Name(), options.rays));
    fmt::print("picture {}\n", options.png);
  }
  if (failing == 0) {
    fmt::print("ok: the library reproduces {} at all {} nodes (smallest p {:.4f})\n", source->Name(), kTableCount,
               worst_p);
    return 0;
  }
  // A failure that the tables' own difference from the source accounts for at about this many
  // rays is the resolution of the tables (grid, percentiles), not the library's sampling; say so.
  // The ray count from which that difference shows is an estimate, hence the margin.
  double largest_distance = 0.0;
  long long fewest_rays = 0;
  bool accounted = true;
  for (const auto& v : verdicts) {
    if (v.agrees) continue;
    largest_distance = std::max(largest_distance, v.table_distance);
    if (v.table_detectable_rays > 0) {
      fewest_rays = fewest_rays == 0 ? v.table_detectable_rays : std::min(fewest_rays, v.table_detectable_rays);
    }
    accounted = accounted && v.refused == 0 && v.table_detectable_rays > 0 && v.table_detectable_rays <= 4 * options.rays;
  }
  if (accounted) {
    fmt::print("the failing nodes' tables themselves differ from the source by up to {:.2f}% (total variation), "
               "a difference that shows from about {:.2g} rays per node: at {} rays the test resolves the "
               "tables' resolution\n",
               100.0 * largest_distance, static_cast<double>(fewest_rays), options.rays);
  }
  fmt::print("FAILED: {} of {} nodes disagree with {} (smallest p {:.3g})\n", failing, kTableCount, source->Name(),
             worst_p);
  return 1;
}

}  // namespace

int RunVerify(const VerifyOptions& options) {
  if (!options.against.empty() || options.use_model) return RunVerifyAgainst(options);
  if (!options.png.empty()) throw ToolError("--png needs --against FILE or --model NAME");
  if (options.rays < 100) throw ToolError("--rays must be at least 100");
  if (!(options.alpha > 0.0 && options.alpha < 1.0)) throw ToolError("--alpha must lie between 0 and 1");
  const auto set = ReadTableSetOrThrow(options.directory);
  const HostLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library);

  std::map<int, CoordinateHistogram> implied;  // by grid index; nodes 201..207 serve twice
  auto implied_of = [&](int node) -> const CoordinateHistogram& {
    auto it = implied.find(node);
    if (it == implied.end()) it = implied.emplace(node, ImpliedHistogram(TableAt(*set, TableSlot(node)), kBins)).first;
    return it->second;
  };
  int disagreeing = 0;
  fmt::print("{} rays per node, {} x {} coordinate bins, a node fails at p < {}\n", options.rays,
             kBins, kBins, options.alpha);
  for (int slot = 0; slot < kTableCount; ++slot) {
    const int g = GridIndexOfSlot(slot);
    const Direction k = NodeIncidence(slot);
    IncidencePlacement placement;
    if (!PlaceIncidence(k, placement)) throw ToolError("internal: a node's incidence cannot be placed");

    // Expected: the mixture over the nodes the two draws can pick.
    const double p_theta = ProbabilityDrawBelow(placement.theta_fraction);
    const double p_phi = ProbabilityDrawBelow(placement.phi_fraction);
    CoordinateHistogram expected(kBins);
    for (int up_theta = 0; up_theta < 2; ++up_theta) {
      for (int up_phi = 0; up_phi < 2; ++up_phi) {
        const double w = (up_theta ? p_theta : 1.0 - p_theta) * (up_phi ? p_phi : 1.0 - p_phi);
        if (w == 0.0) continue;
        const int node = placement.base_grid_index + 100 * up_theta + up_phi;
        const CoordinateHistogram& part = implied_of(node);
        for (std::size_t i = 0; i < part.cells.size(); ++i) expected.cells[i] += w * part.cells[i];
      }
    }

    const TraceSetup setup = NodeTraceSetup(options.directory, slot, options.rays, options.threads);
    const TraceResult traced = TraceRays(library, setup);

    const ScatterFrame frame = FrameAbout(k);
    const MirrorSigns& signs = placement.signs;
    CoordinateHistogram observed(kBins);
    for (const RayRecord& r : traced.records) {
      if (r.result != 0) continue;
      const Offset offset = DirectionToOffset(frame, {r.l, r.m, r.n});
      observed.Add((offset.a / signs.sy + 0.5) * kMaxCoordinate, (0.5 - offset.b / signs.sx) * kMaxCoordinate);
    }

    const ChiSquareResult test = ChiSquareTest(observed, expected);
    const bool agrees = traced.refused == 0 && test.p_value >= options.alpha;
    if (!agrees) ++disagreeing;
    fmt::print("node {}  theta {:2} phi {:2}  chi2 {:9.2f}  dof {:3}  p {:.4f}  refused {}  {}\n", g,
               5 * (slot / kPhiNodes), 15 * (slot % kPhiNodes), test.statistic,
               test.degrees_of_freedom, test.p_value, traced.refused, agrees ? "ok" : "DISAGREES");
  }
  if (disagreeing == 0) {
    fmt::print("ok: the library's samples agree with the tables at all {} nodes\n", kTableCount);
    return 0;
  }
  fmt::print("FAILED: {} of {} nodes disagree with their tables\n", disagreeing, kTableCount);
  return 1;
}

}  // namespace tabscatter::tool
