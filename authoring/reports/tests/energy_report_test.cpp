// The energy report against closed forms: a Lambertian and an ABg transmitter, a Gaussian lobe
// against an independent integral, and the values a source gives as negative or missing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/analytic_sources.h"
#include "authoring/tables/set_fitting.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {
namespace {

int SlotOf(int theta_node, int phi_node) { return kPhiNodes * theta_node + phi_node; }

// ---- Energies against closed forms ------------------------------------------------------------

// Lambertian transmitter: hemispherical = rho. In the grid, cos(theta_s) = L k.n - (a m n + b l)/e
// and the terms odd in a or b vanish over the symmetric square (in the trapezoid rule too), so
// in_grid = rho/pi k.n x (area 1) = rho cos(theta_i) / pi. Both for every node, and in_grid equals
// the builder's TableScalar.
TEST(EnergyReport, LambertianMatchesClosedForms) {
  const double rho = 0.8;
  LambertianSource source(rho);
  const FittedSet tables = FitTableSet(source);
  const EnergyReport report = MakeEnergyReport(source, tables);
  for (int slot = 0; slot < kTableCount; ++slot) {
    const NodeEnergy& e = report.nodes[slot];
    const double theta = NodeAnglesOfSlot(slot).theta;
    EXPECT_EQ(e.grid_index, GridIndexOfSlot(slot));
    EXPECT_NEAR(e.hemispherical, rho, 1e-6) << e.grid_index;
    // The lattice holds the density in single precision.
    EXPECT_NEAR(e.in_grid, rho * std::cos(theta / kDegreesPerRadian) / kPi, 1e-6) << e.grid_index;
    EXPECT_NEAR(e.outside, e.hemispherical - e.in_grid, 1e-15);
    EXPECT_EQ(e.origin, "model");
    EXPECT_EQ(tables.nodes[slot].table.table_scalar, e.in_grid);
    // About a third of a diffuser's light falls in the grid: every node says so, and nothing else.
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_NE(e.warnings[0].find("in-grid part is"), std::string::npos);
  }
  // The recommended Transmission is the mean in-grid part over the nodes.
  double mean = 0.0;
  for (int t = 0; t < kThetaNodes; ++t)
    mean += rho * std::cos(5.0 * t / kDegreesPerRadian) / kPi / kThetaNodes;
  EXPECT_NEAR(report.transmission, mean, 1e-6);
  EXPECT_LE(report.in_grid_min, report.transmission);
  EXPECT_GE(report.in_grid_max, report.transmission);
  // Two thirds of the light lie beyond the tables' reach, 1 - mean(cos theta) / pi over the nodes:
  // the report says so for the whole set, in the text and in the JSON.
  EXPECT_NEAR(report.outside_share, 1.0 - mean / rho, 1e-5);
  ASSERT_EQ(report.warnings.size(), 1u);
  EXPECT_EQ(
      report.warnings[0].rfind("69% of the transmitted light scatters beyond the tables' reach", 0),
      0u)
      << report.warnings[0];
  EXPECT_NE(FormatEnergyReport(report).find("\nwarning: 69% of the transmitted light"),
            std::string::npos);
  const std::string json = EnergyReportJson(report);
  for (const char* field :
       {"\"grid_index\": 101", "\"hemispherical\"", "\"in_grid\"", "\"outside\"",
        "\"source\": \"model\"", "\"warnings\"", "\"transmission\"", "\"outside_share\": 0.68",
        "\"warnings\": [\"69% of"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field;
  }
}

// ABg with g = 2 at normal incidence: cos(theta_s) d omega = d beta, so hemispherical is the
// integral of A / (B + r^2) over the unit disc, pi A ln(1 + 1/B). In the grid, at normal incidence
// the offsets are beta itself and cos(theta_s) = L, so p = A / (B + a^2 + b^2); its integral over
// the square, in polar coordinates by eighths, is 8 int_0^{pi/4} (A/2) ln(1 + (1/(2 cos f))^2 / B) df,
// taken here by Simpson's rule: a different quadrature from the report's.
TEST(EnergyReport, AbgMatchesClosedFormsAtNormalIncidence) {
  const double A = 0.03, B = 0.01, g = 2.0;
  AbgSource source(A, B, g);
  const EnergyReport report = MakeEnergyReport(source, FitTableSet(source));
  const int steps = 2000;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double f = (kPi / 4.0) * i / steps;
    const double edge = 0.5 / std::cos(f);
    const double value = 0.5 * A * std::log(1.0 + edge * edge / B);
    sum += (i == 0 || i == steps ? 1.0 : (i % 2 ? 4.0 : 2.0)) * value;
  }
  const double in_grid = 8.0 * sum * (kPi / 4.0) / steps / 3.0;
  for (int phi_node = 0; phi_node < kPhiNodes; ++phi_node) {
    const NodeEnergy& e = report.nodes[SlotOf(0, phi_node)];
    EXPECT_NEAR(e.hemispherical, kPi * A * std::log(1.0 + 1.0 / B), 1e-4);
    EXPECT_NEAR(e.in_grid, in_grid, 1e-3 * in_grid);
  }
  // Shift-invariant in direction cosines: the oblique nodes keep nearly the same energy.
  for (const NodeEnergy& e : report.nodes)
    EXPECT_NEAR(e.hemispherical, report.nodes[0].hemispherical, 0.05);
}

// The Gaussian lobe: at normal incidence its transmittance is `total` by construction; at every
// node the report's quadrature agrees with a plain midpoint rule in (theta_s, phi_s) about the
// normal, an independent integral.
TEST(EnergyReport, GaussianHemisphericalAgreesWithIndependentIntegral) {
  GaussianSource source(6.0, 0.9);
  const EnergyReport report = MakeEnergyReport(source, FitTableSet(source));
  EXPECT_NEAR(report.nodes[0].hemispherical, 0.9, 1e-4);
  for (const int slot : {0, 10, 24, 34}) {
    const NodeEnergy& e = report.nodes[slot];
    const Direction k = DirectionFromAngles(e.theta, e.phi);
    const int nt = 1800, np = 720;
    double sum = 0.0;
    for (int i = 0; i < nt; ++i) {
      const double t = (i + 0.5) * (90.0 / nt);
      for (int j = 0; j < np; ++j) {
        const Direction s = DirectionFromAngles(t, (j + 0.5) * (360.0 / np));
        sum += source.Bsdf(-1, k, s) * s.n * std::sin(t / kDegreesPerRadian);
      }
    }
    const double independent = sum * (kPi / 2.0 / nt) * (2.0 * kPi / np);
    EXPECT_NEAR(e.hemispherical, independent, 1e-3) << e.grid_index;
    // A 6 degree lobe lies in the grid; the lattice's integral is good to a few parts in 10^6.
    EXPECT_LE(e.in_grid, e.hemispherical * (1.0 + 1e-5));
    EXPECT_GT(e.in_grid, 0.99 * e.hemispherical);
  }
}

// Values the source gives as not a number or negative are set to 0, counted and reported.
class PatchySource : public ScatterSource {
 public:
  std::string Name() const override { return "patchy"; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  double Bsdf(int, const Direction&, const Direction& s) const override {
    if (s.l > 0.3) return std::nan("");
    if (s.m > 0.3) return -1.0;
    return 0.2;
  }

 private:
  std::vector<SourceIncidence> none_;
};

TEST(EnergyReport, NegativeAndMissingValuesAreCountedAndWarned) {
  PatchySource source;
  const FittedSet tables = FitTableSet(source);
  for (int slot = 0; slot < kTableCount; ++slot) {
    EXPECT_GT(tables.nodes[slot].counts.missing, 0);
    EXPECT_GT(tables.nodes[slot].counts.negative, 0);
  }
  const EnergyReport report = MakeEnergyReport(source, tables);
  const std::string text = FormatEnergyReport(report);
  EXPECT_NE(text.find("negative values set to 0"), std::string::npos);
  EXPECT_NE(text.find("missing values (holes) filled with 0"), std::string::npos);
}

}  // namespace
}  // namespace tabscatter::authoring
