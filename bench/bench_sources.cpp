/*
 * Builds the benchmarks' input as text in memory, without reading or writing a file. The clear
 * pane and the fabric fill a patch-by-patch matrix and pass it to one shared function that wraps
 * it in Klems XML, while the scan and the tensor tree write their text directly. Matrices are flat
 * with the incident patch as the slow index, and angles stay in degrees until they meet a
 * trigonometric function. The only randomness is the scan's noise, whose generator the caller
 * seeds, so nothing carries over between calls.
 */
#include "bench/bench_sources.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>

#include "authoring/sources/klems_basis.h"
#include "authoring/sources/shirley_chiu.h"
#include "scatter_model/geometry.h"

namespace tabscatter::bench {

using authoring::KlemsBasis;
using authoring::KlemsRing;
using authoring::SourceIncidence;

// The matrix must hold PatchCount() squared values, since the loops index it without a check.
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
  // Dividing by the projected solid angle makes the patch's value times that angle come back to
  // 0.9: a patch of 0.02 gets 45.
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
      // Rounding can lift the dot product of two equal directions just above 1, where acos would
      // give NaN.
      const double gamma =
          std::acos(std::clamp(ki.l * ko.l + ki.m * ko.m + ki.n * ko.n, -1.0, 1.0)) *
          kDegreesPerRadian;
      // The first shell that reaches the patch wins, so 10 degrees falls in shell 1, 20 in shell
      // 2, and beyond 22.5 the -1 stays and only the floor applies.
      int s = o == i ? 0 : -1;
      for (int b = 1; s < 0 && b < 3; ++b) {
        if (gamma <= reach[b]) s = b;
      }
      shell[static_cast<std::size_t>(o)] = s;
      if (s >= 0) projected[s] += basis.ProjectedSolidAngle(o);
      all += basis.ProjectedSolidAngle(o);
    }
    const double t = 0.0107 * std::cos(ci.theta / kDegreesPerRadian);
    // A second pass, because the shares are spread over shell totals that are complete only after
    // the first. Value times projected solid angle then sums to t when no shell is empty; at
    // normal incidence the straight-through patch carries 0.998 * 0.0107 * 0.64 = 0.00683, besides
    // its bit of floor.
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
  // The added half keeps the draw above 0, so the logarithm below stays finite.
  const auto uniform = [&] { return (static_cast<double>(generator() >> 11) + 0.5) * 0x1.0p-53; };
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  // Rounding absorbs the error of the division: a step of 0.05 gives 3560 steps, hence 3561 points
  // per polar angle.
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

std::string BlindTreeDocument() {
  constexpr int kDepth = 5;
  using Point = std::array<double, 4>;  // x_in, y_in, x_out, y_out
  const auto smooth = [](const Point& p) {
    const authoring::DiskPoint in = authoring::DiskOfSquare({p[0], p[1]});
    const authoring::DiskPoint out = authoring::DiskOfSquare({p[2], p[3]});
    const double dx = out.x + 0.6 * in.x, dy = out.y - (0.3 * in.y + 0.1);
    return 0.03 + 0.8 * std::exp(-(dx * dx + dy * dy) / (2.0 * 0.05 * 0.05));
  };
  std::ostringstream out;
  out.precision(6);
  // A cell: lower corner in whole cells of its level, `level` halvings from the root.
  std::function<void(std::array<int, 4>, int)> node = [&](std::array<int, 4> lower, int level) {
    const double side = std::ldexp(1.0, -level);
    // The straight-through ray passes the cells whose outgoing square is their incident one.
    const bool diagonal = lower[0] == lower[2] && lower[1] == lower[3];
    const auto value = [&](const std::array<int, 4>& c, double s) {
      Point centre;
      for (int d = 0; d < 4; ++d)
        centre[static_cast<std::size_t>(d)] = (c[static_cast<std::size_t>(d)] + 0.5) * s;
      double v = smooth(centre);
      // Only finest cells on the diagonal get the direct beam. The square maps to the unit disk
      // with areas scaled by pi, so a cell covers pi * s * s, about 0.00307 at s = 1/32, and the
      // peak is near 98 where l_in is close to 0. Comparing s exactly works because sides are
      // powers of two.
      if (c[0] == c[2] && c[1] == c[3] && s == std::ldexp(1.0, -kDepth)) {
        const double l_in = authoring::DiskOfSquare({centre[0], centre[1]}).x;
        v += 0.3 * (1.0 - std::fabs(l_in)) / (kPi * s * s);
      }
      return v;
    };
    // Split where the smooth part varies by more than 30% over the cell's corners.
    double low = 1e300, high = 0.0;
    for (int corner = 0; corner < 16; ++corner) {
      Point p;
      for (int d = 0; d < 4; ++d)
        p[static_cast<std::size_t>(d)] =
            (lower[static_cast<std::size_t>(d)] + ((corner >> d) & 1)) * side;
      const double v = smooth(p);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    // Diagonal cells split whatever the smooth part does, otherwise the beam would never reach a
    // finest cell.
    const bool split = level < kDepth && (diagonal || high > 1.3 * low);
    if (!split) {
      out << "{" << value(lower, side) << "}";
      return;
    }
    std::array<int, 4> child_lower[16];
    for (int child = 0; child < 16; ++child) {
      for (int d = 0; d < 4; ++d) {
        // Bit d of the child number picks the upper half in dimension d, so dimension 0 varies
        // fastest here.
        child_lower[child][static_cast<std::size_t>(d)] =
            2 * lower[static_cast<std::size_t>(d)] + ((child >> d) & 1);
      }
    }
    // Recursion stops one level early, so node never runs at kDepth itself.
    if (level + 1 == kDepth) {
      // The last split as one list of 16 values, dimension 0 slowest.
      out << "{";
      for (int j = 0; j < 16; ++j) {
        // Reverses the bit order to turn a list position into a child number: j = 1 becomes child
        // 8, the upper half in dimension 3.
        int child = 0;
        for (int d = 0; d < 4; ++d) {
          if ((j >> (3 - d)) & 1) child |= 1 << d;
        }
        out << (j ? ", " : "") << value(child_lower[child], side / 2.0);
      }
      out << "}";
      return;
    }
    out << "{\n";
    for (const auto& c : child_lower) node(c, level + 1);
    out << "}\n";
  };
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<WindowElement xmlns=\"http://windows.lbl.gov\"><Optical><Layer><DataDefinition>"
         "<IncidentDataStructure>TensorTree4</IncidentDataStructure></DataDefinition>"
         "<WavelengthData><Wavelength unit=\"Integral\">Visible</Wavelength><WavelengthDataBlock>"
         "<WavelengthDataDirection>Transmission Front</WavelengthDataDirection>"
         "<AngleBasis>LBNL/Shirley-Chiu</AngleBasis><ScatteringDataType>BTDF</ScatteringDataType>"
         "<ScatteringData>\n";
  node({0, 0, 0, 0}, 0);
  out << "</ScatteringData></WavelengthDataBlock></WavelengthData></Layer></Optical>"
         "</WindowElement>\n";
  return out.str();
}

}  // namespace tabscatter::bench
