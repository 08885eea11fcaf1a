// An independent check of how close a node's tables come to their source, by brute force: no
// code of the builder's fidelity measure, of the table distribution type or of the fine density
// takes part.
//
//   tables  the library's own sampler (InterpolateRowQuantiles, InterpolateColumnQuantiles) run on
//           a 4000 x 4000 lattice of percentile pairs (the midpoints of equal parts of 0..100),
//           each sample turned into its offset;
//   source  the node's density p(a, b) integrated in polar coordinates about the straight-through
//           ray, in which the bins are rectangles. (Not on a square grid of offsets: the count of
//           grid points inside a circle strays from its area by about r^(2/3) points, Gauss's
//           circle problem, which for the narrow rings of a 1-degree lobe is a percent of a
//           ring's share.)
//   bins    14 rings about the straight-through ray whose radii split the source's mass into equal
//           shares (from the sorted grid midpoints), crossed with 14 equal azimuth sectors;
//   figure  the total variation, half the summed |P_tables - P_source| over the bins.
//
// It builds each node with the builders named on the command line and prints one line per node
// and builder, with the builder's own fidelity figure (NodeFidelity, fidelity.h: for a source
// given on patches, over its patches) beside the independent one where it has one.
//
//   fidelity_check SOURCE NODES BUILDERS [AGAINST]
//     SOURCE    abg:A:B:g | gauss:SIGMA_DEGREES | klems:FILE | klems-clear | klems-fabric | inplane:FILE
//               | inplane-tail:FILE (the scan with its tail continued by the fit fit auto chooses,
//               as build --extend-tail does)
//     NODES     grid indices, comma-separated (101,403)
//     BUILDERS  comma-separated: grid (the density at the whole coordinates, as for a density
//               file), line, hat, blend, each optionally with -ends (percentiles 0 and 100 at the
//               support's ends) or -steps (knots on steps), or best (the closest of the fits
//               build tries)
//     AGAINST   a source as SOURCE: the independent figure measures the tables built from SOURCE
//               against it instead (the tables of a scan against the ABg the scan was made from)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "authoring/fits/model_fits.h"
#include "authoring/fits/scan_reach.h"
#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/klems_source.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "authoring/tables/grid_table_fitting.h"
#include "authoring/tables/node_plans.h"
#include "authoring/tables/table_fitting.h"
#include "bench/bench_sources.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/geometry.h"

using namespace tabscatter;
using namespace tabscatter::authoring;

namespace {

constexpr int kRings = 14, kSectors = 14;
constexpr int kSourceGrid = 4064;
constexpr int kDrawLattice = 4000;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::unique_ptr<ScatterSource> OpenSource(const std::string& text) {
  const std::vector<std::string> p = Split(text, ':');
  if (p[0] == "abg")
    return std::make_unique<AbgSource>(std::stod(p[1]), std::stod(p[2]), std::stod(p[3]));
  if (p[0] == "gauss") return std::make_unique<GaussianSource>(std::stod(p[1]), 0.5);
  if (p[0] == "klems") return KlemsSource::Read(p[1], "front", "");
  if (p[0] == "inplane") return InplaneScanSource::Read(p[1]);
  if (p[0] == "inplane-tail") {
    auto scan = InplaneScanSource::Read(p[1]);
    const ModelChoice choice = ChooseModel(ReachFitPoints(*scan));
    std::fprintf(stderr, "tail continued with %s\n",
                 ModelBuildOptions(choice.fits[choice.chosen].parameters).c_str());
    return std::make_unique<TailExtendedSource>(std::move(scan),
                                                choice.fits[choice.chosen].parameters);
  }
  if (p[0] == "klems-clear")
    return KlemsSource::Parse(bench::ClearPaneDocument(), "clear pane", "front", "");
  if (p[0] == "klems-fabric")
    return KlemsSource::Parse(bench::ShadeFabricDocument(), "shade fabric", "front", "");
  std::fprintf(stderr, "unknown source %s\n", text.c_str());
  std::exit(2);
}

template <class Work>
void Parallel(int count, const Work& work) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = t; i < count; i += threads) work(i);
    });
  }
  for (auto& thread : pool) thread.join();
}

struct Bins {
  std::vector<double> edges;
  int Of(double a, double b) const {
    const double r = std::hypot(a, b);
    int ring = 0;
    while (ring + 1 < kRings && r >= edges[ring + 1]) ++ring;
    const double turn = (std::atan2(a, b) + kPi) / (2.0 * kPi);
    return ring * kSectors + std::clamp(static_cast<int>(turn * kSectors), 0, kSectors - 1);
  }
};

// The source's bin probabilities by quadrature in polar coordinates about the straight-through
// ray (the centre of the offset square), where the rings and sectors are rectangles: the ring radii
// from the radial mass profile on a radial grid that crowds toward the centre, then each bin by
// the midpoint rule on 192 x 192 points (192 x 3072 for the outer ring), the radius clipped to the
// square.
std::vector<double> BruteSource(const std::function<double(double, double)>& density, Bins& bins) {
  const double corner = std::sqrt(0.5);
  auto reach = [](double t) {
    return 0.5 / std::max(std::fabs(std::sin(t)), std::fabs(std::cos(t)));
  };
  constexpr int kRadii = 4000, kTurns = 720;
  std::vector<double> radius(kRadii + 1), profile(kRadii + 1, 0.0);
  for (int i = 0; i <= kRadii; ++i)
    radius[i] = corner * std::pow(static_cast<double>(i) / kRadii, 3.0);
  Parallel(kRadii + 1, [&](int i) {
    const double r = radius[i];
    double sum = 0.0;
    for (int j = 0; j < kTurns; ++j) {
      const double t = -kPi + 2.0 * kPi * (j + 0.5) / kTurns;
      if (r <= reach(t)) sum += density(r * std::sin(t), r * std::cos(t));
    }
    profile[i] = sum * r * 2.0 * kPi / kTurns;
  });
  std::vector<double> cumulative(kRadii + 1, 0.0);
  for (int i = 0; i < kRadii; ++i)
    cumulative[i + 1] =
        cumulative[i] + 0.5 * (profile[i] + profile[i + 1]) * (radius[i + 1] - radius[i]);
  bins.edges.assign(1, 0.0);
  int i = 0;
  for (int ring = 1; ring < kRings; ++ring) {
    const double target = cumulative.back() * ring / kRings;
    while (cumulative[i + 1] < target) ++i;
    const double f = (target - cumulative[i]) / (cumulative[i + 1] - cumulative[i]);
    bins.edges.push_back(radius[i] + f * (radius[i + 1] - radius[i]));
  }
  constexpr int kPoints = 192;
  std::vector<double> probability(kRings * kSectors, 0.0);
  Parallel(kRings * kSectors, [&](int bin) {
    const int ring = bin / kSectors, sector = bin % kSectors;
    const double r0 = bins.edges[ring], r1 = ring + 1 < kRings ? bins.edges[ring + 1] : corner;
    double sum = 0.0;
    for (int q = 0; q < kPoints; ++q) {
      const double t = -kPi + 2.0 * kPi * (sector + (q + 0.5) / kPoints) / kSectors;
      const double top = std::min(r1, reach(t));
      if (!(top > r0)) continue;
      // r = r0 + (top - r0) u^3: the points crowd toward the inner edge, where a lobe's mass is;
      // the outer ring, which reaches the square's edge, takes many more.
      const int radial = ring + 1 < kRings ? kPoints : 16 * kPoints;
      for (int p = 0; p < radial; ++p) {
        const double u = (p + 0.5) / radial;
        const double r = r0 + (top - r0) * u * u * u;
        sum += density(r * std::sin(t), r * std::cos(t)) * r * (top - r0) * 3.0 * u * u / radial;
      }
    }
    probability[bin] = sum * 2.0 * kPi / (kSectors * kPoints);
  });
  double total = 0.0;
  for (double p : probability) total += p;
  for (double& p : probability) p /= total;
  return probability;
}

std::vector<double> BruteTables(const ScatterTable& table, const Bins& bins) {
  std::vector<std::vector<double>> partial(kDrawLattice, std::vector<double>());
  std::vector<double> probability(kRings * kSectors, 0.0);
  std::vector<std::vector<double>> per_row(kDrawLattice);
  Parallel(kDrawLattice, [&](int i) {
    std::vector<double> local(kRings * kSectors, 0.0);
    const double y = 100.0 * (i + 0.5) / kDrawLattice;
    const double row = InterpolateRowQuantiles(table.row_quantiles, y);
    for (int j = 0; j < kDrawLattice; ++j) {
      const double s = 100.0 * (j + 0.5) / kDrawLattice;
      const double col = InterpolateColumnQuantiles(table.column_quantiles, row, s);
      const Offset o = OffsetFromCoordinates(row, col, MirrorSigns{});
      local[bins.Of(o.a, o.b)] += 1.0;
    }
    per_row[i] = std::move(local);
  });
  for (const auto& local : per_row) {
    for (int b = 0; b < kRings * kSectors; ++b)
      probability[b] += local[b] / (double(kDrawLattice) * kDrawLattice);
  }
  return probability;
}

// The fits a builder named on the command line tries: "best" those build tries
// (CandidateFitOptions), else the one profile with its suffix.
std::vector<TableFitOptions> BuilderOptions(const std::string& builder,
                                            const ScatterSource& source) {
  if (builder == "best") return CandidateFitOptions(source);
  TableFitOptions options;
  if (builder.rfind("line", 0) == 0) {
    options.profile = ColumnProfile::kLine;
  } else if (builder.rfind("hat", 0) == 0) {
    options.profile = ColumnProfile::kHat;
  } else if (builder.rfind("blend", 0) == 0) {
    options.profile = ColumnProfile::kBlend;
  } else {
    std::fprintf(stderr, "unknown builder %s\n", builder.c_str());
    std::exit(2);
  }
  options.fit_tails = builder.find("-ends") == std::string::npos;
  options.knots_on_steps = builder.find("-steps") != std::string::npos;
  return {options};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: fidelity_check SOURCE NODES BUILDERS [AGAINST]\n");
    return 2;
  }
  const auto source = OpenSource(argv[1]);
  const auto plans = PlanNodes(*source);
  std::vector<int> nodes;
  for (const std::string& n : Split(argv[2], ',')) nodes.push_back(std::stoi(n));
  const std::vector<std::string> builders = Split(argv[3], ',');

  // The independent figure measures the tables against AGAINST when it is given (the tables of a
  // scan against the ABg it was made from, say), else against their own source.
  const auto against = argc == 5 ? OpenSource(argv[4]) : nullptr;
  const auto against_plans = against ? PlanNodes(*against) : plans;
  std::printf("source %s\n", source->Name().c_str());
  if (against) std::printf("independent figure against %s\n", against->Name().c_str());
  std::printf("%5s %-10s %12s %12s %9s %10s\n", "node", "builder", "independent", "own measure",
              "seconds", "evals");
  for (int node : nodes) {
    const int slot = TableSlot(node);
    const NodePlan& plan = plans[slot];
    const Direction k = DirectionFromAngles(plan.theta, plan.phi);
    const auto density = PlannedDensity(*source, plan, k);
    Bins bins;
    const std::vector<double> source_p =
        against ? BruteSource(PlannedDensity(*against, against_plans[slot], k), bins)
                : BruteSource(density, bins);
    for (const std::string& builder : builders) {
      TableValues table;
      double own = -1.0;
      long long evaluations = 0;
      bool fitted = false;
      const auto start = std::chrono::steady_clock::now();
      if (builder == "grid") {
        // Today's builder on the whole coordinates: the density at the grid points.
        std::vector<double> grid(static_cast<std::size_t>(GridSize) * GridSize);
        for (int r = 0; r < GridSize; ++r) {
          for (int c = 0; c < GridSize; ++c)
            grid[r * GridSize + c] = density(r / kMaxCoordinate - 0.5, 0.5 - c / kMaxCoordinate);
        }
        fitted = BuildTableFromDensity(grid.data(), table.row_quantiles, table.table_scalar,
                                       table.column_quantiles)
                     .fault == DensityFault::kNone;
      } else {
        // The fine density as build samples it for this source, measured as build measures it.
        static FineDensity fine_density;
        fine_density.Sample(density, FineDensityOptionsFor(*source));
        evaluations = fine_density.Evaluations();
        const NodeFidelity measure(*source, k, fine_density);
        for (const TableFitOptions& options : BuilderOptions(builder, *source)) {
          TableValues candidate;
          if (!FitTable(fine_density, options, candidate)) continue;
          const double tv =
              measure.Distance(candidate.View(), RowSampling::PerPercentile(kFidelityRowLines));
          if (own < 0.0 || tv < own) {
            own = tv;
            table = candidate;
            fitted = true;
          }
        }
      }
      if (!fitted) {
        std::printf("%5d %-10s  no table: the density has no mass\n", node, builder.c_str());
        continue;
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::vector<double> brute_tables = BruteTables(table.View(), bins);
      const double tv = TotalVariation(source_p, brute_tables);
      std::printf("%5d %-10s %11.3f%% %11.3f%% %9.3f %10lld\n", node, builder.c_str(), 100.0 * tv,
                  own < 0.0 ? -1.0 : 100.0 * own, seconds, evaluations);
      std::fflush(stdout);
    }
  }
  return 0;
}
