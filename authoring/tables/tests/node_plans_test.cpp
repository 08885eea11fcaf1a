// A source seen from the nodes: the density conversion, the interpolation in the moving frame,
// Klems files resampled (their energies against their own sums), and analytic sources fitted to
// tables and traced through the shared library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/tests/source_fixtures.h"
#include "authoring/tables/node_plans.h"
#include "authoring/tables/set_fitting.h"
#include "authoring/tables/table_writer.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/geometry.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::authoring {
namespace {

using tabscatter::testing::DataBlock;
using tabscatter::testing::FreshLibrary;
using tabscatter::testing::TempDir;

int SlotOf(int theta_node, int phi_node) { return kPhiNodes * theta_node + phi_node; }

Direction Cross(const Direction& x, const Direction& y) {
  return {x.m * y.n - x.n * y.m, x.n * y.l - x.l * y.n, x.l * y.m - x.m * y.l};
}
double Norm(const Direction& d) { return std::sqrt(d.l * d.l + d.m * d.m + d.n * d.n); }

// The 35 tables fitted to a source, written and loaded into a fresh copy of the library; traces
// rays at one incidence as a host does.
class TracedSet {
 public:
  explicit TracedSet(const FittedSet& tables) : set_(TableSetOf(tables)) {
    tabscatter::testing::WriteSet(dir_.str(), *set_);
  }
  const ScatterTableSet& set() const { return *set_; }

  std::vector<Direction> Trace(double theta, double phi, int rays, int first_seed) const {
    std::vector<Direction> out;
    out.reserve(rays);
    for (int i = 0; i < rays; ++i) {
      DataBlock block;
      block.SetDirectory(dir_.str());
      block.SetDirectionAngles(theta, phi);
      block.SetNormal(0.0, 0.0, 1.0);
      block.SetSeed(first_seed + i);
      block.SetTransmission(1.0);
      if (library_.Scatter(block.data()) != 0) continue;
      const auto d = block.Direction();
      out.push_back({d[0], d[1], d[2]});
    }
    return out;
  }

 private:
  TempDir dir_;
  std::unique_ptr<ScatterTableSet> set_;
  FreshLibrary library_;
};

// ---- The density conversion -------------------------------------------------------------------

// p = BSDF cos(theta_s) / L rests on d omega = da db / L for the library's own frame. The solid
// angle of a small offset patch, from the cross product of the frame's partial derivatives, must
// be 1/L times its area, at any incidence and offset; and a source whose BSDF cos(theta_s) is 1
// must give 1/L on the grid.
TEST(DensityConversion, SolidAnglePerOffsetAreaIsOneOverL) {
  const double h = 1e-6;
  for (const double theta : {0.0, 7.0, 20.0}) {
    for (const double phi : {0.0, 40.0, 200.0}) {
      const ScatterFrame frame = FrameAbout(DirectionFromAngles(theta, phi));
      for (const auto& [a, b] : {std::pair{0.0, 0.0}, {0.3, -0.2}, {-0.5, 0.5}, {0.45, 0.1}}) {
        auto at = [&](double x, double y) {
          return OffsetToDirection(frame, x, y, std::sqrt(1.0 - x * x - y * y));
        };
        const Direction pa = at(a + h, b), ma = at(a - h, b), pb = at(a, b + h), mb = at(a, b - h);
        const Direction da{(pa.l - ma.l) / (2 * h), (pa.m - ma.m) / (2 * h),
                           (pa.n - ma.n) / (2 * h)};
        const Direction db{(pb.l - mb.l) / (2 * h), (pb.m - mb.m) / (2 * h),
                           (pb.n - mb.n) / (2 * h)};
        const double L = std::sqrt(1.0 - a * a - b * b);
        EXPECT_NEAR(Norm(Cross(da, db)), 1.0 / L, 1e-6)
            << theta << " " << phi << " " << a << " " << b;
      }
    }
  }
}

// BSDF = 1 / cos(theta_s): the density is 1/L at each grid point, so the cos factor and the
// Jacobian are both in the resampled values.
class UnitProjectedSource : public ScatterSource {
 public:
  std::string Name() const override { return "unit projected"; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  double Bsdf(int, const Direction&, const Direction& s) const override { return 1.0 / s.n; }

 private:
  std::vector<SourceIncidence> none_;
};

TEST(DensityConversion, NodeDensityIsBsdfTimesCosineOverL) {
  UnitProjectedSource source;
  const NodePlan model;  // no terms: the model at the node's incidence
  const auto density = PlannedDensity(source, model, DirectionFromAngles(15.0, 30.0));
  for (const auto& [a, b] : {std::pair{-0.5, 0.5}, {0.0, 0.0}, {0.3, -0.45}, {0.5, 0.5}}) {
    EXPECT_NEAR(density(a, b), 1.0 / std::sqrt(1.0 - a * a - b * b), 1e-12);
  }
}

// ---- Data the tables cannot use ----------------------------------------------------------------

// A source that scatters nothing at all (BSDF 0), or nothing but at the incidences it lists.
class DarkSource : public ScatterSource {
 public:
  explicit DarkSource(std::vector<SourceIncidence> measured) : measured_(std::move(measured)) {}
  std::string Name() const override { return "dark.csv"; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return measured_; }
  double Bsdf(int, const Direction&, const Direction&) const override { return 0.0; }

 private:
  std::vector<SourceIncidence> measured_;
};

// Data the tables cannot be made from fail as the data's fault, a SourceError naming the source and
// what is wrong: an incidence outside the hemisphere or without an azimuth, and a node at which
// nothing reaches the grid (its first node, fitted on one thread).
TEST(SourceFaults, AreSourceErrorsNamingTheSource) {
  struct Case {
    const char* what;
    std::vector<SourceIncidence> measured;
    std::string message;
  } cases[] = {
      {"a polar angle beyond 90 degrees",
       {{0.0, 0.0}, {95.0, 0.0}},
       "dark.csv: measured incidence 1 has no usable polar angle or azimuth"},
      {"an azimuth that is not a number",
       {{10.0, std::nan("")}},
       "dark.csv: measured incidence 0 has no usable polar angle or azimuth"},
      {"nothing within the grid",
       {},
       "dark.csv: scatters nothing within the tables' reach (offsets within 0.5 of the "
       "straight-through ray) at node 101, theta 0, phi 0"},
      {"measured incidences that hold nothing, named",
       {{0.0, 0.0}},
       "dark.csv: scatters nothing within the tables' reach (offsets within 0.5 of the "
       "straight-through ray) at node 101, theta 0, phi 0: its measured incidences (theta 0 phi "
       "0) hold no transmission there; the tables need data at every incidence up to 20 degrees"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DarkSource source(c.measured);
    SetFittingOptions options;
    options.threads = 1;
    try {
      (void)FitTableSet(source, options);
      ADD_FAILURE() << "no SourceError";
    } catch (const SourceError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.Source(), "dark.csv");
    }
  }
}

// ---- Interpolation between measured incidences ------------------------------------------------

// Two narrow Gaussian lobes measured at theta_i = 10 and 20 degrees (azimuth 0), each about its
// own straight-through ray.
class TwoLobes : public ScatterSource {
 public:
  std::string Name() const override { return "two lobes"; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return measured_; }
  double Bsdf(int incidence, const Direction& k, const Direction& s) const override {
    EXPECT_TRUE(incidence == 0 || incidence == 1);
    const Direction own = DirectionFromAngles(measured_[incidence].theta, measured_[incidence].phi);
    EXPECT_NEAR(own.l, k.l, 1e-12);
    const double gamma = std::acos(std::min(1.0, k.l * s.l + k.m * s.m + k.n * s.n));
    return std::exp(-gamma * gamma / (2.0 * 0.04 * 0.04));
  }

 private:
  std::vector<SourceIncidence> measured_{{10.0, 0.0}, {20.0, 0.0}};
};

TEST(Resampling, BlendsMeasuredLobesInTheMovingFrame) {
  TwoLobes source;
  const auto plans = PlanNodes(source);
  struct Case {
    int slot;
    NodeOrigin origin;
  };
  for (const Case c :
       {Case{SlotOf(0, 0), NodeOrigin::kExtrapolated}, Case{SlotOf(2, 0), NodeOrigin::kMeasured},
        Case{SlotOf(3, 0), NodeOrigin::kInterpolated}, Case{SlotOf(4, 0), NodeOrigin::kMeasured},
        Case{SlotOf(3, 2), NodeOrigin::kExtrapolated}}) {
    EXPECT_EQ(plans[c.slot].origin, c.origin) << plans[c.slot].grid_index;
  }
  ASSERT_EQ(plans[SlotOf(3, 0)].terms.size(), 2u);
  EXPECT_DOUBLE_EQ(plans[SlotOf(3, 0)].terms[0].weight, 0.5);
  EXPECT_DOUBLE_EQ(plans[SlotOf(3, 0)].terms[1].weight, 0.5);

  // Node 401 (15 degrees): one peak, at the straight-through ray (b = 0), along the plane of
  // incidence (b along u, close to x), not two peaks 5 degrees either side.
  const auto node = PlannedDensity(source, plans[SlotOf(3, 0)], DirectionFromAngles(15.0, 0.0));
  std::vector<double> centre_line;
  for (int c = 0; c <= 1000; ++c) centre_line.push_back(node(0.0, 0.5 - c / 1000.0));
  int peaks = 0;
  int peak = -1;
  for (int c = 1; c + 1 < static_cast<int>(centre_line.size()); ++c) {
    if (centre_line[c] > centre_line[c - 1] && centre_line[c] >= centre_line[c + 1] &&
        centre_line[c] > 1e-3) {
      ++peaks;
      peak = c;
    }
  }
  EXPECT_EQ(peaks, 1);
  EXPECT_NEAR(peak, 500, 2);

  // Traced through the library at 15 degrees, the rays leave at 15 degrees: the median polar
  // angle of the scattered rays lies within a fraction of the lobe's width of it.
  TracedSet traced(FitTableSet(source));
  std::vector<Direction> rays = traced.Trace(15.0, 0.0, 20000, 1);
  ASSERT_EQ(rays.size(), 20000u);
  std::vector<double> polar;
  for (const Direction& d : rays) polar.push_back(std::acos(d.n) * kDegreesPerRadian);
  std::nth_element(polar.begin(), polar.begin() + polar.size() / 2, polar.end());
  EXPECT_NEAR(polar[polar.size() / 2], 15.0, 0.3);
}

// An isotropic source measured at one azimuth serves every azimuth, its pattern turned with the
// node: the node at azimuth 45 degrees is the measured pattern turned by 45 degrees.
class OneIsotropicIncidence : public ScatterSource {
 public:
  std::string Name() const override { return "isotropic"; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return measured_; }
  bool Isotropic() const override { return true; }
  double Bsdf(int, const Direction&, const Direction& s) const override {
    return model_.Bsdf(-1, k_, s);
  }

 private:
  std::vector<SourceIncidence> measured_{{10.0, 0.0}};
  Direction k_ = DirectionFromAngles(10.0, 0.0);
  SkewedLobeSource model_{0.03, 0.06, 0.2, 1.0};
};

TEST(Resampling, IsotropicSourceTurnsWithTheNodeAzimuth) {
  OneIsotropicIncidence source;
  const auto plans = PlanNodes(source);
  const NodePlan& plan = plans[SlotOf(2, 3)];  // 10 degrees, 45 degrees
  EXPECT_EQ(plan.origin, NodeOrigin::kMeasured);
  ASSERT_EQ(plan.terms.size(), 1u);
  EXPECT_DOUBLE_EQ(plan.terms[0].turn, 45.0);
  // The measured lobe, pushed outward from the straight-through ray, is pushed outward at 45
  // degrees too: its mass-weighted mean direction lies at the measured one's polar angle, turned.
  for (const int slot : {SlotOf(2, 0), SlotOf(2, 3), SlotOf(2, 6)}) {
    const Direction k = DirectionFromAngles(10.0, plans[slot].phi);
    const auto p = PlannedDensity(source, plans[slot], k);
    const ScatterFrame frame = FrameAbout(k);
    double mass = 0.0, l = 0.0, m = 0.0;
    for (int r = 0; r < GridSize; ++r) {
      for (int c = 0; c < GridSize; ++c) {
        const Offset o = OffsetFromCoordinates(r, c, MirrorSigns{});
        const Direction d =
            OffsetToDirection(frame, o.a, o.b, std::sqrt(1 - o.a * o.a - o.b * o.b));
        const double w = p(o.a, o.b);
        mass += w;
        l += w * d.l;
        m += w * d.m;
      }
    }
    EXPECT_NEAR(std::atan2(m, l) * kDegreesPerRadian, plans[slot].phi, 0.1)
        << plans[slot].grid_index;
    EXPECT_NEAR(std::hypot(l, m) / mass, 1.2 * std::sin(10.0 / kDegreesPerRadian), 2e-3);
  }
}

// Data measured in the third azimuth quadrant only serve the first-quadrant nodes mirrored, as the
// library mirrors a ray: a lobe with the library's mirror symmetry, measured at phi_i = 180, 225
// and 270, gives at the nodes of azimuth 0, 45 and 90 exactly the patterns the lobe has there.
class ThirdQuadrantLobe : public ScatterSource {
 public:
  std::string Name() const override { return "third quadrant"; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return measured_; }
  double Bsdf(int incidence, const Direction&, const Direction& s) const override {
    const SourceIncidence& m = measured_[incidence];
    return lobe_.Bsdf(-1, DirectionFromAngles(m.theta, m.phi), s);
  }
  SkewedLobeSource lobe_{0.03, 0.07, 0.2, 1.0};

 private:
  std::vector<SourceIncidence> measured_{{0.0, 0.0},    {10.0, 180.0}, {10.0, 225.0}, {10.0, 270.0},
                                         {20.0, 180.0}, {20.0, 225.0}, {20.0, 270.0}};
};

TEST(Resampling, IncidencesInAnotherQuadrantServeMirrored) {
  ThirdQuadrantLobe measured;
  const auto plans = PlanNodes(measured);
  const auto model_plans = PlanNodes(measured.lobe_);
  for (const int theta_node : {2, 4}) {
    for (const int phi_node : {0, 3, 6}) {
      const int slot = SlotOf(theta_node, phi_node);
      EXPECT_EQ(plans[slot].origin, NodeOrigin::kMeasured);
      const Direction k = DirectionFromAngles(5.0 * theta_node, 15.0 * phi_node);
      const auto p = PlannedDensity(measured, plans[slot], k);
      const auto q = PlannedDensity(measured.lobe_, model_plans[slot], k);
      double largest = 0.0, peak = 0.0;
      for (int r = 0; r < GridSize; ++r) {
        for (int c = 0; c < GridSize; ++c) {
          const Offset o = OffsetFromCoordinates(r, c, MirrorSigns{});
          largest = std::max(largest, std::fabs(p(o.a, o.b) - q(o.a, o.b)));
          peak = std::max(peak, q(o.a, o.b));
        }
      }
      EXPECT_LT(largest, 1e-9 * peak) << GridIndexOfSlot(slot);
    }
  }
  // Between the measured azimuths the node is interpolated, and close to the lobe there.
  EXPECT_EQ(plans[SlotOf(2, 1)].origin, NodeOrigin::kInterpolated);
}

// ---- Klems files written by the tests ---------------------------------------------------------

// A diffuse Klems file (tau / pi in every patch) is a Lambertian transmitter: the report's figures
// are the closed forms of LambertianMatchesClosedForms; the nodes on the file's incidence patches
// are measured, the others interpolated.
TEST(KlemsResampling, DiffuseFileMatchesTheLambertianClosedForms) {
  const double tau = 0.6;
  const auto source =
      KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(testing::DiffuseMatrix(tau))),
                         "diffuse.xml", "front", "");
  const EnergyReport report = MakeEnergyReport(*source, FitTableSet(*source));
  for (const NodeEnergy& e : report.nodes) {
    EXPECT_NEAR(e.hemispherical, tau, 1e-3) << e.grid_index;
    EXPECT_NEAR(e.in_grid, tau * std::cos(e.theta / kDegreesPerRadian) / kPi, 1e-3) << e.grid_index;
    const bool on_patch =
        e.theta == 0.0 || ((e.theta == 10.0 || e.theta == 20.0) && std::fmod(e.phi, 45.0) == 0.0);
    EXPECT_EQ(e.origin, on_patch ? "measured" : "interpolated") << e.grid_index;
  }
}

// The energies of a patchy file hold to its own sums. A fabric-like matrix (a bright straight-
// through patch, steps of 10x and more to its neighbours, a ring of glare, a faint floor, every
// value different): at the nodes on its incidence patches, `hemispherical` is the file's sum of
// BSDF x projected solid angle over the outgoing patches, and `in_grid` the same sum over the parts
// of the patches within the tables' reach (offsets within 0.5 of the straight-through ray), taken
// here by a quadrature in the scattered polar angle and azimuth, independent of the lattice; each
// for the incidence patches the node blends (those that fold onto its azimuth, averaged). Both to
// 0.1%. The report once integrated a clear pane's patches across their edges and called 6% of its
// light outside the grid where 0.15% is.
TEST(KlemsResampling, EnergiesHoldToTheFilesOwnSums) {
  const KlemsBasis& basis = KlemsBasis::Full();
  const int n = basis.PatchCount();
  std::vector<double> matrix(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    const SourceIncidence ci = basis.PatchCentre(i);
    const Direction ki = DirectionFromAngles(ci.theta, ci.phi);
    for (int o = 0; o < n; ++o) {
      const SourceIncidence co = basis.PatchCentre(o);
      const Direction ko = DirectionFromAngles(co.theta, co.phi);
      const double gamma =
          std::acos(std::clamp(ki.l * ko.l + ki.m * ko.m + ki.n * ko.n, -1.0, 1.0)) *
          kDegreesPerRadian;
      const double value = o == i ? 2.0 : gamma < 12.5 ? 0.15 : gamma < 22.5 ? 0.02 : 0.002;
      matrix[static_cast<std::size_t>(i) * n + o] = value * (1.0 + 0.01 * ((i * 7 + o * 13) % 11));
    }
  }
  const auto source = KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(matrix)),
                                         "fabric.xml", "front", "");
  const EnergyReport report = MakeEnergyReport(*source, FitTableSet(*source));
  const auto plans = PlanNodes(*source);
  for (const int grid_index : {101, 301, 304, 507}) {
    const NodeEnergy& e = report.nodes[TableSlot(grid_index)];
    ASSERT_EQ(e.origin, "measured") << grid_index;
    double file_sum = 0.0, in_grid = 0.0;
    for (const BlendTerm& term : plans[TableSlot(grid_index)].terms) {
      for (int o = 0; o < n; ++o)
        file_sum += term.weight * source->Value(term.incidence, o) * basis.ProjectedSolidAngle(o);
      // The in-grid sum: cos(theta_s) d omega over the directions whose offsets about the patch's
      // own straight-through ray lie in the square.
      const SourceIncidence c =
          source->MeasuredIncidences()[static_cast<std::size_t>(term.incidence)];
      const Direction k = DirectionFromAngles(c.theta, c.phi);
      const ScatterFrame frame = FrameAbout(k);
      const int nt = 1800, np = 3600;
      double sum = 0.0;
      for (int a = 0; a < nt; ++a) {
        const double t = (a + 0.5) * 90.0 / nt;
        for (int b = 0; b < np; ++b) {
          const Direction d = DirectionFromAngles(t, (b + 0.5) * 360.0 / np);
          const Offset o = DirectionToOffset(frame, d);
          if (std::fabs(o.a) > 0.5 || std::fabs(o.b) > 0.5 ||
              d.l * k.l + d.m * k.m + d.n * k.n <= 0.0)
            continue;
          sum += source->Value(term.incidence, source->PatchOfDirection(d)) * d.n *
                 std::sin(t / kDegreesPerRadian);
        }
      }
      in_grid += term.weight * sum * (90.0 / nt / kDegreesPerRadian) * (2.0 * kPi / np);
    }
    EXPECT_NEAR(e.hemispherical, file_sum, 1e-12 * file_sum) << grid_index;
    EXPECT_NEAR(e.in_grid, in_grid, 1e-3 * in_grid) << grid_index;
  }
}

// A clear pane's matrix is diagonal: each incidence keeps its light in its own patch. Resampled in
// the moving frame and traced through the library, rays at every node continue straight through,
// within the size of a patch (the Klems patches near the normal reach under 10 degrees from their
// centres).
TEST(KlemsResampling, ClearPaneSendsRaysStraightThroughAtEveryNode) {
  const auto source =
      KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(testing::ClearPaneMatrix())),
                         "clear.xml", "front", "");
  const FittedSet tables = FitTableSet(*source);
  TracedSet traced(tables);
  for (int slot = 0; slot < kTableCount; ++slot) {
    const NodePlan& plan = tables.nodes[slot].plan;
    const Direction k = DirectionFromAngles(plan.theta, plan.phi);
    std::vector<double> angles;
    for (const Direction& d : traced.Trace(plan.theta, plan.phi, 2000, 77)) {
      angles.push_back(std::acos(std::min(1.0, d.l * k.l + d.m * k.m + d.n * k.n)) *
                       kDegreesPerRadian);
    }
    ASSERT_EQ(angles.size(), 2000u);
    std::sort(angles.begin(), angles.end());
    EXPECT_LT(angles[1000], 6.0) << plan.grid_index;
    EXPECT_LT(angles.back(), 10.0) << plan.grid_index;
  }
}

// ---- Analytic sources through the library -----------------------------------------------------

// The probability that a ray lands within angle `gamma` (degrees) of the straight-through ray at
// node incidence k, of the source's in-grid part: a quadrature in angle space about k (not in
// offsets), keeping the directions whose offsets lie within the square.
double InGridFractionWithin(const ScatterSource& source, const Direction& k, double gamma_degrees,
                            double& in_grid) {
  const ScatterFrame frame = FrameAbout(k);
  const int ng = 1500, np = 360;
  const double g_max = 50.0 / kDegreesPerRadian;  // the square reaches 45 degrees at its corners
  double inside = 0.0, all = 0.0;
  for (int i = 0; i < ng; ++i) {
    const double g = (i + 0.5) * g_max / ng;
    for (int j = 0; j < np; ++j) {
      const double psi = (j + 0.5) * 2.0 * kPi / np;
      const Direction d = OffsetToDirection(frame, std::sin(g) * std::sin(psi),
                                            std::sin(g) * std::cos(psi), std::cos(g));
      const Offset o = DirectionToOffset(frame, d);
      if (std::fabs(o.a) > 0.5 || std::fabs(o.b) > 0.5 || d.n <= 0.0) continue;
      const double w = source.Bsdf(-1, k, d) * d.n * std::sin(g);
      all += w;
      if (g * kDegreesPerRadian < gamma_degrees) inside += w;
    }
  }
  in_grid = all * (g_max / ng) * (2.0 * kPi / np);
  return inside / all;
}

// Lambertian, Gaussian and ABg sources go source -> tables -> library at a node's incidence, and
// the fraction of rays within rings about the straight-through ray agrees with the source's
// in-grid distribution: within 5 standard deviations of a binomial count, plus 0.3 % for the
// tables' piecewise-linear quantiles.
TEST(AnalyticSources, TracedRaysFollowTheSourceInAngleSpace) {
  struct Case {
    std::shared_ptr<ScatterSource> source;
    std::vector<double> rings;  // degrees
  };
  const std::vector<Case> cases = {
      {std::make_shared<LambertianSource>(0.7), {10.0, 20.0, 30.0, 40.0}},
      {std::make_shared<GaussianSource>(6.0, 0.9), {3.0, 6.0, 9.0, 12.0}},
      {std::make_shared<AbgSource>(0.02, 0.003, 2.0), {2.0, 5.0, 10.0, 20.0}},
  };
  const int rays = 100000;
  for (const Case& c : cases) {
    const FittedSet tables = FitTableSet(*c.source);
    TracedSet traced(tables);
    for (const auto& [theta_node, phi_node] : {std::pair{0, 0}, {2, 2}, {4, 6}}) {
      const double theta = 5.0 * theta_node, phi = 15.0 * phi_node;
      const Direction k = DirectionFromAngles(theta, phi);
      const std::vector<Direction> out = traced.Trace(theta, phi, rays, 1000);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(rays));
      for (const double ring : c.rings) {
        double in_grid = 0.0;
        const double expected = InGridFractionWithin(*c.source, k, ring, in_grid);
        int count = 0;
        for (const Direction& d : out) {
          const double cos_gamma = std::min(1.0, d.l * k.l + d.m * k.m + d.n * k.n);
          if (std::acos(cos_gamma) * kDegreesPerRadian < ring) ++count;
        }
        const double sigma = std::sqrt(expected * (1.0 - expected) / rays);
        EXPECT_NEAR(static_cast<double>(count) / rays, expected, 5.0 * sigma + 0.003)
            << c.source->Name() << " at " << theta << "/" << phi << " within " << ring << " deg";
        // The report's in-grid part agrees with this angle-space integral.
        EXPECT_NEAR(tables.nodes[SlotOf(theta_node, phi_node)].table.table_scalar, in_grid,
                    2e-3 * in_grid)
            << c.source->Name();
      }
    }
  }
}

// A lobe wider along x than along y and pushed outward, traced at incidences in three quadrants:
// the rays' median direction cosines and their spreads come out where the source puts them. A
// wrong azimuth origin or sense, or a wrong mirroring, would swap the spreads or push the lobe
// inward or to the wrong side.
TEST(AnalyticSources, AsymmetricLobeComesOutWhereTheSourceSaysInEveryQuadrant) {
  const double sx = 0.04, sy = 0.1, shift = 0.15;
  SkewedLobeSource source(sx, sy, shift, 1.0);
  TracedSet traced(FitTableSet(source));
  struct Case {
    double theta, phi;
  };
  const int rays = 100000;
  for (const Case c : {Case{12.0, 200.0}, Case{7.0, 110.0}, Case{17.0, 330.0}, Case{12.0, 20.0}}) {
    const Direction k = DirectionFromAngles(c.theta, c.phi);
    std::vector<Direction> out = traced.Trace(c.theta, c.phi, rays, 5000);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(rays));
    std::vector<double> l, m;
    for (const Direction& d : out) {
      l.push_back(d.l);
      m.push_back(d.m);
    }
    auto quantile = [](std::vector<double>& v, double q) {
      auto it = v.begin() + static_cast<long>(q * (v.size() - 1));
      std::nth_element(v.begin(), it, v.end());
      return *it;
    };
    // The source is Gaussian in (l, m) about (1 + shift) beta0; the interquartile range of a
    // Gaussian is 1.349 sigma. Median error: 1.25 sigma / sqrt(rays) = 4e-4 at most.
    const std::string where = std::to_string(c.theta) + "/" + std::to_string(c.phi);
    EXPECT_NEAR(quantile(l, 0.5), (1.0 + shift) * k.l, 3e-3) << where;
    EXPECT_NEAR(quantile(m, 0.5), (1.0 + shift) * k.m, 3e-3) << where;
    EXPECT_NEAR((quantile(l, 0.75) - quantile(l, 0.25)) / 1.349, sx, 0.08 * sx) << where;
    EXPECT_NEAR((quantile(m, 0.75) - quantile(m, 0.25)) / 1.349, sy, 0.08 * sy) << where;
  }
}

}  // namespace
}  // namespace tabscatter::authoring
