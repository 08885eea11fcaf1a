#include "authoring/fits/model_fits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/tests/source_fixtures.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {
namespace {

using testing::ScanCsv;
using testing::ScanRecipe;

// A scan of `model` at 0, 10 and 20 degrees, theta_s -80..80 by `step`, with log-normal noise.
std::vector<AbgFitPoint> ScanOf(const ModelParameters& model, double noise, std::uint64_t seed,
                                double step = 0.5) {
  ScanRecipe recipe;
  recipe.step = step;
  recipe.theta_i = {0.0, 10.0, 20.0};
  recipe.noise = noise;
  recipe.seed = seed;
  const std::string text = ScanCsv(recipe, [&](double theta_i, double theta_s) {
    return ModelBsdf(model, std::fabs(std::sin(theta_s / kDegreesPerRadian) -
                                      std::sin(theta_i / kDegreesPerRadian)));
  });
  return AbgFitPoints(*InplaneScanSource::Parse(text, "scan.csv")).points;
}

// Shapes a stray-light engineer meets: one ABg, a core over a haze, ABg on a floor, a
// K-correlation lobe.
const ModelParameters kOneAbg{ModelKind::kAbg, {0.02, 0.003, 2.3}};
const ModelParameters kTwoTerms{ModelKind::kAbg2, {8e-4, 8e-6, 3.0, 0.045, 0.09, 2.0}};
const ModelParameters kOnAFloor{ModelKind::kAbgLambert, {0.005, 1e-3, 3.0, 0.05}};
const ModelParameters kKCorrelation{ModelKind::kAbc, {50.0, 40.0, 2.5}};

// Each model fitted to a noisy scan of itself (by 0.2 degrees, 10% log-normal noise, fixed seeds): every parameter
// within 5 standard errors of the truth (in ln for the amplitudes, B and L), the errors small
// enough to mean something (a tenth of the value or of the power), the residual the noise.
TEST(ModelFits, RecoverEachModelFromANoisyScanOfIt) {
  std::uint64_t seed = 700;
  for (const ModelParameters& truth : {kOneAbg, kTwoTerms, kOnAFloor, kKCorrelation}) {
    const ModelFit fit = FitModel(truth.kind, ScanOf(truth, 0.1, seed++, 0.2));
    const std::vector<std::string>& names = ParameterNames(truth.kind);
    ASSERT_EQ(fit.parameters.values.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      const double value = fit.parameters.values[i], want = truth.values[i];
      const bool power = names[i][0] == 'g' || names[i] == "C";
      const double miss = power ? std::fabs(value - want) : std::fabs(std::log(value / want));
      const double sigma = power ? fit.sigmas[i] : fit.sigmas[i] / value;
      const std::string at = ModelKindName(truth.kind) + " " + names[i];
      EXPECT_LT(miss, 5.0 * sigma) << at << " fitted " << value << " true " << want;
      EXPECT_LT(sigma, 0.1) << at << " fitted " << value << " +- " << fit.sigmas[i];
    }
    EXPECT_NEAR(fit.residual_sigma, 0.1 / std::log(10.0), 0.01) << ModelKindName(truth.kind);
    EXPECT_TRUE(fit.physical) << ModelKindName(truth.kind) << ": " << fit.not_physical;
  }
}

// fit auto chooses the simplest model the data support, and the richer one only when needed: one
// ABg for one-ABg data (though abg2 and abg-lambert fit them as well, with more parameters), abg2
// for a core over a haze, abg-lambert for a floor, abc for a K-correlation lobe; noisy and
// noise-free alike.
TEST(ModelFits, AutoChoosesTheModelTheDataNeed) {
  std::uint64_t seed = 800;
  for (const double noise : {0.0, 0.1}) {
    for (const ModelParameters& truth : {kOneAbg, kTwoTerms, kOnAFloor, kKCorrelation}) {
      const ModelChoice choice = ChooseModel(ScanOf(truth, noise, seed++));
      EXPECT_EQ(ModelKindName(choice.fits[choice.chosen].parameters.kind),
                ModelKindName(truth.kind))
          << "noise " << noise << ": " << choice.reason;
    }
  }
}

// The reason names the misfit that makes the richer model needed.
TEST(ModelFits, AutoSaysWhyInWords) {
  const ModelChoice two = ChooseModel(ScanOf(kTwoTerms, 0.05, 11));
  EXPECT_NE(two.reason.find("a second term is needed: the core lies"), std::string::npos)
      << two.reason;
  EXPECT_NE(two.reason.find("above one ABg inside rho = "), std::string::npos) << two.reason;
  const ModelChoice floor = ChooseModel(ScanOf(kOnAFloor, 0.05, 12));
  EXPECT_NE(floor.reason.find("a diffuse floor is needed: the data lie"), std::string::npos)
      << floor.reason;
  EXPECT_NE(floor.reason.find("above one ABg beyond rho = "), std::string::npos) << floor.reason;
  const ModelChoice one = ChooseModel(ScanOf(kOneAbg, 0.05, 13));
  EXPECT_NE(one.reason.find("one ABg suffices"), std::string::npos) << one.reason;
}

// Each fit's BIC is n ln(max(rms^2, floor^2)) + k ln n: on noisy data, and on noise-free data whose
// residual lies below the floor (kResidualFloorLog10).
TEST(ModelFits, BicIsTheResidualAndTheParameterCount) {
  for (const double noise : {0.0, 0.1}) {
    const ModelChoice choice = ChooseModel(ScanOf(kOnAFloor, noise, 21));
    bool below_floor = false;
    for (const ModelFit& fit : choice.fits) {
      const double n = fit.points, k = static_cast<double>(fit.parameters.values.size());
      const double variance = std::max(fit.rms_log10_residual * fit.rms_log10_residual, 1e-6);
      EXPECT_NEAR(fit.bic, n * std::log(variance) + k * std::log(n), 1e-9 * std::fabs(fit.bic))
          << ModelKindName(fit.parameters.kind) << ", noise " << noise;
      below_floor |= fit.rms_log10_residual < kResidualFloorLog10;
    }
    EXPECT_EQ(below_floor, noise == 0.0) << "the fixture reaches the floor without noise only";
  }
}

// fit auto keeps one ABg while a richer model's BIC lies less than kBicMargin below its own, and
// takes the richer beyond: ABg over a floor a little brighter each time (the gap grows from 5 to
// 15 over these floors), and the reason gives the figures of the fits it compares.
TEST(ModelFits, AutoKeepsTheSimplerModelWithinTheBicMargin) {
  bool kept_within = false, taken_beyond = false;
  for (const double floor : {2.2e-3, 2.4e-3, 2.5e-3, 2.6e-3, 2.8e-3}) {
    const ModelParameters truth{ModelKind::kAbgLambert, {0.02, 0.003, 2.3, floor}};
    const ModelChoice choice = ChooseModel(ScanOf(truth, 0.05, 31));
    const ModelFit& abg = choice.fits[0];
    ASSERT_EQ(abg.parameters.kind, ModelKind::kAbg);
    const ModelFit* best = &abg;
    for (const ModelFit& fit : choice.fits) {
      if (fit.physical && fit.bic < best->bic) best = &fit;
    }
    const double gap = abg.bic - best->bic;
    const std::string kind = ModelKindName(choice.fits[choice.chosen].parameters.kind);
    SCOPED_TRACE("floor " + std::to_string(floor) + ", BIC gap " + std::to_string(gap) + ": " +
                 choice.reason);
    if (gap <= kBicMargin) {
      EXPECT_EQ(kind, "abg");
      kept_within |= gap > 0.5 * kBicMargin;
      // "... lowers the rms only from R1 to R2 in log10 BSDF, ... (BIC B2 against B1)"
      double rms_abg = 0.0, rms_best = 0.0, bic_best = 0.0, bic_abg = 0.0;
      const std::size_t at = choice.reason.find("from ");
      ASSERT_NE(at, std::string::npos);
      ASSERT_EQ(std::sscanf(choice.reason.c_str() + at, "from %lf to %lf", &rms_abg, &rms_best), 2);
      ASSERT_EQ(std::sscanf(choice.reason.c_str() + choice.reason.find("(BIC "),
                            "(BIC %lf against %lf)", &bic_best, &bic_abg),
                2);
      // Three significant figures: within half a unit of the third.
      EXPECT_NEAR(rms_abg, abg.rms_log10_residual, 2.5e-3 * abg.rms_log10_residual);
      EXPECT_NEAR(rms_best, best->rms_log10_residual, 2.5e-3 * best->rms_log10_residual);
      EXPECT_NEAR(bic_abg, abg.bic, 0.05);
      EXPECT_NEAR(bic_best, best->bic, 0.05);
    } else {
      EXPECT_EQ(kind, ModelKindName(best->parameters.kind));
      taken_beyond |= gap < 1.5 * kBicMargin;
    }
  }
  EXPECT_TRUE(kept_within) << "no floor put the gap between half the margin and the margin";
  EXPECT_TRUE(taken_beyond) << "no floor put the gap between the margin and 1.5 times it";
}

// A fit that transmits more than all the light says it is not physical, and is not chosen: data
// of a lobe far brighter than any real surface (A / B = 1e6 with a wide knee).
TEST(ModelFits, SaysAFitIsNotPhysical) {
  const ModelParameters bright{ModelKind::kAbg, {100.0, 1e-4, 2.0}};
  const ModelChoice choice = ChooseModel(ScanOf(bright, 0.05, 14));
  for (const ModelFit& fit : choice.fits) {
    EXPECT_FALSE(fit.physical) << ModelKindName(fit.parameters.kind);
    EXPECT_NE(fit.not_physical.find("more than all of it"), std::string::npos) << fit.not_physical;
  }
  EXPECT_NE(choice.reason.find("no model made a physical fit"), std::string::npos) << choice.reason;
}

// The models' values and the options that rebuild them.
TEST(ScatterModels, ValuesAndBuildOptions) {
  struct Case {
    ModelParameters model;
    double rho, bsdf;
  };
  const Case cases[] = {
      {kOneAbg, 0.1, 0.02 / (0.003 + std::pow(0.1, 2.3))},
      {kTwoTerms, 0.1, 8e-4 / (8e-6 + 1e-3) + 0.045 / (0.09 + 0.01)},
      {kOnAFloor, 0.0, 0.005 / 1e-3 + 0.05 / kPi},
      {kKCorrelation, 0.05, 50.0 / std::pow(1.0 + 4.0, 1.25)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ModelBsdf(c.model, c.rho), c.bsdf, 1e-12 * c.bsdf) << ModelKindName(c.model.kind);
  }
  EXPECT_EQ(ModelBuildOptions(kTwoTerms),
            "--model abg2 --A1 0.0008 --B1 8e-06 --g1 3 --A2 0.045 --B2 0.09 --g2 2");
  EXPECT_THROW(CheckModelParameters({ModelKind::kAbc, {1.0, -1.0, 2.0}}), std::invalid_argument);
  EXPECT_THROW(CheckModelParameters({ModelKind::kAbgLambert, {1.0, 1.0, 2.0, -0.1}}),
               std::invalid_argument);
}

}  // namespace
}  // namespace tabscatter::authoring
