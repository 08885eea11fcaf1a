// An independent check of build's energy report, by brute force: each node's hemispherical part
// and in-grid part integrated again from the source's BSDF itself, with none of the code that
// build integrates them with (ScatterSource::Transmittance, a Klems file's patch sums, a tree's
// slices, the fine density).
//
//   hemispherical  the integral of BSDF cos(theta_s) d omega = the integral of BSDF over the disk
//                  of (l, m) (d l d m = cos(theta_s) d omega), for each term of the node's blend
//                  (node_plans.h) at its measured or mirrored incidence, weighted as the blend is;
//   in_grid        the integral of the node's density p(a, b) (PlannedDensity) over the offset
//                  square |a|, |b| <= 1/2;
// both by stratified sampling, one point at a pseudo-random place in each cell of a grid (unbiased
// wherever the source's edges lie, unlike a lattice): n x n cells over the offset square, 2n x 2n
// over the disk's square [-1, 1]^2, the same cell size. At the default n = 4000 the figures hold
// to about 0.05% on a blind's tree (sharp cells about the straight-through ray), far closer on
// smooth data.
//
//   energy_check FILE [--side front|back] [--wavelength BAND] [--reciprocal | --reflection]
//                [--n N]
// Prints one line per node (the report's figure, the brute force's, their relative difference)
// and the largest relative difference of each; exit status 1 when one exceeds 1%.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/support/parallel.h"
#include "authoring/tables/node_plans.h"
#include "authoring/tables/set_fitting.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"

using namespace tabscatter;
using namespace tabscatter::authoring;

namespace {

// SplitMix64's finaliser, the place of a sample within its cell.
std::uint64_t Mix(std::uint64_t x) { return MixBits(x + 0x9e3779b97f4a7c15ULL); }

// The integral of f over the square [low, high]^2 by one jittered sample in each of n x n cells;
// rows of cells in parallel, summed in row order.
template <typename F>
double Stratified(int n, double low, double high, std::uint64_t seed, const F& f) {
  std::vector<double> rows(static_cast<std::size_t>(n), 0.0);
  const double h = (high - low) / n;
  ParallelFor(n, 0, [&](int i, int) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      const std::uint64_t bits = Mix(seed ^ (static_cast<std::uint64_t>(i) << 32 | j));
      const double x = low + (i + (bits & 0xffffffffULL) * 0x1p-32) * h;
      const double y = low + (j + (bits >> 32) * 0x1p-32) * h;
      sum += f(x, y);
    }
    rows[static_cast<std::size_t>(i)] = sum;
  });
  double total = 0.0;
  for (const double r : rows) total += r;
  return total * h * h;
}

int Usage() {
  std::fprintf(stderr,
               "usage: energy_check FILE [--side front|back] [--wavelength BAND] [--reciprocal | "
               "--reflection] [--n N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  SourceOptions options;
  int n = 4000;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--side" && has_value) {
      options.side = argv[++i];
    } else if (arg == "--wavelength" && has_value) {
      options.wavelength = argv[++i];
    } else if (arg == "--reciprocal") {
      options.reciprocal = true;
    } else if (arg == "--reflection") {
      options.reflection = true;
    } else if (arg == "--n" && has_value) {
      n = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  try {
    const OpenedFile opened = OpenScatterFile(argv[1], options, "a density grid has no BSDF");
    const ScatterSource& source = *opened.source;
    const FittedSet tables = FitTableSet(source);
    const EnergyReport report = MakeEnergyReport(source, tables);
    const std::vector<SourceIncidence>& measured = source.MeasuredIncidences();

    fmt::print(
        "{}\nnode   hemispherical: report    brute  difference    in_grid: report    brute  "
        "difference\n",
        source.Name());
    double worst_hemispherical = 0.0, worst_in_grid = 0.0;
    for (int slot = 0; slot < kTableCount; ++slot) {
      const NodePlan& plan = tables.nodes[slot].plan;
      const Direction node_k = DirectionFromAngles(plan.theta, plan.phi);
      const std::uint64_t seed = static_cast<std::uint64_t>(plan.grid_index) << 48;
      // The hemispherical part: each term's BSDF over the disk of (l, m), as the blend weighs it.
      const auto over_disk = [&](int incidence, const Direction& k) {
        return Stratified(2 * n, -1.0, 1.0, seed, [&](double l, double m) {
          const double r2 = l * l + m * m;
          return r2 < 1.0 ? source.Bsdf(incidence, k, {l, m, std::sqrt(1.0 - r2)}) : 0.0;
        });
      };
      double hemispherical = 0.0;
      if (plan.terms.empty()) hemispherical = over_disk(-1, node_k);
      for (const BlendTerm& t : plan.terms) {
        const Direction k =
            t.incidence >= 0
                ? DirectionFromAngles(measured[static_cast<std::size_t>(t.incidence)].theta,
                                      measured[static_cast<std::size_t>(t.incidence)].phi)
                : t.incoming;
        hemispherical += t.weight * over_disk(t.incidence, k);
      }
      const auto density = PlannedDensity(source, plan, node_k);
      const double in_grid = Stratified(n, -0.5, 0.5, seed + 1, density);
      const NodeEnergy& e = report.nodes[static_cast<std::size_t>(slot)];
      const auto relative = [](double ours, double brute) {
        return brute > 0.0 ? ours / brute - 1.0 : (ours == 0.0 ? 0.0 : HUGE_VAL);
      };
      const double dh = relative(e.hemispherical, hemispherical);
      const double di = relative(e.in_grid, in_grid);
      worst_hemispherical = std::max(worst_hemispherical, std::fabs(dh));
      worst_in_grid = std::max(worst_in_grid, std::fabs(di));
      fmt::print("{:>4}   {:>21.5f} {:>8.5f} {:>10.3f}%  {:>15.5f} {:>8.5f} {:>10.3f}%\n",
                 plan.grid_index, e.hemispherical, hemispherical, 100.0 * dh, e.in_grid, in_grid,
                 100.0 * di);
      std::fflush(stdout);
    }
    fmt::print("largest difference: hemispherical {:.3f}%, in_grid {:.3f}%\n",
               100.0 * worst_hemispherical, 100.0 * worst_in_grid);
    return worst_hemispherical > 0.01 || worst_in_grid > 0.01 ? 1 : 0;
  } catch (const SourceError& e) {
    std::fprintf(stderr, "energy_check: %s\n", e.what());
    return 2;
  }
}
