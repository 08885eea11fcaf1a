#include "authoring/fits/scan_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/sources/tests/source_fixtures.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {
namespace {

const ModelParameters kAbg{ModelKind::kAbg, {0.002, 2e-4, 2.2}};

double Simpson(const std::function<double(double)>& f, double low, double high) {
  const int n = 20000;
  const double h = (high - low) / n;
  double sum = f(low) + f(high);
  for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(low + i * h);
  return sum * h / 3.0;
}

// At normal incidence the offsets are the direction cosines and the density is the BSDF: the
// share beyond rho = R is a 1-D integral over the rings inside the square, each ring r taking
// 2 pi (r <= 0.5) or 2 pi - 8 acos(0.5 / r) of itself. The share InGridShareBeyond integrates in
// two dimensions agrees to 0.3% of itself.
TEST(ScanReach, ShareBeyondTheReachAgainstRings) {
  const auto arc = [](double r) {
    return r <= 0.5 ? 2.0 * kPi : 2.0 * kPi - 8.0 * std::acos(std::min(1.0, 0.5 / r));
  };
  const auto ring = [&](double r) { return ModelBsdf(kAbg, r) * arc(r) * r; };
  const double corner = std::sqrt(0.5);
  const double total = Simpson(ring, 0.0, 0.5) + Simpson(ring, 0.5, corner);
  for (const double reach : {0.1, 0.3, 0.5, 0.6}) {
    const double beyond = reach < 0.5 ? Simpson(ring, reach, 0.5) + Simpson(ring, 0.5, corner)
                                      : Simpson(ring, reach, corner);
    const double share = InGridShareBeyond(kAbg, Direction{0.0, 0.0, 1.0}, reach);
    EXPECT_NEAR(share, beyond / total, 0.003 * beyond / total) << "reach " << reach;
  }
  EXPECT_EQ(InGridShareBeyond(kAbg, Direction{0.0, 0.0, 1.0}, 0.8), 0.0);
}

// A noisy scan to 30 degrees, its tail continued with a fit that misses its last values by the
// noise: inside the reach the scan itself, and across the junction continuous on every side
// (forward, backward, across, where the hemisphere reaches so far), though the fit alone would
// step there.
TEST(ScanReach, ScanTailMeetsTheDataAtTheJunction) {
  testing::ScanRecipe recipe;
  recipe.theta_i = {0.0, 20.0};
  recipe.low = -30.0;
  recipe.high = 50.0;
  recipe.step = 0.25;
  recipe.noise = 0.1;
  recipe.seed = 5;
  const std::string text = testing::ScanCsv(recipe, testing::AbgInPlane(0.002, 2e-4, 2.2));
  const auto reference = InplaneScanSource::Parse(text, "scan.csv");
  const ModelParameters fit{ModelKind::kAbg, {0.0021, 2.1e-4, 2.15}};
  const TailExtendedSource source(InplaneScanSource::Parse(text, "scan.csv"), fit);
  for (int incidence = 0; incidence < 2; ++incidence) {
    const double beta0 =
        std::sin(reference->MeasuredIncidences()[incidence].theta / kDegreesPerRadian);
    const double reach = source.Reach(incidence);
    const Direction k = DirectionFromAngles(reference->MeasuredIncidences()[incidence].theta, 0.0);
    for (const double psi : {0.0, 90.0, 180.0, 240.0}) {
      const auto at = [&](double rho) {
        const double l = beta0 + rho * std::cos(psi / kDegreesPerRadian);
        const double m = rho * std::sin(psi / kDegreesPerRadian);
        return Direction{l, m, std::sqrt(1.0 - l * l - m * m)};
      };
      const Direction beyond = at(reach + 0.1);
      if (!(beyond.n > 0.0)) continue;  // past the horizon on this side
      const std::string where =
          "incidence " + std::to_string(incidence) + " psi " + std::to_string(psi);
      EXPECT_EQ(source.Bsdf(incidence, k, at(0.5 * reach)),
                reference->Bsdf(incidence, k, at(0.5 * reach)))
          << where;
      const double inside = source.Bsdf(incidence, k, at(reach * (1.0 - 1e-7)));
      const double outside = source.Bsdf(incidence, k, at(reach * (1.0 + 1e-7)));
      EXPECT_GT(inside, 0.0) << where;
      EXPECT_NEAR(outside, inside, 1e-4 * inside) << where;
      // Further out, the fit's shape: the ratio of two values is the fit's.
      const double far = source.Bsdf(incidence, k, at(reach + 0.1));
      EXPECT_NEAR(far / outside, ModelBsdf(fit, reach + 0.1) / ModelBsdf(fit, reach), 1e-4)
          << where;
    }
  }
}

// The last decade's power law: exact on a power law, blind to a core two decades in, and none where
// the data do not fall.
TEST(ScanReach, LastDecadePowerLaw) {
  struct Case {
    std::function<double(double)> bsdf;
    double a, g;  // 0: none
  };
  const std::vector<Case> cases = {
      {[](double rho) { return 3.0 * std::pow(rho, -2.5); }, 3.0, 2.5},
      {[](double rho) { return 3.0 * std::pow(rho, -2.5) + 1e3 * std::exp(-rho / 1e-3); }, 3.0,
       2.5},
      {[](double rho) { return 0.1 + rho; }, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<AbgFitPoint> points;
    for (int i = 0; i <= 300; ++i) {
      const double rho = 1e-3 * std::pow(800.0, i / 300.0);
      points.push_back({0, 0.0, rho, c.bsdf(rho), true});
    }
    const std::optional<ModelParameters> law = LastDecadePowerLaw(points);
    if (c.a == 0.0) {
      EXPECT_FALSE(law.has_value());
      continue;
    }
    ASSERT_TRUE(law.has_value());
    EXPECT_NEAR(law->values[0], c.a, 1e-6 * c.a);
    EXPECT_NEAR(law->values[2], c.g, 1e-6);
    EXPECT_NEAR(ModelBsdf(*law, 0.5), c.bsdf(0.5), 1e-6 * c.bsdf(0.5));
  }
}

}  // namespace
}  // namespace tabscatter::authoring
