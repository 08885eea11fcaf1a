// Writes the example inputs into a directory: make_examples DIR. scripts/make-examples.sh runs it
// into examples/, and a test runs it again and compares, so the committed files are exactly what
// this program makes. They are models of the kinds of data users bring, not measurements:
//
//   diffuser-film.csv  an angle table (theta_i,phi_i,theta_s,phi_s,bsdf, directions of travel) of a
//                      diffuser film "measured" at theta_i = 0, 15, 30 and 45 degrees, phi_i = 0,
//                      rotationally symmetric (build it with --isotropic);
//   roller-shade.xml   an LBNL WINDOW BSDF XML file on the Klems Full basis of a dark roller-shade
//                      screen fabric of about 1% openness;
//   mirror-brdf.csv    an in-plane scan (theta_i,theta_s,bsdf) of a polished aluminium mirror's
//                      BRDF at theta_i = 0, 10, 20 and 30 degrees, a narrow core over a wide skirt
//                      (two-term ABg), the specular ray at theta_s = theta_i (build and fit it
//                      with --reflection).
//
// All carry a fixed-seed multiplicative noise of a few percent, as measured data do, drawn from
// the library's own generator, and every number is printed to 4 significant digits, so the files
// are the same bytes on every machine.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "authoring/sources/klems_basis.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"

namespace {

using tabscatter::Direction;
using tabscatter::DirectionFromAngles;
using tabscatter::kDegreesPerRadian;
using tabscatter::kPi;
using tabscatter::authoring::KlemsBasis;

// The angle in degrees between two unit directions.
double AngleBetween(const Direction& a, const Direction& b) {
  const double c = a.l * b.l + a.m * b.m + a.n * b.n;
  return std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * kDegreesPerRadian;
}

// Multiplicative measurement noise: exp(sigma z), z standard normal by the Box-Muller transform
// from the library's generator (15-bit draws: ample for noise of a few percent).
class Noise {
 public:
  Noise(std::uint32_t seed, double sigma) : generator_(seed), sigma_(sigma) {}
  double Factor() {
    const double u1 = generator_.NonzeroUnitDraw();
    const double u2 = generator_.UnitDraw();
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    return std::exp(sigma_ * z);
  }

 private:
  tabscatter::Generator generator_;
  double sigma_;
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);  // the C locale: a point, whatever the user's
  return text;
}

// ---- The diffuser film ---------------------------------------------------------------------

// A volume diffuser film: a core lobe about the straight-through ray (60% of the transmitted
// light, Gaussian in the angle psi from the ray, 6 degrees wide at normal incidence and widening
// with the path through the film) over a broad forward lobe (40%, Gaussian in psi, 30 degrees
// wide). A good third of the broad lobe, some 20% of all the light, lies more than 30 to 45
// degrees from the ray, beyond what the library's tables reach: the build reports it. The total
// transmittance falls from 0.86 at normal incidence as the surfaces reflect more at oblique
// incidence.
struct DiffuserFilm {
  double transmittance_normal = 0.86;
  double core_share = 0.6;
  double core_width = 6.0;    // degrees, at normal incidence
  double broad_width = 30.0;  // degrees

  double Transmittance(double theta_i) const {
    return transmittance_normal * (1.0 - 0.4 * (1.0 - std::cos(theta_i / kDegreesPerRadian)));
  }
  double CoreWidth(double theta_i) const {
    return core_width * (1.0 + 0.3 * (1.0 / std::cos(theta_i / kDegreesPerRadian) - 1.0));
  }
  static double Gaussian(double psi, double width) {
    return std::exp(-0.5 * psi * psi / (width * width));
  }
};

// The integral of f(d) cos(theta_s) over the transmitted hemisphere: midpoint sums, 0.25 degrees in
// theta_s by 1 degree in phi_s, ample for lobes 6 degrees wide and more.
template <typename F>
double ProjectedIntegral(F f) {
  double sum = 0.0;
  const double dt = 0.25, dp = 1.0;
  for (double t = 0.5 * dt; t < 90.0; t += dt) {
    const double weight = std::sin(t / kDegreesPerRadian) * std::cos(t / kDegreesPerRadian) *
                          (dt / kDegreesPerRadian) * (dp / kDegreesPerRadian);
    for (double p = 0.5 * dp; p < 360.0; p += dp) sum += f(DirectionFromAngles(t, p)) * weight;
  }
  return sum;
}

std::string DiffuserFilmTable() {
  const DiffuserFilm film;
  Noise noise(20260214, 0.03);
  // The goniophotometer's detector positions: theta_s in 1-degree steps where the core lobes of
  // every incidence lie, 2 degrees further out, then 84 and 88; phi_s every 10 degrees; one point
  // on the normal.
  std::vector<double> thetas;
  for (int t = 1; t <= 60; ++t) thetas.push_back(t);
  for (int t = 62; t <= 80; t += 2) thetas.push_back(t);
  thetas.push_back(84);
  thetas.push_back(88);

  std::string csv = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  csv +=
      "# A model of a diffuser film, not a measurement: made by tabscatter's "
      "examples/make_examples.cpp\n";
  csv +=
      "# (scripts/make-examples.sh). Directions of travel, degrees; BSDF in 1/sr. Rotationally\n";
  csv += "# symmetric: build it with --isotropic.\n";
  for (const double theta_i : {0.0, 15.0, 30.0, 45.0}) {
    const Direction k = DirectionFromAngles(theta_i, 0.0);
    const double core_width = film.CoreWidth(theta_i);
    const auto core = [&](const Direction& d) {
      return DiffuserFilm::Gaussian(AngleBetween(k, d), core_width);
    };
    const auto broad = [&](const Direction& d) {
      return DiffuserFilm::Gaussian(AngleBetween(k, d), film.broad_width);
    };
    // Each lobe scaled to carry its share of the transmittance.
    const double transmittance = film.Transmittance(theta_i);
    const double core_scale = film.core_share * transmittance / ProjectedIntegral(core);
    const double broad_scale = (1.0 - film.core_share) * transmittance / ProjectedIntegral(broad);
    const auto line = [&](double theta_s, double phi_s) {
      const Direction d = DirectionFromAngles(theta_s, phi_s);
      const double bsdf = (core_scale * core(d) + broad_scale * broad(d)) * noise.Factor();
      csv += Number(theta_i) + ",0," + Number(theta_s) + "," + Number(phi_s) + "," + Number(bsdf) +
             "\n";
    };
    line(0.0, 0.0);
    for (const double theta_s : thetas) {
      for (int phi_s = 0; phi_s < 360; phi_s += 10) line(theta_s, phi_s);
    }
  }
  return csv;
}

// ---- The roller shade ----------------------------------------------------------------------

// A dark screen fabric of about 1% openness. At normal incidence it transmits 0.0107 of the light:
// near the ray, 64% in the straight-through patch (through the openings), 29% in the first ring
// about it and 7% in the second (light the yarn's edges turn aside), and a small diffuse floor of
// 2e-5 / sr everywhere (light through the yarn itself). At oblique incidence the same shares lie
// about the straight-through patch (the patches whose centres lie within 15 and 25 degrees of
// its centre), and the openings' part falls as cos^2 of the angle of incidence, as the yarns hide
// more of the openings. The matrix is near-diagonal, and the BSDF steps by some 20 times at the
// straight-through patch's edge. The back of the fabric is the same; it reflects 5% of the light,
// diffusely. Every value carries 3% noise.
struct RollerShade {
  double transmittance_normal = 0.0107;
  double floor = 2e-5;  // 1/sr
  double shares[3] = {0.64, 0.29, 0.07};
  double ring_limits[2] = {15.0, 25.0};  // degrees between patch centres
  double reflectance = 0.05;
};

// Transmission matrix [incident patch][outgoing patch], in 1/sr.
std::vector<double> ShadeTransmission(const RollerShade& shade, Noise& noise) {
  const KlemsBasis& basis = KlemsBasis::Full();
  const int n = basis.PatchCount();
  std::vector<double> matrix(static_cast<std::size_t>(n * n));
  const double floor_transmittance = kPi * shade.floor;
  for (int i = 0; i < n; ++i) {
    const auto centre_i = basis.PatchCentre(i);
    const Direction k = DirectionFromAngles(centre_i.theta, centre_i.phi);
    const double cos_i = std::cos(centre_i.theta / kDegreesPerRadian);
    const double beam = (shade.transmittance_normal - floor_transmittance) * cos_i * cos_i;
    // The outgoing patches by class: 0 the straight-through patch, 1 and 2 the rings about it,
    // 3 the rest. A class's share is spread evenly in projected solid angle over its patches.
    std::vector<int> group(static_cast<std::size_t>(n));
    double projected[4] = {};
    for (int j = 0; j < n; ++j) {
      const auto centre_j = basis.PatchCentre(j);
      const double psi = AngleBetween(k, DirectionFromAngles(centre_j.theta, centre_j.phi));
      const int g = j == i                        ? 0
                    : psi <= shade.ring_limits[0] ? 1
                    : psi <= shade.ring_limits[1] ? 2
                                                  : 3;
      group[static_cast<std::size_t>(j)] = g;
      projected[g] += basis.ProjectedSolidAngle(j);
    }
    // The noise moves light between the patches but keeps the incidence's transmittance, the sum
    // of value x projected solid angle, at the model's: a measurement is scaled to its total.
    double model = 0.0, noisy = 0.0;
    for (int j = 0; j < n; ++j) {
      const int g = group[static_cast<std::size_t>(j)];
      const double value = shade.floor + (g < 3 ? shade.shares[g] * beam / projected[g] : 0.0);
      double& entry = matrix[static_cast<std::size_t>(i * n + j)];  // stored by incident patch
      entry = value * noise.Factor();
      model += value * basis.ProjectedSolidAngle(j);
      noisy += entry * basis.ProjectedSolidAngle(j);
    }
    for (int j = 0; j < n; ++j) matrix[static_cast<std::size_t>(i * n + j)] *= model / noisy;
  }
  return matrix;
}

std::vector<double> ShadeReflection(const RollerShade& shade, Noise& noise) {
  const int n = KlemsBasis::Full().PatchCount();
  std::vector<double> matrix(static_cast<std::size_t>(n * n));
  for (double& value : matrix) value = shade.reflectance / kPi * noise.Factor();
  return matrix;
}

std::string AngleBasisXml() {
  std::string xml =
      "      <AngleBasis>\n        <AngleBasisName>LBNL/Klems Full</AngleBasisName>\n";
  for (const auto& ring : KlemsBasis::Full().Rings()) {
    xml += "        <AngleBasisBlock>\n";
    xml += "          <Theta>" +
           Number(ring.theta_low == 0.0 ? 0.0 : 0.5 * (ring.theta_low + ring.theta_high)) +
           "</Theta>\n";
    xml += "          <nPhis>" + std::to_string(ring.phi_count) + "</nPhis>\n";
    xml += "          <ThetaBounds>\n";
    xml += "            <LowerTheta>" + Number(ring.theta_low) + "</LowerTheta>\n";
    xml += "            <UpperTheta>" + Number(ring.theta_high) + "</UpperTheta>\n";
    xml += "          </ThetaBounds>\n        </AngleBasisBlock>\n";
  }
  return xml + "      </AngleBasis>\n";
}

// One WavelengthDataBlock, incident directions in the columns: one text line per outgoing patch.
std::string BlockXml(const char* direction, const char* type, const std::vector<double>& matrix) {
  const int n = KlemsBasis::Full().PatchCount();
  std::string xml = "      <WavelengthDataBlock>\n";
  xml +=
      std::string("        <WavelengthDataDirection>") + direction + "</WavelengthDataDirection>\n";
  xml += "        <ColumnAngleBasis>LBNL/Klems Full</ColumnAngleBasis>\n";
  xml += "        <RowAngleBasis>LBNL/Klems Full</RowAngleBasis>\n";
  xml += std::string("        <ScatteringDataType>") + type + "</ScatteringDataType>\n";
  xml += "        <ScatteringData>\n";
  for (int outgoing = 0; outgoing < n; ++outgoing) {
    for (int incident = 0; incident < n; ++incident) {
      xml += Number(matrix[static_cast<std::size_t>(incident * n + outgoing)]);
      xml += incident + 1 < n ? "\t" : "\n";
    }
  }
  return xml + "        </ScatteringData>\n      </WavelengthDataBlock>\n";
}

std::string RollerShadeXml() {
  const RollerShade shade;
  Noise noise(20260215, 0.03);
  const std::vector<double> front = ShadeTransmission(shade, noise);
  const std::vector<double> back = ShadeTransmission(shade, noise);
  const std::vector<double> reflect_front = ShadeReflection(shade, noise);
  const std::vector<double> reflect_back = ShadeReflection(shade, noise);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml +=
      "<!-- A model of a roller-shade fabric, not a measurement: made by tabscatter's\n"
      "     examples/make_examples.cpp (scripts/make-examples.sh). -->\n";
  xml +=
      "<WindowElement xmlns=\"http://windows.lbl.gov\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://windows.lbl.gov BSDF-v1.4.xsd\">\n";
  xml += "  <WindowElementType>System</WindowElementType>\n  <FileType>BSDF</FileType>\n";
  xml += "  <Optical>\n    <Layer>\n      <Material>\n";
  xml += "        <Name>Example roller shade: dark screen fabric, 1% open</Name>\n";
  xml += "        <Manufacturer>tabscatter examples</Manufacturer>\n";
  xml += "        <Thickness unit=\"Millimeter\">0.6</Thickness>\n";
  xml += "        <DeviceType>Other</DeviceType>\n";
  xml += "        <ThermalConductivity>0.15</ThermalConductivity>\n";
  xml +=
      "        <EmissivityFront>0.88</EmissivityFront>\n        "
      "<EmissivityBack>0.88</EmissivityBack>\n";
  xml += "        <TIR>0</TIR>\n";
  xml += "        <EffectiveOpennessFraction>0.0068</EffectiveOpennessFraction>\n";
  xml += "      </Material>\n";
  xml += "      <DataDefinition>\n        <IncidentDataStructure>Columns</IncidentDataStructure>\n";
  xml += AngleBasisXml();
  xml += "      </DataDefinition>\n";
  xml += "      <WavelengthData>\n        <LayerNumber>System</LayerNumber>\n";
  xml += "        <Wavelength unit=\"Integral\">Visible</Wavelength>\n";
  xml += "        <SourceSpectrum>CIE Illuminant D65 1nm.ssp</SourceSpectrum>\n";
  xml += "        <DetectorSpectrum>ASTM E308 1931 Y.dsp</DetectorSpectrum>\n";
  xml += BlockXml("Transmission Front", "BTDF", front);
  xml += BlockXml("Transmission Back", "BTDF", back);
  xml += BlockXml("Reflection Front", "BRDF", reflect_front);
  xml += BlockXml("Reflection Back", "BRDF", reflect_back);
  xml += "      </WavelengthData>\n    </Layer>\n  </Optical>\n</WindowElement>\n";
  return xml;
}

// ---- The mirror ----------------------------------------------------------------------------

// A polished aluminium mirror, as a BRDF about the specular ray: a two-term ABg in direction
// cosines, rho = |beta - beta0| (in the plane of incidence |sin theta_s - sin theta_i|). A narrow
// core, its knee at rho = B1^(1/g1) = 0.015 (0.86 degrees) and its tail falling as rho^-4,
// reflects 0.88 of the light: the specular beam as the scatterometer's aperture sees it. Under it
// a wide skirt, its knee at rho 0.1 (5.7 degrees) and its tail falling as rho^-2 (the polish's
// roughness), reflects 0.029 more; beyond rho 0.17 (9.5 degrees) the skirt is the larger, so one
// ABg follows neither. The hemispherical reflectance, 0.91, falls by two thousandths to 30
// degrees as the skirt's far side passes the horizon. The detector adds a floor of its own,
// 2e-6 / sr, some 400 times below the least the mirror scatters (the skirt's far side at 30
// degrees).
struct Mirror {
  double a1 = 4e-5, b1 = 5e-8, g1 = 4.0;  // the core
  double a2 = 2e-3, b2 = 1e-2, g2 = 2.0;  // the skirt
  double detector_floor = 2e-6;           // 1/sr

  double Brdf(double rho) const {
    return a1 / (b1 + std::pow(rho, g1)) + a2 / (b2 + std::pow(rho, g2));
  }

  // The hemispherical reflectance at theta_i: the integral of the BRDF over the unit disk of
  // direction cosines (the projected solid angle), in polar coordinates about beta0 = sin theta_i:
  // the circle of radius rho about it lies in the disk wholly to rho = 1 - beta0 and in part to
  // 1 + beta0. Midpoint sums in log rho from 1e-7 (the core's knee is 0.015; below 1e-7 lies
  // less than 1e-10 of the light).
  double Reflectance(double theta_i) const {
    const double s = std::sin(theta_i / kDegreesPerRadian);
    const double lo = std::log(1e-7), hi = std::log(1.0 + s);
    const int steps = 20000;
    const double du = (hi - lo) / steps;
    double sum = 0.0;
    for (int k = 0; k < steps; ++k) {
      const double rho = std::exp(lo + (k + 0.5) * du);
      double inside = 1.0;  // the share of the circle inside the disk
      if (rho > 1.0 - s) {
        const double c = (1.0 - s * s - rho * rho) / (2.0 * s * rho);
        inside = std::acos(std::fmax(-1.0, std::fmin(1.0, c))) / kPi;
      }
      sum += Brdf(rho) * 2.0 * kPi * rho * inside * rho * du;
    }
    return sum;
  }
};

// The scatterometer's detector positions for the incidence theta_i (whole degrees), in 0.05-degree
// units, ascending from -85 to 85 degrees: steps of 0.05 degrees within 1 degree of the specular
// ray, 0.25 to 5 degrees, 0.5 to 20 degrees and 1 degree beyond; the detector kept 0.1 degrees or
// more from the specular ray, out of the beam.
std::vector<int> MirrorScanPositions(int theta_i) {
  const int specular = 20 * theta_i;
  std::vector<int> positions;
  for (int p = -1700; p <= 1700; ++p) {
    const int offset = p > specular ? p - specular : specular - p;
    const int step = offset <= 20 ? 1 : offset <= 100 ? 5 : offset <= 400 ? 10 : 20;
    if (offset >= 2 && p % step == 0) positions.push_back(p);
  }
  return positions;
}

std::string MirrorScan() {
  const Mirror mirror;
  const double sigma = 0.03;
  const std::uint32_t seed = 20260216;
  Noise noise(seed, sigma);
  const int incidences[] = {0, 10, 20, 30};
  std::string csv = "theta_i,theta_s,bsdf\n";
  csv +=
      "# A model of a polished aluminium mirror, not a measurement: made by tabscatter's\n"
      "# examples/make_examples.cpp (scripts/make-examples.sh). An in-plane scan of a BRDF,\n"
      "# measured on the side the light comes from: build and fit it with --reflection.\n"
      "# Directions of travel, degrees; BRDF in 1/sr. The specular ray lies at\n"
      "# theta_s = theta_i (the light comes in from theta_s = -theta_i). theta_s runs -85..85\n"
      "# in steps of 0.05 degrees within 1 degree of the specular ray, 0.25 out to 5, 0.5 out\n"
      "# to 20 and 1 beyond; the detector is kept 0.1 degrees or more from it.\n";
  csv +=
      "# Two-term ABg, rho = |sin(theta_s) - sin(theta_i)|: a narrow core A1=" + Number(mirror.a1) +
      " B1=" + Number(mirror.b1) + " g1=" + Number(mirror.g1) + "\n";
  csv += "# over a wide skirt A2=" + Number(mirror.a2) + " B2=" + Number(mirror.b2) +
         " g2=" + Number(mirror.g2) + ".\n# Hemispherical reflectance";
  for (const int theta_i : incidences) {
    csv += std::string(theta_i == incidences[0] ? " " : ", ") +
           Number(mirror.Reflectance(theta_i)) + " at " +
           (theta_i == incidences[0] ? "theta_i " : "") + std::to_string(theta_i);
  }
  csv += ".\n# Each value times exp(" + Number(sigma) +
         " N(0,1)) (log-normal noise from the library's generator, seed\n# " +
         std::to_string(seed) + "), plus the detector's floor of " + Number(mirror.detector_floor) +
         " /sr.\n";
  for (const int theta_i : incidences) {
    const double beta0 = std::sin(theta_i / kDegreesPerRadian);
    for (const int position : MirrorScanPositions(theta_i)) {
      const double theta_s = 0.05 * position;
      const double rho = std::fabs(std::sin(theta_s / kDegreesPerRadian) - beta0);
      const double brdf = mirror.Brdf(rho) * noise.Factor() + mirror.detector_floor;
      csv += std::to_string(theta_i) + "," + Number(theta_s) + "," + Number(brdf) + "\n";
    }
  }
  return csv;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "make_examples: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_examples DIR (writes diffuser-film.csv, roller-shade.xml and "
                 "mirror-brdf.csv into DIR)\n";
    return 2;
  }
  const std::string dir = argv[1];
  const bool written = WriteFile(dir + "/diffuser-film.csv", DiffuserFilmTable()) &&
                       WriteFile(dir + "/roller-shade.xml", RollerShadeXml()) &&
                       WriteFile(dir + "/mirror-brdf.csv", MirrorScan());
  return written ? 0 : 1;
}
