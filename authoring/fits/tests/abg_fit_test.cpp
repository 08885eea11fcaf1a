#include "authoring/fits/abg_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/tests/source_fixtures.h"

namespace tabscatter::authoring {
namespace {

using testing::AbgInPlane;
using testing::ScanCsv;
using testing::ScanRecipe;

struct Truth {
  double a, b, g;
};
constexpr Truth kTruth{0.02, 0.003, 2.0};

AbgFitResult FitScan(const std::string& text) {
  const auto scan = InplaneScanSource::Parse(text, "scan.csv");
  return FitAbg(AbgFitPoints(*scan).points);
}

// How many standard errors each parameter (ln A, ln B, g) lies from the truth; the largest.
double LargestZ(const AbgFitResult& fit, const Truth& truth) {
  return std::max({std::fabs(std::log(fit.a / truth.a)) / fit.sigma_log_a,
                   std::fabs(std::log(fit.b / truth.b)) / fit.sigma_log_b,
                   std::fabs(fit.g - truth.g) / fit.sigma_g});
}

// Scans of a known ABg with 10% log-normal noise (fixed seeds) at 0, 10 and 20 degrees, alone and
// together: the fit lies within 5 standard errors of the truth in ln A, ln B and g, the errors are
// small enough to mean something, and the residual scatter is the noise (0.1 / ln 10 in log10).
TEST(AbgFit, RecoversKnownAbgFromNoisyScansAtEachIncidence) {
  const std::vector<std::vector<double>> incidences = {{0.0}, {10.0}, {20.0}, {0.0, 10.0, 20.0}};
  std::uint64_t seed = 100;
  for (const auto& theta_i : incidences) {
    ScanRecipe recipe;
    recipe.theta_i = theta_i;
    recipe.noise = 0.1;
    recipe.seed = seed++;
    const AbgFitResult fit = FitScan(ScanCsv(recipe, AbgInPlane(kTruth.a, kTruth.b, kTruth.g)));
    const std::string at =
        "theta_i " + std::to_string(theta_i.front()) + " (" + std::to_string(theta_i.size()) + ")";
    EXPECT_LT(LargestZ(fit, kTruth), 5.0)
        << at << " A " << fit.a << " B " << fit.b << " g " << fit.g;
    EXPECT_LT(fit.sigma_g, 0.03) << at;
    EXPECT_LT(fit.sigma_log_b, 0.05) << at;
    EXPECT_NEAR(fit.residual_sigma, 0.1 / std::log(10.0), 0.1 * 0.1 / std::log(10.0)) << at;
    const AbgFitAssessment assessment = AssessAbgFit(
        AbgFitPoints(*InplaneScanSource::Parse(
                         ScanCsv(recipe, AbgInPlane(kTruth.a, kTruth.b, kTruth.g)), "s"))
            .points,
        fit);
    EXPECT_FALSE(assessment.poor) << at << ": " << assessment.verdict;
    EXPECT_TRUE(assessment.cautions.empty()) << at << ": " << assessment.cautions.front();
  }
}

// The transmittance the fit implies against the data's, per polar angle: for a dense scan of ABg
// without noise the fit is the ABg itself, and the scan's 2-D extension holds its transmittance
// (analytic at normal incidence: pi A ln(1 + 1/B) for g = 2, less the sliver beyond the scan's
// reach of sin 89 degrees, which holds 3e-4 of the projected solid angle).
TEST(AbgFit, TransmittanceOfTheFitAgainstTheData) {
  ScanRecipe recipe;
  recipe.theta_i = {0.0, 10.0, 20.0};
  recipe.low = -89.0;
  recipe.high = 89.0;
  recipe.step = 0.25;
  const auto scan =
      InplaneScanSource::Parse(ScanCsv(recipe, AbgInPlane(kTruth.a, kTruth.b, kTruth.g)), "t.csv");
  const AbgFitData data = AbgFitPoints(*scan);
  const AbgFitResult fit = FitAbg(data.points);
  const std::vector<PolarTransmittance> t = CompareTransmittances(*scan, data.points, fit);
  ASSERT_EQ(t.size(), 3u);
  const double closed_form = kPi * kTruth.a * std::log(1.0 + 1.0 / kTruth.b);
  EXPECT_NEAR(t[0].fit, closed_form, 1e-4 * closed_form);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t[i].theta, recipe.theta_i[i]);
    EXPECT_EQ(t[i].incidences, 1);
    EXPECT_EQ(t[i].points, 713);
    EXPECT_NEAR(t[i].mean_residual, 0.0, 1e-8);
    EXPECT_NEAR(t[i].data / t[i].fit, 1.0, 2e-3) << recipe.theta_i[i];
  }
  EXPECT_LT(t[2].fit, t[0].fit);  // the light beyond the horizon grows with the incidence
}

// The standard errors are the real ones: over 40 seeds the errors in units of their own standard
// error have an rms near 1 (the rms of 40 unit normals lies within 0.78..1.22 at 3.5 sigma).
TEST(AbgFit, StandardErrorsMatchTheScatterOverSeeds) {
  double sum[3] = {0.0, 0.0, 0.0};
  constexpr int kSeeds = 40;
  for (int s = 0; s < kSeeds; ++s) {
    ScanRecipe recipe;
    recipe.theta_i = {10.0};
    recipe.noise = 0.1;
    recipe.step = 1.0;
    recipe.seed = 1000 + static_cast<std::uint64_t>(s);
    const AbgFitResult fit = FitScan(ScanCsv(recipe, AbgInPlane(kTruth.a, kTruth.b, kTruth.g)));
    const double z[3] = {std::log(fit.a / kTruth.a) / fit.sigma_log_a,
                         std::log(fit.b / kTruth.b) / fit.sigma_log_b,
                         (fit.g - kTruth.g) / fit.sigma_g};
    for (int i = 0; i < 3; ++i) sum[i] += z[i] * z[i];
  }
  for (int i = 0; i < 3; ++i) {
    const double rms = std::sqrt(sum[i] / kSeeds);
    EXPECT_GT(rms, 0.78) << "parameter " << i;
    EXPECT_LT(rms, 1.22) << "parameter " << i;
  }
}

// Faults of convention a user's file can have, each caught: the correct scan of ABg (5% noise, at
// 0, 10 and 20 degrees) recovers it within 5 standard errors and its 2-D extension is ABg within
// the noise; with theta_s's sign turned (the peak then sits on the wrong side of the normal), with
// BSDF x cos(theta_s) written as the BSDF, or with the scan made with rho taken in angle
// (|theta_s - theta_i| in radians) instead of direction cosines, the recovery fails.
TEST(AbgFit, ConventionFaultsInAScanAreCaught) {
  struct Case {
    std::string name;
    bool flip_sign, dsf_as_bsdf, rho_in_angle;
  };
  const std::vector<Case> cases = {
      {"correct", false, false, false},
      {"theta_s sign turned", true, false, false},
      {"dsf written as bsdf", false, true, false},
      {"rho in angle", false, false, true},
  };
  const AbgSource abg(kTruth.a, kTruth.b, kTruth.g);
  for (const Case& c : cases) {
    ScanRecipe recipe;
    recipe.theta_i = {0.0, 10.0, 20.0};
    recipe.noise = 0.05;
    recipe.seed = 77;
    recipe.flip_sign = c.flip_sign;
    recipe.dsf_as_bsdf = c.dsf_as_bsdf;
    const auto in_angle = [](double theta_i, double theta_s) {
      const double rho = std::fabs(theta_s - theta_i) / kDegreesPerRadian;
      return kTruth.a / (kTruth.b + std::pow(rho, kTruth.g));
    };
    const std::string text = c.rho_in_angle
                                 ? ScanCsv(recipe, in_angle)
                                 : ScanCsv(recipe, AbgInPlane(kTruth.a, kTruth.b, kTruth.g));
    const auto scan = InplaneScanSource::Parse(text, c.name);
    const AbgFitResult fit = FitAbg(AbgFitPoints(*scan).points);
    const bool recovered = LargestZ(fit, kTruth) < 5.0;
    // The extension at the straight-through ray of theta_i = 20 and 2 degrees around it, against
    // ABg: the noise is 5%, so a match holds within 20% there.
    bool matches = true;
    const Direction k = DirectionFromAngles(20.0, 0.0);
    for (const double psi : {0.0, 90.0, 180.0}) {
      const double t = psi / kDegreesPerRadian, rho = 0.035;
      const Direction d{k.l + rho * std::cos(t), rho * std::sin(t), 0.0};
      const Direction unit{d.l, d.m, std::sqrt(1.0 - d.l * d.l - d.m * d.m)};
      matches = matches && std::fabs(scan->Bsdf(2, k, unit) / abg.Bsdf(-1, k, unit) - 1.0) < 0.2;
    }
    if (c.name == "correct") {
      EXPECT_TRUE(recovered) << "A " << fit.a << " B " << fit.b << " g " << fit.g << " z "
                             << LargestZ(fit, kTruth);
      EXPECT_TRUE(matches);
    } else {
      EXPECT_FALSE(recovered) << c.name << ": A " << fit.a << " B " << fit.b << " g " << fit.g;
    }
    if (c.flip_sign) {
      EXPECT_FALSE(matches) << c.name;
    }
  }
}

// A poor fit is said in words: a Lambertian floor under a narrow peak (the model's tail cannot
// level off), incidences that do not share one ABg, and sides that differ; a clean scan is not.
TEST(AbgFit, SaysInWordsWhyAFitIsPoor) {
  struct Case {
    std::string name;
    std::function<double(double, double)> bsdf;
    std::string words;  // in a finding; empty: a good fit
  };
  const auto abg = AbgInPlane(kTruth.a, kTruth.b, kTruth.g);
  const auto narrow = AbgInPlane(0.001, 1e-5, 2.0);
  const std::vector<Case> cases = {
      {"clean", abg, ""},
      {"floor", [&](double i, double s) { return narrow(i, s) + 0.03; }, "a floor"},
      {"incidences differ",
       [&](double i, double s) { return i == 20.0 ? 2.0 * abg(i, s) : abg(i, s); },
       "the incidences do not share one shift-invariant ABg"},
      {"sides differ", [&](double i, double s) { return s > i ? 2.0 * abg(i, s) : abg(i, s); },
       "not symmetric about the straight-through ray"},
  };
  for (const Case& c : cases) {
    ScanRecipe recipe;
    recipe.theta_i = {0.0, 10.0, 20.0};
    recipe.noise = 0.05;
    recipe.seed = 5;
    const auto scan = InplaneScanSource::Parse(ScanCsv(recipe, c.bsdf), c.name);
    const AbgFitData data = AbgFitPoints(*scan);
    const AbgFitAssessment assessment = AssessAbgFit(data.points, FitAbg(data.points));
    std::string all;
    for (const std::string& f : assessment.findings) all += f + " | ";
    EXPECT_EQ(assessment.poor, !c.words.empty()) << c.name << ": " << all;
    if (!c.words.empty()) {
      EXPECT_NE(all.find(c.words), std::string::npos) << c.name << ": " << all;
      EXPECT_EQ(assessment.verdict.rfind("a poor fit", 0), 0u) << assessment.verdict;
    } else {
      EXPECT_EQ(assessment.verdict.rfind("a good fit", 0), 0u) << assessment.verdict;
    }
  }
}

// A scan that never resolves the knee leaves B to the model's shape: said as a caution.
TEST(AbgFit, CautionsWhenTheDataDoNotShowTheKnee) {
  ScanRecipe recipe;
  recipe.low = -80.0;
  recipe.high = 80.0;
  recipe.step = 2.0;
  recipe.noise = 0.05;
  const auto points =
      AbgFitPoints(*InplaneScanSource::Parse(
                       ScanCsv(recipe,
                               [](double i, double s) {
                                 return s == i ? 0.0 : AbgInPlane(0.001, 1e-8, 2.0)(i, s);
                               }),
                       "k"))
          .points;
  const AbgFitResult fit = FitAbg(points);
  const AbgFitAssessment assessment = AssessAbgFit(points, fit);
  ASSERT_FALSE(assessment.cautions.empty());
  EXPECT_NE(assessment.cautions.front().find("lies below the smallest measured rho"),
            std::string::npos)
      << assessment.cautions.front();
  EXPECT_NEAR(fit.g, 2.0, 5.0 * fit.sigma_g);  // the power is still there
  EXPECT_FALSE(fit.knee_held);
}

// Data that rise above any knee near the straight-through ray (a narrow peak over a floor, the
// innermost point 0.5 degrees out) would drive B toward 0, where no table can hold A / B: the knee
// is held two decades below the smallest measured rho, B = (rho_min / 100)^g, said as a caution.
TEST(AbgFit, HoldsAKneeThatFallsFarBelowTheData) {
  ScanRecipe recipe;
  recipe.theta_i = {0.0, 10.0, 20.0};
  recipe.noise = 0.05;
  recipe.seed = 18;
  const auto narrow = AbgInPlane(0.001, 2e-5, 2.0);
  const auto points =
      AbgFitPoints(*InplaneScanSource::Parse(ScanCsv(recipe,
                                                     [&](double i, double s) {
                                                       return s == i ? 0.0 : narrow(i, s) + 0.016;
                                                     }),
                                             "floor"))
          .points;
  const AbgFitResult fit = FitAbg(points);
  ASSERT_TRUE(fit.knee_held);
  double rho_low = HUGE_VAL;
  for (const AbgFitPoint& p : points) rho_low = std::min(rho_low, p.rho);
  EXPECT_NEAR(std::pow(fit.b, 1.0 / fit.g), rho_low / 100.0, 1e-9 * rho_low);
  EXPECT_FALSE(std::isfinite(fit.sigma_b));
  EXPECT_LT(fit.sigma_g, 0.05);  // A and g keep their errors
  EXPECT_LT(fit.sigma_log_a, 0.05);
  const AbgFitAssessment assessment = AssessAbgFit(points, fit);
  EXPECT_TRUE(assessment.poor);
  ASSERT_FALSE(assessment.cautions.empty());
  EXPECT_NE(assessment.cautions.front().find("two decades below it"), std::string::npos)
      << assessment.cautions.front();
}

// The fit takes any source's measured values: an angle table's points (rho from each point's
// direction to its incidence's straight-through direction, also off the plane of incidence and at
// another azimuth of incidence) and a Klems file's patch values at the patch centres. Values made
// from ABg exactly at those places give ABg back to rounding.
TEST(AbgFit, FitsAngleTablesAndKlemsFilesFromTheirOwnPoints) {
  const AbgSource abg(0.05, 0.01, 1.7);
  std::string table = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  for (const auto& [theta_i, phi_i] : std::vector<std::pair<double, double>>{{0, 0}, {15, 40}}) {
    const Direction k = DirectionFromAngles(theta_i, phi_i);
    for (int t = 0; t <= 80; t += 4) {
      for (int p = 0; p < 360; p += 30) {
        if (t == 0 && p > 0) break;
        table += FormatNumber(theta_i) + "," + FormatNumber(phi_i) + "," + std::to_string(t) + "," +
                 std::to_string(p) + "," +
                 FormatNumber(abg.Bsdf(-1, k, DirectionFromAngles(t, p))) + "\n";
      }
    }
  }
  const auto angles = AngleTableSource::Parse(table, "angles.csv", false);
  const AbgFitData from_angles = AbgFitPoints(*angles);
  EXPECT_EQ(from_angles.points.size(), 2u * (1 + 20 * 12));

  std::vector<double> matrix;
  const KlemsBasis& basis = KlemsBasis::Full();
  for (int i = 0; i < basis.PatchCount(); ++i) {
    const SourceIncidence c = basis.PatchCentre(i);
    for (int o = 0; o < basis.PatchCount(); ++o) {
      const SourceIncidence d = basis.PatchCentre(o);
      matrix.push_back(
          abg.Bsdf(-1, DirectionFromAngles(c.theta, c.phi), DirectionFromAngles(d.theta, d.phi)));
    }
  }
  const auto klems = KlemsSource::Parse(testing::KlemsXml(testing::SingleBlockFile(matrix)),
                                        "abg.xml", "front", "");
  const AbgFitData from_klems = AbgFitPoints(*klems);
  EXPECT_EQ(from_klems.points.size(), 145u * 145u);

  for (const AbgFitData* data : {&from_angles, &from_klems}) {
    const AbgFitResult fit = FitAbg(data->points);
    EXPECT_NEAR(fit.a, 0.05, 1e-6);
    EXPECT_NEAR(fit.b, 0.01, 1e-6);
    EXPECT_NEAR(fit.g, 1.7, 1e-6);
    EXPECT_LT(fit.rms_log10_residual, 1e-8);
  }
}

// The example scans in docs/examples are what their comments say: the first gives back its ABg
// (A 0.0125, B 0.0018, g 2.3) within 5 standard errors as a good fit, the second is a poor fit for
// its floor.
TEST(AbgFit, ExampleScansAreWhatTheySay) {
  const auto good = InplaneScanSource::Read(std::string(TABSCATTER_EXAMPLES) + "/abg-scan.csv");
  const AbgFitData data = AbgFitPoints(*good);
  const AbgFitResult fit = FitAbg(data.points);
  EXPECT_LT(LargestZ(fit, Truth{0.0125, 0.0018, 2.3}), 5.0)
      << fit.a << " " << fit.b << " " << fit.g;
  EXPECT_FALSE(AssessAbgFit(data.points, fit).poor);

  const auto floor =
      InplaneScanSource::Read(std::string(TABSCATTER_EXAMPLES) + "/abg-scan-floor.csv");
  const AbgFitData floor_data = AbgFitPoints(*floor);
  const AbgFitAssessment assessment = AssessAbgFit(floor_data.points, FitAbg(floor_data.points));
  EXPECT_TRUE(assessment.poor);
  bool floor_named = false;
  for (const std::string& f : assessment.findings)
    floor_named = floor_named || f.find("a floor") != std::string::npos;
  EXPECT_TRUE(floor_named);
}

TEST(AbgFit, RefusesTooFewPoints) {
  std::vector<AbgFitPoint> points = {
      {0, 0, 0.1, 1.0, true}, {0, 0, 0.2, 0.5, true}, {0, 0, 0.1, 1.1, false}};
  EXPECT_THROW(FitAbg(points), std::invalid_argument);
  points.push_back({0, 0, 0.2, 0.4, false});  // 4 points, 2 distances
  EXPECT_THROW(FitAbg(points), std::invalid_argument);
}

}  // namespace
}  // namespace tabscatter::authoring
