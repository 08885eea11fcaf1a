// Benchmarks of the scatter-source readers: how long a large measured file takes to read, and how
// long one BSDF evaluation takes, the cost the resampling pays 35 x 128 x 128 times (more with
// cell subsamples).
//
// read/angles_grid       an angle table of 10^6 points over 6 incidences, each a regular grid of
//                        181 theta_s x 921 phi_s (text already in memory: the parse, the checks
//                        and the interpolators).
// read/angles_scattered  10^6 random points over 6 incidences, the k-d trees built as well.
// read/klems             a Klems Full XML file (145 x 145 values).
// nodes/...              35 x 128 x 128 Bsdf() calls on one thread, the count the resampling
//                        makes when each node reads one measured incidence once per grid point:
//                        the offset grid (-0.5..0.5 in both direction cosines) about each node's
//                        incoming direction (polar 0..20, azimuth 0..90), turned into directions
//                        by the library's own frame, the node's nearest measured incidence read.
// bsdf/...               one Bsdf() call at random transmitted directions within 40 degrees of
//                        the normal (where the resampled nodes look), for each reader, 4096
//                        calls at one incidence before moving to the next.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/klems_source.h"
#include "scatter_model/direction_sampling.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::authoring;

constexpr int kIncidences = 6;
constexpr int kThetaSteps = 181;  // 0..90 by 0.5
constexpr int kPhiSteps = 921;    // 0..360 by 360/921
constexpr int kScatteredPerIncidence = 1000000 / kIncidences;

double Lobe(double theta_i, const Direction& d) {
  const Direction k = DirectionFromAngles(theta_i, 0.0);
  const double cosine = k.l * d.l + k.m * d.m + k.n * d.n;
  return 3.0 * std::exp(-(1.0 - cosine) * 40.0) + 0.05;
}

void AppendNumber(std::string& text, double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  text.append(buffer.data(), result.ptr);
}

void AppendLine(std::string& text, double theta_i, double theta_s, double phi_s, double value) {
  AppendNumber(text, theta_i);
  text += ",0,";
  AppendNumber(text, theta_s);
  text += ',';
  AppendNumber(text, phi_s);
  text += ',';
  AppendNumber(text, value);
  text += '\n';
}

const std::string& GridText() {
  static const std::string text = [] {
    std::string out = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
    for (int i = 0; i < kIncidences; ++i) {
      for (int t = 0; t < kThetaSteps; ++t) {
        for (int p = 0; p < kPhiSteps; ++p) {
          const double theta = 0.5 * t, phi = 360.0 * p / kPhiSteps;
          AppendLine(out, 4.0 * i, theta, phi, Lobe(4.0 * i, DirectionFromAngles(theta, phi)));
        }
      }
    }
    return out;
  }();
  return text;
}

const std::string& ScatteredText() {
  static const std::string text = [] {
    std::string out = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
    std::mt19937_64 generator(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < kIncidences; ++i) {
      for (int k = 0; k < kScatteredPerIncidence; ++k) {
        const double theta = std::acos(unit(generator)) * kDegreesPerRadian,
                     phi = 360.0 * unit(generator);
        AppendLine(out, 4.0 * i, theta, phi, Lobe(4.0 * i, DirectionFromAngles(theta, phi)));
      }
    }
    return out;
  }();
  return text;
}

const std::string& KlemsText() {
  static const std::string text = [] {
    const KlemsBasis& basis = KlemsBasis::Full();
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<WindowElement><Optical><Layer><DataDefinition>"
        << "<IncidentDataStructure>Columns</IncidentDataStructure><AngleBasis>"
        << "<AngleBasisName>LBNL/Klems Full</AngleBasisName>";
    for (const KlemsRing& ring : basis.Rings()) {
      out << "<AngleBasisBlock><Theta>" << 0.5 * (ring.theta_low + ring.theta_high)
          << "</Theta><nPhis>" << ring.phi_count << "</nPhis><ThetaBounds><LowerTheta>"
          << ring.theta_low << "</LowerTheta><UpperTheta>" << ring.theta_high
          << "</UpperTheta></ThetaBounds></AngleBasisBlock>";
    }
    out << "</AngleBasis></DataDefinition><WavelengthData><Wavelength "
           "unit=\"Integral\">Visible</Wavelength>"
        << "<WavelengthDataBlock><WavelengthDataDirection>Transmission "
           "Front</WavelengthDataDirection>"
        << "<ColumnAngleBasis>LBNL/Klems Full</ColumnAngleBasis><RowAngleBasis>LBNL/Klems "
           "Full</RowAngleBasis>"
        << "<ScatteringDataType>BTDF</ScatteringDataType><ScatteringData>\n";
    out.precision(9);
    for (int o = 0; o < basis.PatchCount(); ++o) {
      for (int i = 0; i < basis.PatchCount(); ++i)
        out << (i == o ? 10.0 : 0.1) + 0.001 * (i + o) << ", ";
      out << "\n";
    }
    out << "</ScatteringData></WavelengthDataBlock></WavelengthData></Layer></Optical></"
           "WindowElement>\n";
    return out.str();
  }();
  return text;
}

std::vector<Direction> QueryDirections() {
  std::mt19937_64 generator(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double min_cos = std::cos(40.0 / kDegreesPerRadian);
  std::vector<Direction> directions;
  for (int k = 0; k < 4096; ++k) {
    const double n = min_cos + (1.0 - min_cos) * unit(generator), s = std::sqrt(1.0 - n * n);
    const double phi = 2.0 * kPi * unit(generator);
    directions.push_back({s * std::cos(phi), s * std::sin(phi), n});
  }
  return directions;
}

void ReadAngles(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto source = AngleTableSource::Parse(text, "bench.csv", false);
    benchmark::DoNotOptimize(source.get());
  }
  state.counters["points"] = 1e6;
}

void BM_ReadAnglesGrid(benchmark::State& state) { ReadAngles(state, GridText()); }
void BM_ReadAnglesScattered(benchmark::State& state) { ReadAngles(state, ScatteredText()); }

void BM_ReadKlems(benchmark::State& state) {
  for (auto _ : state) {
    auto source = KlemsSource::Parse(KlemsText(), "bench.xml", "front", "");
    benchmark::DoNotOptimize(source.get());
  }
}

void EvaluateBsdf(benchmark::State& state, const ScatterSource& source) {
  const std::vector<Direction> directions = QueryDirections();
  const int incidences = static_cast<int>(source.MeasuredIncidences().size());
  std::size_t k = 0;
  for (auto _ : state) {
    // One incidence for a block of directions, as the resampling evaluates a node's grid.
    const int incidence =
        static_cast<int>((k / directions.size()) % static_cast<std::size_t>(incidences));
    benchmark::DoNotOptimize(source.Bsdf(incidence, {}, directions[k % directions.size()]));
    ++k;
  }
}

void BM_BsdfAnglesGrid(benchmark::State& state) {
  static const auto source = AngleTableSource::Parse(GridText(), "bench.csv", false);
  EvaluateBsdf(state, *source);
}

void BM_BsdfAnglesScattered(benchmark::State& state) {
  static const auto source = AngleTableSource::Parse(ScatteredText(), "bench.csv", false);
  EvaluateBsdf(state, *source);
}

void BM_BsdfKlems(benchmark::State& state) {
  static const auto source = KlemsSource::Parse(KlemsText(), "bench.xml", "front", "");
  EvaluateBsdf(state, *source);
}

// The directions of every node's 128 x 128 offset grid (those above the surface).
const std::vector<std::vector<Direction>>& NodeDirections() {
  static const std::vector<std::vector<Direction>> nodes = [] {
    std::vector<std::vector<Direction>> out;
    for (int polar = 0; polar <= 20; polar += 5) {
      for (int azimuth = 0; azimuth <= 90; azimuth += 15) {
        const ScatterFrame frame = FrameAbout(DirectionFromAngles(polar, azimuth));
        std::vector<Direction> grid;
        for (int row = 0; row < 128; ++row) {
          for (int col = 0; col < 128; ++col) {
            const Offset offset = OffsetFromCoordinates(row, col, MirrorSigns{});
            const double L = std::sqrt(1.0 - offset.a * offset.a - offset.b * offset.b);
            const Direction d = OffsetToDirection(frame, offset.a, offset.b, L);
            if (d.n > 0.0) grid.push_back(d);
          }
        }
        out.push_back(std::move(grid));
      }
    }
    return out;
  }();
  return nodes;
}

void EvaluateNodes(benchmark::State& state, const ScatterSource& source) {
  const auto& nodes = NodeDirections();
  const int incidences = static_cast<int>(source.MeasuredIncidences().size());
  for (auto _ : state) {
    double sum = 0.0;
    for (std::size_t node = 0; node < nodes.size(); ++node) {
      const int incidence =
          static_cast<int>(node / 7 * 4 / 5) % incidences;  // polar 0..20 onto 0..16
      for (const Direction& d : nodes[node]) sum += source.Bsdf(incidence, {}, d);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_NodesAnglesGrid(benchmark::State& state) {
  static const auto source = AngleTableSource::Parse(GridText(), "bench.csv", false);
  EvaluateNodes(state, *source);
}

void BM_NodesAnglesScattered(benchmark::State& state) {
  static const auto source = AngleTableSource::Parse(ScatteredText(), "bench.csv", false);
  EvaluateNodes(state, *source);
}

BENCHMARK(BM_ReadAnglesGrid)->Name("read/angles_grid")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnglesScattered)->Name("read/angles_scattered")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKlems)->Name("read/klems")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodesAnglesGrid)->Name("nodes/angles_grid")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodesAnglesScattered)->Name("nodes/angles_scattered")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsdfAnglesGrid)->Name("bsdf/angles_grid");
BENCHMARK(BM_BsdfAnglesScattered)->Name("bsdf/angles_scattered");
BENCHMARK(BM_BsdfKlems)->Name("bsdf/klems");

}  // namespace

BENCHMARK_MAIN();
