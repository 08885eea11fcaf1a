// Benchmarks of the authoring path from measured data to the 35 nodes' densities.
//
// angles/regular    an angle table of 10^6 points over 6 incidences (theta_i 0, 5, ..., 25 at
//                   phi_i 0), each a regular (theta_s, phi_s) grid of 180 x 926 points: a Gaussian
//                   lobe about the straight-through ray on a diffuse floor. Resampled to the 35
//                   nodes (goal: 2 s at most on a 2-core machine).
// angles/scattered  the same number of points at pseudo-random scattered directions, interpolated
//                   through the k-d tree.
// klems             a Klems Full BSDF XML document (145 x 145 values), diffuse with a lobe along
//                   the diagonal, parsed and resampled (goal: 1 s at most).
// Each case's parse time is printed once beside it; the timed loop is ResampleSource alone (for
// klems: parse and resample, as the file is small). The energy report's quadrature is timed as
// report/... .
//
//   build/default/bench/tabscatter_resample_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "angle_table_source.h"
#include "energy_report.h"
#include "klems_source.h"
#include "resampling.h"
#include "table_choice.h"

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

std::string KlemsDocument() {
  const KlemsBasis& basis = KlemsBasis::Full();
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WindowElement>\n<Optical>\n<Layer>\n"
      << "<DataDefinition>\n<IncidentDataStructure>Columns</IncidentDataStructure>\n"
      << "<AngleBasis>\n<AngleBasisName>LBNL/Klems Full</AngleBasisName>\n";
  for (const KlemsRing& ring : basis.Rings()) {
    xml << "<AngleBasisBlock><Theta>" << 0.5 * (ring.theta_low + ring.theta_high) << "</Theta><nPhis>"
        << ring.phi_count << "</nPhis><ThetaBounds><LowerTheta>" << ring.theta_low
        << "</LowerTheta><UpperTheta>" << ring.theta_high << "</UpperTheta></ThetaBounds></AngleBasisBlock>\n";
  }
  xml << "</AngleBasis>\n</DataDefinition>\n<WavelengthData>\n<Wavelength unit=\"Integral\">Visible</Wavelength>\n"
      << "<WavelengthDataBlock>\n<WavelengthDataDirection>Transmission Front</WavelengthDataDirection>\n"
      << "<ColumnAngleBasis>LBNL/Klems Full</ColumnAngleBasis>\n<RowAngleBasis>LBNL/Klems Full</RowAngleBasis>\n"
      << "<ScatteringDataType>BTDF</ScatteringDataType>\n<ScatteringData>\n";
  const int n = basis.PatchCount();
  for (int out = 0; out < n; ++out) {
    for (int in = 0; in < n; ++in) {
      const SourceIncidence a = basis.PatchCentre(in), b = basis.PatchCentre(out);
      xml << LobeBsdf(DirectionFromAngles(a.theta, a.phi), DirectionFromAngles(b.theta, b.phi)) << (in + 1 < n ? "," : "\n");
    }
  }
  xml << "</ScatteringData>\n</WavelengthDataBlock>\n</WavelengthData>\n</Layer>\n</Optical>\n</WindowElement>\n";
  return xml.str();
}

std::unique_ptr<AngleTableSource> ParsedTable(bool scattered) {
  const std::string text = AngleTable(scattered);
  const auto start = std::chrono::steady_clock::now();
  auto source = AngleTableSource::Parse(text, scattered ? "scattered.csv" : "regular.csv", false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%s angle table: %zu bytes, parsed in %.2f s\n", scattered ? "scattered" : "regular",
               text.size(), seconds);
  return source;
}

void ResampleAngles(benchmark::State& state, bool scattered) {
  const auto source = ParsedTable(scattered);
  for (auto _ : state) {
    ResampledSet resampled = ResampleSource(*source);
    benchmark::DoNotOptimize(resampled.density.data());
  }
}

void ResampleRegular(benchmark::State& state) { ResampleAngles(state, false); }
void ResampleScattered(benchmark::State& state) { ResampleAngles(state, true); }

void ResampleKlems(benchmark::State& state) {
  const std::string xml = KlemsDocument();
  const auto start = std::chrono::steady_clock::now();
  KlemsSource::Parse(xml, "bench.xml", "front", "");
  std::fprintf(stderr, "Klems document: %zu bytes, parsed in %.3f s\n", xml.size(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (auto _ : state) {
    const auto source = KlemsSource::Parse(xml, "bench.xml", "front", "");
    ResampledSet resampled = ResampleSource(*source);
    benchmark::DoNotOptimize(resampled.density.data());
  }
}

void ReportAngles(benchmark::State& state) {
  const auto source = ParsedTable(true);
  const ResampledSet resampled = ResampleSource(*source);
  for (auto _ : state) {
    EnergyReport report = MakeEnergyReport(*source, resampled);
    benchmark::DoNotOptimize(report.transmission);
  }
}

BENCHMARK(ResampleRegular)->Name("angles/regular")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ResampleScattered)->Name("angles/scattered")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ResampleKlems)->Name("klems")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReportAngles)->Name("report/angles-scattered")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
