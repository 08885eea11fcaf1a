#include "authoring/sources/inplane_scan_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/tests/source_fixtures.h"

namespace tabscatter::authoring {
namespace {

using testing::AbgInPlane;
using testing::ScanCsv;
using testing::ScanRecipe;

// The unit direction of travel whose projection onto the surface lies at distance rho from
// beta0 = (sin theta_i, 0), at azimuth psi (degrees) about it, psi = 0 toward +x.
Direction AtDistance(double theta_i, double rho, double psi) {
  const double t = psi / kDegreesPerRadian;
  const double l = std::sin(theta_i / kDegreesPerRadian) + rho * std::cos(t), m = rho * std::sin(t);
  return {l, m, std::sqrt(1.0 - l * l - m * m)};
}

// theta_s is signed in the plane of incidence, both angles directions of travel: the point at
// theta_s = theta_i is the straight-through ray k itself, positive theta_s lie toward +x
// (phi_s = 0), negative toward -x (phi_s = 180). Every point is its own value there.
TEST(InplaneScanSource, AnglesAreSignedDirectionsOfTravelInThePlaneOfIncidence) {
  const std::string text =
      "theta_i,theta_s,bsdf\n20,-60,0.5\n20,-10,2\n20,15,7\n20,20,40\n20,25,9\n20,70,1.5\n";
  const auto scan = InplaneScanSource::Parse(text, "scan.csv");
  ASSERT_EQ(scan->MeasuredIncidences().size(), 1u);
  EXPECT_EQ(scan->MeasuredIncidences()[0].theta, 20.0);
  EXPECT_EQ(scan->MeasuredIncidences()[0].phi, 0.0);
  const Direction k = DirectionFromAngles(20, 0);
  EXPECT_DOUBLE_EQ(scan->Bsdf(0, k, k), 40.0);
  struct Point {
    double theta_s, phi_s, bsdf;
  };
  for (const Point& p : {Point{60, 180, 0.5}, Point{10, 180, 2}, Point{15, 0, 7}, Point{25, 0, 9},
                         Point{70, 0, 1.5}}) {
    EXPECT_NEAR(scan->Bsdf(0, k, DirectionFromAngles(p.theta_s, p.phi_s)), p.bsdf, 1e-12 * p.bsdf)
        << p.theta_s;
  }
  // The measured values, as the fit takes them, lie in the plane on their own side.
  const std::vector<MeasuredValue> values = scan->MeasuredValues();
  ASSERT_EQ(values.size(), 6u);
  EXPECT_NEAR(values[0].scattered.l, -std::sin(60 / kDegreesPerRadian), 1e-15);
  EXPECT_NEAR(values[5].scattered.l, std::sin(70 / kDegreesPerRadian), 1e-15);
  EXPECT_EQ(values[0].scattered.m, 0.0);
  EXPECT_EQ(values[3].bsdf, 40.0);
}

// A BRDF scan (reflection) is read in the same frame: the specular ray at theta_s = theta_i, the
// same values as a BTDF, said to be reflection. A scan whose peak lies at theta_s = -theta_i, where
// an instrument that measures theta_s on the other side of the normal puts the specular ray, is
// warned of with what to do; a correct one, or one whose incidences all lie below 5 degrees, is
// not.
TEST(InplaneScanSource, AScanPeakingAtMinusThetaIIsWarnedOf) {
  ScanRecipe recipe;
  recipe.theta_i = {0.0, 10.0, 20.0};
  const auto abg = AbgInPlane(0.01, 1e-4, 2.0);
  const std::string correct = ScanCsv(recipe, abg);
  recipe.flip_sign = true;
  const std::string flipped = ScanCsv(recipe, abg);
  for (const bool reflection : {false, true}) {
    const auto good = InplaneScanSource::Parse(correct, "good.csv", reflection);
    EXPECT_EQ(good->Reflection(), reflection);
    EXPECT_TRUE(good->Warnings().empty()) << good->Warnings().front();
    const auto bad = InplaneScanSource::Parse(flipped, "bad.csv", reflection);
    ASSERT_EQ(bad->Warnings().size(), 1u);
    const std::string warning = bad->Warnings().front();
    EXPECT_EQ(warning.rfind("bad.csv: the data peak at theta_s = -theta_i (theta_i 10: BSDF ", 0),
              0u)
        << warning;
    EXPECT_NE(
        warning.find("at 2 of 2 incidences from 5 degrees, where " +
                     std::string(reflection ? "the specular ray" : "the straight-through ray")),
        std::string::npos)
        << warning;
    EXPECT_NE(warning.find("turn the sign of every theta_s"), std::string::npos) << warning;
  }
  ScanRecipe normal;
  normal.flip_sign = true;
  EXPECT_TRUE(InplaneScanSource::Parse(ScanCsv(normal, abg), "n.csv")->Warnings().empty());
}

// A scan written as dsf (BSDF x cos theta_s), or descending, or with a byte order mark, CRLF,
// comments and blanks, is the same BSDF.
TEST(InplaneScanSource, DsfDescendingAndDecoratedFilesGiveTheSameBsdf) {
  const auto reference = InplaneScanSource::Parse(
      "theta_i,theta_s,bsdf\n10,-30,1\n10,0,2\n10,10,8\n10,45,0.5\n", "a.csv");
  std::string dsf = "theta_i,theta_s,dsf\n";
  for (const auto& [t, v] :
       std::vector<std::pair<double, double>>{{-30, 1}, {0, 2}, {10, 8}, {45, 0.5}}) {
    dsf += "10," + FormatNumber(t) + "," + FormatNumber(v * std::cos(t / kDegreesPerRadian)) + "\n";
  }
  const std::vector<std::string> same = {
      dsf,
      "theta_i,theta_s,bsdf\n10,45,0.5\n10,10,8\n10,0,2\n10,-30,1\n",
      "\xEF\xBB\xBFtheta_i, theta_s ,bsdf\r\n# comment\r\n\r\n 10 ,-30,1\r\n10,0, "
      "2\r\n\t10,10,8\r\n10,45,0.5",
  };
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> rho(0.0, 0.9), psi(0.0, 360.0);
  for (const std::string& text : same) {
    const auto scan = InplaneScanSource::Parse(text, "b.csv");
    for (int i = 0; i < 200; ++i) {
      const Direction d = AtDistance(10, rho(random), psi(random));
      if (!(d.n > 0.0)) continue;
      EXPECT_NEAR(scan->Bsdf(0, {}, d), reference->Bsdf(0, {}, d), 1e-12) << text;
    }
  }
}

// Each side is interpolated linearly in log BSDF against log rho: a power law on both sides is
// reproduced exactly between the points, whatever their spacing; the two sides, here different
// power laws, are blended by cos^2(psi / 2) about the straight-through ray.
TEST(InplaneScanSource, SidesArePowerLawsBetweenPointsBlendedByAzimuth) {
  const auto forward = [](double rho) { return 0.02 * std::pow(rho, -1.5); };
  const auto backward = [](double rho) { return 0.005 * std::pow(rho, -2.0); };
  const double theta_i = 10.0, beta0 = std::sin(theta_i / kDegreesPerRadian);
  std::string text = "theta_i,theta_s,bsdf\n";
  for (const double theta_s :
       {-85.0, -60.0, -33.0, -20.0, -7.0, 2.0, 8.0, 9.0, 11.0, 14.0, 30.0, 55.0, 85.0}) {
    const double offset = std::sin(theta_s / kDegreesPerRadian) - beta0;
    text += "10," + FormatNumber(theta_s) + "," +
            FormatNumber(offset > 0.0 ? forward(offset) : backward(-offset)) + "\n";
  }
  const auto scan = InplaneScanSource::Parse(text, "power.csv");
  // Beyond the innermost points (theta_s 9 and 11, rho 0.0172) and within the reach of both.
  for (const double rho : {0.0173, 0.03, 0.1, 0.2, 0.3, 0.6}) {
    for (const double psi : {0.0, 30.0, 60.0, 90.0, 120.0, 180.0, 270.0}) {
      const double w = std::pow(std::cos(0.5 * psi / kDegreesPerRadian), 2.0);
      const double expected = w * forward(rho) + (1.0 - w) * backward(rho);
      EXPECT_NEAR(scan->Bsdf(0, {}, AtDistance(theta_i, rho, psi)), expected, 1e-9 * expected)
          << "rho " << rho << " psi " << psi;
    }
  }
}

// Inside the innermost points (the core) the profile starts from the value on the straight-through
// ray, shared by both sides: the scan's own point there, else the value interpolated across the
// gap; log BSDF is linear in rho out to the first point. Beyond its last point a side continues
// with the other side's shape, scaled to meet its own last value; beyond both, 0.
TEST(InplaneScanSource, CoreAndReachAreDefinedAndContinuous) {
  const auto with_centre = InplaneScanSource::Parse(
      "theta_i,theta_s,bsdf\n0,-40,1\n0,-2,50\n0,0,100\n0,2,30\n0,20,3\n", "c.csv");
  const double rho1 = std::sin(2.0 / kDegreesPerRadian);
  for (const double psi : {0.0, 45.0, 180.0}) {
    EXPECT_DOUBLE_EQ(with_centre->Bsdf(0, {}, AtDistance(0, 0.0, psi)), 100.0);
    // Halfway to the first points: the geometric means of 100 and 30 (forward), 100 and 50.
    const double w = std::pow(std::cos(0.5 * psi / kDegreesPerRadian), 2.0);
    EXPECT_NEAR(with_centre->Bsdf(0, {}, AtDistance(0, 0.5 * rho1, psi)),
                w * std::sqrt(100.0 * 30.0) + (1.0 - w) * std::sqrt(100.0 * 50.0), 1e-9);
  }
  // Without a point on the straight-through ray: log-linear across the gap, at its place in
  // direction cosine (here a third of the way from the backward point at -1 to the forward at 2).
  const auto without =
      InplaneScanSource::Parse("theta_i,theta_s,bsdf\n0,-40,1\n0,-1,8\n0,2,64\n0,20,3\n", "d.csv");
  const double b1 = std::sin(1.0 / kDegreesPerRadian), f1 = std::sin(2.0 / kDegreesPerRadian);
  EXPECT_NEAR(without->Bsdf(0, {}, {0.0, 0.0, 1.0}), 8.0 * std::pow(8.0, b1 / (b1 + f1)), 1e-9);
  EXPECT_NEAR(without->Bsdf(0, {}, AtDistance(0, 1e-9, 90.0)),
              without->Bsdf(0, {}, AtDistance(0, 1e-9, 270.0)), 1e-6);

  // theta_i = 20, scanned -85..85: the forward side ends at the horizon (rho 1 - sin 20 at most
  // 0.654), the backward side reaches 1.338. Beyond 0.654 the forward side follows the backward
  // side's shape scaled by their ratio at the junction.
  std::string text = "theta_i,theta_s,bsdf\n";
  const double beta0 = std::sin(20.0 / kDegreesPerRadian);
  for (int t = -85; t <= 85; t += 5) {
    const double offset = std::sin(t / kDegreesPerRadian) - beta0;
    const double value =
        offset > 0.0 ? 3.0 / (0.01 + offset * offset) : 1.0 / (0.01 + offset * offset);
    text += "20," + std::to_string(t) + "," + FormatNumber(value) + "\n";
  }
  const auto oblique = InplaneScanSource::Parse(text, "e.csv");
  const ScanProfile& f = oblique->Forward(0);
  const ScanProfile& b = oblique->Backward(0);
  const double junction = std::sin(85.0 / kDegreesPerRadian) - beta0;
  EXPECT_NEAR(f.Reach(), b.Reach(), 1e-15);
  for (const double rho : {0.7, 0.9, 1.2}) {
    EXPECT_NEAR(f.Evaluate(rho) / b.Evaluate(rho), f.Evaluate(junction) / b.Evaluate(junction),
                1e-9)
        << rho;
  }
  EXPECT_GT(f.Evaluate(junction), 0.0);
  EXPECT_EQ(f.Evaluate(b.Reach() * (1.0 + 1e-12)), 0.0);
  // A scan out to +-30 degrees only is 0 beyond its reach, in every direction.
  const auto narrow =
      InplaneScanSource::Parse("theta_i,theta_s,bsdf\n0,-30,1\n0,0,5\n0,30,1\n", "f.csv");
  EXPECT_GT(narrow->Bsdf(0, {}, AtDistance(0, 0.49, 90.0)), 0.0);
  EXPECT_EQ(narrow->Bsdf(0, {}, AtDistance(0, 0.51, 90.0)), 0.0);
}

// The blend is linear in the two sides' values, so at normal incidence, where the ring about the
// straight-through ray is the ring about the normal, the transmittance is the mean of the two
// sides' rotationally symmetric extensions (the quadrature's 128 azimuths integrate cos psi to 0).
TEST(InplaneScanSource, TransmittanceIsTheMeanOfTheTwoSides) {
  const auto scan_of = [](const std::function<double(double)>& forward,
                          const std::function<double(double)>& backward) {
    ScanRecipe recipe;
    recipe.step = 0.25;
    recipe.low = -89.0;
    recipe.high = 89.0;
    return InplaneScanSource::Parse(ScanCsv(recipe,
                                            [&](double, double theta_s) {
                                              const double x =
                                                  std::sin(theta_s / kDegreesPerRadian);
                                              return x >= 0.0 ? forward(x) : backward(-x);
                                            }),
                                    "mean.csv");
  };
  // Both 25 on the straight-through ray, whose value the two sides share.
  const auto narrow = [](double rho) { return 0.05 / (0.002 + rho * rho); };
  const auto wide = [](double rho) { return 1.25 / (0.05 + std::pow(rho, 1.5)); };
  const Direction k{0.0, 0.0, 1.0};
  const double both = scan_of(narrow, wide)->Transmittance(0, k);
  const double narrow_alone = scan_of(narrow, narrow)->Transmittance(0, k);
  const double wide_alone = scan_of(wide, wide)->Transmittance(0, k);
  EXPECT_NEAR(both, 0.5 * (narrow_alone + wide_alone), 1e-12 * both);
  EXPECT_GT(std::fabs(narrow_alone - wide_alone), 0.1 * both);  // the two sides differ much
}

// A dense scan of ABg is ABg in every direction, at every scanned incidence: the extension is
// exact for a function of rho, and log-log interpolation between points 0.25 degrees apart errs
// by (step in ln rho)^2 / 8 x the curvature of ln BSDF, well below 1% beyond the first points.
TEST(InplaneScanSource, DenseScanOfAbgIsAbgInTwoDimensions) {
  ScanRecipe recipe;
  recipe.theta_i = {0.0, 10.0, 20.0};
  recipe.step = 0.25;
  recipe.low = -89.0;
  recipe.high = 89.0;
  const auto scan =
      InplaneScanSource::Parse(ScanCsv(recipe, AbgInPlane(0.02, 0.003, 2.0)), "abg.csv");
  const AbgSource abg(0.02, 0.003, 2.0);
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 3; ++i) {
    const Direction k = DirectionFromAngles(recipe.theta_i[i], 0.0);
    double largest = 0.0;
    for (int n = 0; n < 2000; ++n) {
      const Direction d = AtDistance(recipe.theta_i[i], 0.6 * unit(random), 360.0 * unit(random));
      if (!(d.n > 0.05)) continue;
      const double truth = abg.Bsdf(-1, k, d);
      largest = std::max(largest, std::fabs(scan->Bsdf(i, k, d) / truth - 1.0));
    }
    EXPECT_LT(largest, 0.01) << "theta_i " << recipe.theta_i[i];
    EXPECT_NEAR(scan->Transmittance(i, k), abg.Transmittance(-1, k),
                2e-3 * abg.Transmittance(-1, k));
  }
}

// Values hundreds of decades apart, and points so close that their log rho is the same double,
// still give a finite BSDF: each measured point its own value, every other between its
// neighbours'. The straight-through value interpolated between 1e-300 and 1e300 across the gap;
// a power law between 1e-300 and 1e300 (its growth alone passes the largest double); a segment
// from rho = sin(1e-8 degrees) to the next double, linear since log rho is the same at both ends.
TEST(InplaneScanSource, ValuesFarApartOrPointsCloseTogetherGiveAFiniteBsdf) {
  const std::string h = "theta_i,theta_s,bsdf\n";
  for (const std::string& text :
       {h + "0,-10,1e-300\n0,10,1e300\n", h + "0,-20,1\n0,10,1e-300\n0,20,1e300\n",
        h + "0,-10,1\n0,1e-8,1\n0,1.0000000000000002e-8,2\n0,20,1\n"}) {
    const auto scan = InplaneScanSource::Parse(text, "far.csv");
    const Direction k{0.0, 0.0, 1.0};
    const double centre = scan->Bsdf(0, k, k);
    EXPECT_TRUE(std::isfinite(centre)) << text;
    const std::vector<MeasuredValue> values = scan->MeasuredValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(scan->Bsdf(0, k, values[i].scattered), values[i].bsdf) << text;
      if (i == 0) continue;
      // Across the plane of incidence between this point and the last.
      const double low = std::min(values[i - 1].bsdf, values[i].bsdf);
      const double high = std::max(values[i - 1].bsdf, values[i].bsdf);
      for (const double f : {0.1, 0.5, 0.9, 0.999}) {
        const double l = (1.0 - f) * values[i - 1].scattered.l + f * values[i].scattered.l;
        const double value = scan->Bsdf(0, k, {l, 0.0, std::sqrt(1.0 - l * l)});
        if (l * values[i - 1].scattered.l < 0.0) {
          EXPECT_TRUE(std::isfinite(value)) << text;  // through the core, about the centre
          continue;
        }
        EXPECT_GE(value, low) << text << " at l = " << l;
        EXPECT_LE(value, high) << text << " at l = " << l;
      }
    }
  }
}

// Faults are one line naming the file, the line and the value.
TEST(InplaneScanSource, RefusesBadScansWithOneLineNamingFileAndLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string h = "theta_i,theta_s,bsdf\n";
  const std::vector<Case> cases = {
      {"",
       "s.csv: the file is empty; the header must be theta_i,theta_s,bsdf (or "
       "theta_i,theta_s,dsf)"},
      {"theta_i,theta_s,brdf\n",
       "s.csv: line 1: the header must be theta_i,theta_s,bsdf (or theta_i,theta_s,dsf), not "
       "'theta_i,theta_s,brdf'"},
      {h, "s.csv: no data lines after the header"},
      {h + "0,-10,1\n0,10\n", "s.csv: line 3: bsdf is missing (2 fields, expected 3)"},
      {h + "0,-10,1,4\n", "s.csv: line 2: 4 fields, expected 3 (theta_i,theta_s,bsdf)"},
      {h + "0,-10,x1\n", "s.csv: line 2: bsdf 'x1' is not a number"},
      {h + "0,nan,1\n", "s.csv: line 2: theta_s 'nan' is not a finite number"},
      {h + "-5,-10,1\n", "s.csv: line 2: theta_i -5 lies outside 0..90 degrees"},
      {h + "0,-10,1\n0,95,1\n", "s.csv: line 3: theta_s 95 lies outside -90..90 degrees"},
      {h + "0,-10,1\n0,10,-0.5\n", "s.csv: line 3: bsdf -0.5 is negative"},
      {"theta_i,theta_s,dsf\n0,-10,1\n0,90,0.1\n",
       "s.csv: line 3: dsf 0.1 at theta_s=90 has no BSDF (cos(theta_s) = 0)"},
      {"theta_i,theta_s,dsf\n0,-10,1\n0,-89.9999999999,1e308\n",
       "s.csv: line 3: dsf 1e+308 at theta_s=-89.9999999999 gives a BSDF beyond the range of a "
       "double"},
      {h + "0,-10,1\n0,5,1\n0,5,2\n",
       "s.csv: line 4: theta_s=5 is given twice for theta_i=0 (also line 3)"},
      {h + "0,-10,1\n0,5,1\n0,3,2\n",
       "s.csv: line 4: theta_s=3 after theta_s=5 (line 3): the scan of theta_i=0 must run one way, "
       "ascending as it began"},
      {h + "0,-10,1\n0,10,1\n10,0,1\n10,20,1\n0,20,1\n",
       "s.csv: line 6: theta_i=0 again, after another incidence (its scan is lines 2..3); give "
       "each incidence's scan as one block of lines"},
      {h + "0,-10,1\n0,10,1\n10,15,1\n10,40,1\n",
       "s.csv: lines 4..5: the scan of theta_i=10 runs over theta_s 15..40 and never reaches the "
       "straight-through ray theta_s=10; it needs points on both sides of it"},
      {h + "10,10,1\n10,40,1\n",
       "s.csv: lines 2..3: the scan of theta_i=10 runs over theta_s 10..40 and ends on the "
       "straight-through ray theta_s=10; it needs points on both sides of it"},
      // The forward side ends at rho = sin 30 - sin 20 = 0.16 on 1 and continues with the shape
      // of the backward side, some 1e-290 there and 1e300 further out: beyond a double.
      {h + "20,-70,1e300\n20,10,1e-300\n20,30,1\n",
       "s.csv: lines 2..4: the scan of theta_i=20: its forward side, continued beyond its last "
       "point with the shape of the backward side, passes the largest double"},
  };
  for (const Case& c : cases) {
    try {
      InplaneScanSource::Parse(c.text, "s.csv");
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const SourceError& error) {
      const std::string what = error.what();
      EXPECT_EQ(what.substr(0, c.message.size()), c.message) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tabscatter::authoring
