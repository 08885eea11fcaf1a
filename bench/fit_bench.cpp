// Benchmark of `fit abg` on in-plane scans: the whole work the command does before it prints,
// reading the scan's text, its measured values as fit points, the fit from every starting point,
// the assessment and the transmittances of the data and of the fit at each polar angle. Goal on a
// 2-core machine: 10^4 scan points in 1 s at most.
//
// scan/10k   ABg A = 0.02, B = 0.003, g = 2 at theta_i 0, 10 and 20, theta_s -89..89 by 0.05
//            degrees (10,683 points), with 5% log-normal noise.
// scan/1k    the same by 0.5 degrees (1,071 points).
// fit-only/10k  the fit alone (FitAbg) on the 10k points, without reading or transmittances.
// auto/10k   fit auto on the 10k points: the scan read, every model fitted and the choice
//            (ChooseModel). Goal: 2 s at most.
// auto/abg2-10k  the same on a scan of a core over a haze (A1 = 8e-4, B1 = 8e-6, g1 = 3,
//            A2 = 0.045, B2 = 0.09, g2 = 2), where abg2 is chosen.
//
//   build/default/bench/tabscatter_fit_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "authoring/fits/abg_fit.h"
#include "authoring/fits/model_fits.h"
#include "authoring/sources/inplane_scan_source.h"
#include "bench/bench_sources.h"
#include "scatter_model/geometry.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::authoring;

void FitScan(benchmark::State& state, double step) {
  const std::string text =
      bench::AbgScanDocument(0.02, 0.003, 2.0, {0.0, 10.0, 20.0}, step, 0.05, 3);
  long long points = 0;
  for (auto _ : state) {
    const auto scan = InplaneScanSource::Parse(text, "scan.csv");
    const AbgFitData data = AbgFitPoints(*scan);
    const AbgFitResult fit = FitAbg(data.points);
    const AbgFitAssessment assessment = AssessAbgFit(data.points, fit);
    const std::vector<PolarTransmittance> transmittances =
        CompareTransmittances(*scan, data.points, fit);
    benchmark::DoNotOptimize(assessment.poor);
    benchmark::DoNotOptimize(transmittances.data());
    points = fit.points;
  }
  state.counters["points"] = static_cast<double>(points);
}

void FitOnly(benchmark::State& state) {
  const std::string text =
      bench::AbgScanDocument(0.02, 0.003, 2.0, {0.0, 10.0, 20.0}, 0.05, 0.05, 3);
  const AbgFitData data = AbgFitPoints(*InplaneScanSource::Parse(text, "scan.csv"));
  int evaluations = 0, starts = 0;
  for (auto _ : state) {
    const AbgFitResult fit = FitAbg(data.points);
    evaluations = fit.evaluations;
    starts = fit.starts;
  }
  state.counters["starts"] = starts;
  state.counters["evaluations"] = evaluations;
}

void FitAuto(benchmark::State& state, const std::string& text) {
  long long points = 0;
  for (auto _ : state) {
    const auto scan = InplaneScanSource::Parse(text, "scan.csv");
    const AbgFitData data = AbgFitPoints(*scan);
    const ModelChoice choice = ChooseModel(data.points);
    benchmark::DoNotOptimize(choice.chosen);
    points = static_cast<long long>(data.points.size());
  }
  state.counters["points"] = static_cast<double>(points);
}

// The core-over-haze scan, theta_s -89..89 by 0.05 at 0, 10 and 20, 5% log-normal noise.
std::string CoreAndHazeScan() {
  std::mt19937_64 generator(5);
  std::normal_distribution<double> normal;
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    for (int k = 0; k <= 3560; ++k) {
      const double theta_s = -89.0 + 0.05 * k;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      const double bsdf = 8e-4 / (8e-6 + std::pow(rho, 3.0)) + 0.045 / (0.09 + rho * rho);
      std::snprintf(line, sizeof line, "%g,%g,%.10g\n", theta_i, theta_s,
                    bsdf * std::exp(0.05 * normal(generator)));
      text += line;
    }
  }
  return text;
}

BENCHMARK_CAPTURE(FitAuto, abg,
                  bench::AbgScanDocument(0.02, 0.003, 2.0, {0.0, 10.0, 20.0}, 0.05, 0.05, 3))
    ->Name("auto/10k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FitAuto, abg2, CoreAndHazeScan())
    ->Name("auto/abg2-10k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FitScan, 10k, 0.05)
    ->Name("scan/10k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(FitScan, 1k, 0.5)->Name("scan/1k")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FitOnly)->Name("fit-only/10k")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
