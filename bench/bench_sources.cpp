#include "bench/bench_sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "authoring/sources/klems_basis.h"
#include "scatter_model/geometry.h"

namespace tabscatter::bench {

using authoring::KlemsBasis;
using authoring::KlemsRing;
using authoring::SourceIncidence;

std::string KlemsDocument(const std::vector<double>& matrix) {
  const int n = KlemsBasis::Full().PatchCount();
  std::ostringstream out;
  out.precision(10);
  out << "<?xml version=\"1.0\"?>\n<WindowElement><Optical><Layer><DataDefinition>"
         "<IncidentDataStructure>Columns</IncidentDataStructure><AngleBasis><AngleBasisName>LBNL/"
         "Klems Full"
         "</AngleBasisName>";
  for (const KlemsRing& r : KlemsBasis::Full().Rings()) {
    out << "<AngleBasisBlock><nPhis>" << r.phi_count << "</nPhis><ThetaBounds><LowerTheta>"
        << r.theta_low << "</LowerTheta><UpperTheta>" << r.theta_high
        << "</UpperTheta></ThetaBounds></AngleBasisBlock>";
  }
  out << "</AngleBasis></DataDefinition><WavelengthData><Wavelength>Visible</"
         "Wavelength><WavelengthDataBlock>"
         "<WavelengthDataDirection>Transmission "
         "Front</WavelengthDataDirection><ColumnAngleBasis>LBNL/Klems Full"
         "</ColumnAngleBasis><RowAngleBasis>LBNL/Klems Full</RowAngleBasis><ScatteringDataType>BTDF"
         "</ScatteringDataType><ScatteringData>";
  for (int o = 0; o < n; ++o) {
    for (int i = 0; i < n; ++i)
      out << matrix[static_cast<std::size_t>(i) * n + o] << (i + 1 < n ? "," : "\n");
  }
  out << "</ScatteringData></WavelengthDataBlock></WavelengthData></Layer></Optical></"
         "WindowElement>\n";
  return out.str();
}

std::string ClearPaneDocument() {
  const KlemsBasis& basis = KlemsBasis::Full();
  const int n = basis.PatchCount();
  std::vector<double> matrix(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    matrix[static_cast<std::size_t>(i) * n + i] = 0.9 / basis.ProjectedSolidAngle(i);
  return KlemsDocument(matrix);
}

std::string ShadeFabricDocument() {
  const KlemsBasis& basis = KlemsBasis::Full();
  const int n = basis.PatchCount();
  const double shares[3] = {0.64, 0.29, 0.07};
  const double reach[3] = {0.0, 12.5, 22.5};  // degrees between patch centres
  const double floor_share = 0.002;
  std::vector<double> matrix(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    const SourceIncidence ci = basis.PatchCentre(i);
    const Direction ki = DirectionFromAngles(ci.theta, ci.phi);
    std::vector<int> shell(static_cast<std::size_t>(n), -1);
    double projected[3] = {0.0, 0.0, 0.0}, all = 0.0;
    for (int o = 0; o < n; ++o) {
      const SourceIncidence co = basis.PatchCentre(o);
      const Direction ko = DirectionFromAngles(co.theta, co.phi);
      const double gamma =
          std::acos(std::clamp(ki.l * ko.l + ki.m * ko.m + ki.n * ko.n, -1.0, 1.0)) *
          kDegreesPerRadian;
      int s = o == i ? 0 : -1;
      for (int b = 1; s < 0 && b < 3; ++b) {
        if (gamma <= reach[b]) s = b;
      }
      shell[static_cast<std::size_t>(o)] = s;
      if (s >= 0) projected[s] += basis.ProjectedSolidAngle(o);
      all += basis.ProjectedSolidAngle(o);
    }
    const double t = 0.0107 * std::cos(ci.theta / kDegreesPerRadian);
    for (int o = 0; o < n; ++o) {
      const int s = shell[static_cast<std::size_t>(o)];
      double v = floor_share * t / all;
      if (s >= 0) v += (1.0 - floor_share) * t * shares[s] / projected[s];
      matrix[static_cast<std::size_t>(i) * n + o] = v;
    }
  }
  return KlemsDocument(matrix);
}

std::string AbgScanDocument(double a, double b, double g, const std::vector<double>& thetas,
                            double step, double noise, unsigned seed) {
  std::mt19937_64 generator(seed);
  const auto uniform = [&] { return (static_cast<double>(generator() >> 11) + 0.5) * 0x1.0p-53; };
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  const int steps = static_cast<int>(std::lround(178.0 / step));
  for (const double theta_i : thetas) {
    for (int k = 0; k <= steps; ++k) {
      const double theta_s = -89.0 + k * step;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      const double normal = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * kPi * uniform());
      std::snprintf(line, sizeof line, "%.10g,%.10g,%.10g\n", theta_i, theta_s,
                    a / (b + std::pow(rho, g)) * std::exp(noise * normal));
      text += line;
    }
  }
  return text;
}

}  // namespace tabscatter::bench
