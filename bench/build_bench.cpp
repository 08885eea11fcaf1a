// Benchmarks of `build` from scatter data: the 35 tables fitted to the source with their fidelity
// (FitTableSet) and the energy report (MakeEnergyReport), as the tool runs them, over both
// cores. Goals on a 2-core machine: ABg, an in-plane scan of it and a shade fabric 2 s at most, an
// angle table of 10^6 scattered points 5 s at most (with its parsing, printed beside it).
//
// abg               ABg A = 0.001, B = 1e-5, g = 2 (a polished surface: a core 0.4 coordinates wide).
// abg2, abg-lambert, abc  the other fitted models: a core over a haze (A1 = 8e-4, B1 = 8e-6,
//                   g1 = 3, A2 = 0.045, B2 = 0.09, g2 = 2), that ABg on a floor L = 0.05, a
//                   K-correlation lobe A = 50, B = 40, C = 2.5.
// scan/extend-tail  an in-plane scan of ABg A = 0.002, B = 2e-4, g = 2.2 at theta_i 0, 10 and 20
//                   measured to 30 degrees from the straight-through ray by 0.25, noise-free: every
//                   model fitted, the reach assessed and the tail continued (as build
//                   --extend-tail), then the build.
// scan              an in-plane scan of that ABg at theta_i 0, 10 and 20, theta_s -89..89 by 0.05
//                   degrees (10,683 points, the knee 0.18 degrees wide resolved), extended to the
//                   hemisphere and blended between the scanned polar angles; parsed outside the loop.
// klems/fabric      a Klems Full BSDF XML document (145 x 145 values) of a roller-shade fabric:
//                   64% straight through, 29% and 7% in the next two shells of patches.
// angles/regular    an angle table of 10^6 points over 6 incidences (theta_i 0, 5, ..., 25 at
//                   phi_i 0), each a regular (theta_s, phi_s) grid of 180 x 926 points: a Gaussian
//                   lobe about the straight-through ray on a diffuse floor.
// angles/scattered  the same number of points at pseudo-random scattered directions, interpolated
//                   through the k-d tree.
// tree/parse        reading a TensorTree4 document of a venetian blind (bench_sources.h: 0.76 MB,
//                   75,000 leaves, depth 5): the XML, the tree, the checks.
// tree/blind        the build from it (read outside the loop). Goals: 0.5 s to read, 3 s to build.
//                   With TABSCATTER_TREE_FILE=FILE (and TABSCATTER_TREE_SIDE=back for a file that
//                   holds the back block alone) both time that file instead.
// The timed loop is the fit and the report; for klems the parsing too, as the file is small.
//
//   build/default/bench/tabscatter_build_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "authoring/fits/model_fits.h"
#include "authoring/fits/scan_reach.h"
#include "authoring/reports/energy_report.h"
#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/source_files.h"
#include "authoring/tables/set_fitting.h"
#include "bench/bench_sources.h"
#include "scatter_model/geometry.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::authoring;

constexpr int kIncidences = 6;
constexpr int kThetaSteps = 180;  // theta_s 0 .. 89.5
constexpr int kPhiSteps = 926;    // 180 x 926 x 6 = 1,000,080 points

double LobeBsdf(const Direction& k, const Direction& s) {
  const double gamma = std::acos(std::min(1.0, k.l * s.l + k.m * s.m + k.n * s.n));
  const double width = 8.0 / kDegreesPerRadian;
  return 0.05 + 3.0 * std::exp(-gamma * gamma / (2.0 * width * width));
}

std::string AngleTable(bool scattered) {
  std::string text = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  text.reserve(48u * kIncidences * kThetaSteps * kPhiSteps);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  char line[128];
  for (int i = 0; i < kIncidences; ++i) {
    const double theta_i = 5.0 * i;
    const Direction k = DirectionFromAngles(theta_i, 0.0);
    for (int t = 0; t < kThetaSteps; ++t) {
      for (int p = 0; p < kPhiSteps; ++p) {
        double theta_s = 0.5 * t, phi_s = 360.0 * p / kPhiSteps;
        if (scattered) {
          // Uniform over the hemisphere's projected disc, so the points are as dense as the
          // lobe's scale needs near the normal.
          const double r = std::sqrt(unit(random)) * std::sin(89.5 / kDegreesPerRadian);
          theta_s = std::asin(r) * kDegreesPerRadian;
          phi_s = 360.0 * unit(random);
        }
        if (!scattered && t == 0 && p > 0) continue;  // the normal once
        const double bsdf = LobeBsdf(k, DirectionFromAngles(theta_s, phi_s));
        std::snprintf(line, sizeof line, "%g,0,%.6f,%.6f,%.6g\n", theta_i, theta_s, phi_s, bsdf);
        text += line;
      }
    }
  }
  return text;
}

std::unique_ptr<AngleTableSource> ParsedTable(bool scattered) {
  const std::string text = AngleTable(scattered);
  const auto start = std::chrono::steady_clock::now();
  auto source = AngleTableSource::Parse(text, scattered ? "scattered.csv" : "regular.csv", false);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%s angle table: %zu bytes, parsed in %.2f s\n",
               scattered ? "scattered" : "regular", text.size(), seconds);
  return source;
}

// One build's work: the tables and the report.
void Build(const ScatterSource& source) {
  const FittedSet tables = FitTableSet(source);
  EnergyReport report = MakeEnergyReport(source, tables);
  benchmark::DoNotOptimize(report.transmission);
}

void BuildAngles(benchmark::State& state, bool scattered) {
  const auto source = ParsedTable(scattered);
  for (auto _ : state) Build(*source);
}

void BuildRegular(benchmark::State& state) { BuildAngles(state, false); }
void BuildScattered(benchmark::State& state) { BuildAngles(state, true); }

void BuildAbg(benchmark::State& state) {
  const AbgSource source(0.001, 1e-5, 2.0);
  for (auto _ : state) Build(source);
}

void BuildModel(benchmark::State& state, ModelParameters parameters) {
  const ShiftInvariantSource source(std::move(parameters));
  for (auto _ : state) Build(source);
}

// ABg A = 0.002, B = 2e-4, g = 2.2 at 0, 10, 20 from theta_i - 30 to theta_i + 30 by 0.25.
std::string ShortScan() {
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    for (int k = 0; k <= 240; ++k) {
      const double theta_s = theta_i - 30.0 + 0.25 * k;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      std::snprintf(line, sizeof line, "%g,%g,%.12g\n", theta_i, theta_s,
                    0.002 / (2e-4 + std::pow(rho, 2.2)));
      text += line;
    }
  }
  return text;
}

void BuildExtendedScan(benchmark::State& state) {
  const std::string text = ShortScan();
  for (auto _ : state) {
    auto scan = InplaneScanSource::Parse(text, "short.csv");
    const ModelChoice choice = ChooseModel(ReachFitPoints(*scan));
    const ModelParameters& fit = choice.fits[choice.chosen].parameters;
    const ScanReach reach = AssessScanReach(*scan, fit);
    benchmark::DoNotOptimize(reach.largest_share);
    const TailExtendedSource source(std::move(scan), fit);
    Build(source);
  }
}

void BuildScan(benchmark::State& state) {
  const std::string text =
      bench::AbgScanDocument(0.001, 1e-5, 2.0, {0.0, 10.0, 20.0}, 0.05, 0.0, 1);
  const auto start = std::chrono::steady_clock::now();
  const auto source = InplaneScanSource::Parse(text, "scan.csv");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "in-plane scan: %zu bytes, parsed in %.3f s\n", text.size(), seconds);
  for (auto _ : state) Build(*source);
}

void BuildFabric(benchmark::State& state) {
  const std::string xml = bench::ShadeFabricDocument();
  for (auto _ : state) Build(*KlemsSource::Parse(xml, "fabric.xml", "front", ""));
}

// The tree document timed: TABSCATTER_TREE_FILE's, else the blind made here.
struct TreeDocument {
  std::string name, text, side;
};

const TreeDocument& TreeBenchDocument() {
  static const TreeDocument document = [] {
    const char* file = std::getenv("TABSCATTER_TREE_FILE");
    const char* side = std::getenv("TABSCATTER_TREE_SIDE");
    TreeDocument d{file != nullptr ? file : "blind.xml",
                   file != nullptr ? ReadSourceFile(file) : bench::BlindTreeDocument(),
                   side != nullptr ? side : "front"};
    std::fprintf(stderr, "tree document %s: %zu bytes\n", d.name.c_str(), d.text.size());
    return d;
  }();
  return document;
}

void ParseTree(benchmark::State& state) {
  const TreeDocument& d = TreeBenchDocument();
  for (auto _ : state) {
    auto source = ReadBsdfXml(d.text, d.name, d.side, "");
    benchmark::DoNotOptimize(source.get());
  }
}

void BuildTree(benchmark::State& state) {
  const TreeDocument& d = TreeBenchDocument();
  const auto source = ReadBsdfXml(d.text, d.name, d.side, "");
  for (auto _ : state) Build(*source);
}

BENCHMARK(BuildAbg)->Name("abg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BuildModel, abg2,
                  ModelParameters{ModelKind::kAbg2, {8e-4, 8e-6, 3.0, 0.045, 0.09, 2.0}})
    ->Name("abg2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BuildModel, abg_lambert,
                  ModelParameters{ModelKind::kAbgLambert, {0.005, 1e-3, 3.0, 0.05}})
    ->Name("abg-lambert")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BuildModel, abc, ModelParameters{ModelKind::kAbc, {50.0, 40.0, 2.5}})
    ->Name("abc")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildScan)->Name("scan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildExtendedScan)
    ->Name("scan/extend-tail")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BuildFabric)->Name("klems/fabric")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseTree)->Name("tree/parse")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildTree)->Name("tree/blind")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildRegular)->Name("angles/regular")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BuildScattered)->Name("angles/scattered")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
