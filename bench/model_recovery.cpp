// The recovery of each fitted model's parameters from noisy scans of itself, as a Markdown table
// for docs/model-recovery.md: true value, fitted value, its standard error and how many errors
// apart the two lie. The scans are made as in authoring/fits/tests/model_fits_test.cpp: theta_i 0,
// 10 and 20, theta_s -80..80 by 0.2 degrees, 10% log-normal noise (mt19937_64, fixed seeds).
//
//   build/default/bench/model_recovery
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "authoring/fits/model_fits.h"
#include "authoring/sources/inplane_scan_source.h"
#include "scatter_model/geometry.h"

using namespace tabscatter;
using namespace tabscatter::authoring;

namespace {

std::vector<AbgFitPoint> ScanOf(const ModelParameters& model, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal;
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    for (int k = 0; k <= 800; ++k) {
      const double theta_s = -80.0 + 0.2 * k;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      std::snprintf(line, sizeof line, "%g,%g,%.12g\n", theta_i, theta_s,
                    ModelBsdf(model, rho) * std::exp(0.1 * normal(generator)));
      text += line;
    }
  }
  return AbgFitPoints(*InplaneScanSource::Parse(text, "scan.csv")).points;
}

}  // namespace

int main() {
  const std::vector<ModelParameters> truths = {
      {ModelKind::kAbg, {0.02, 0.003, 2.3}},
      {ModelKind::kAbg2, {8e-4, 8e-6, 3.0, 0.045, 0.09, 2.0}},
      {ModelKind::kAbgLambert, {0.005, 1e-3, 3.0, 0.05}},
      {ModelKind::kAbc, {50.0, 40.0, 2.5}},
  };
  std::printf("| model | parameter | true | fitted | standard error | apart (errors) |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::uint64_t seed = 700;
  for (const ModelParameters& truth : truths) {
    const ModelFit fit = FitModel(truth.kind, ScanOf(truth, seed++));
    const std::vector<std::string>& names = ParameterNames(truth.kind);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const double value = fit.parameters.values[i], sigma = fit.sigmas[i];
      std::printf("| %s | %s | %.4g | %.4g | %.2g | %.1f |\n", ModelKindName(truth.kind).c_str(),
                  names[i].c_str(), truth.values[i], value, sigma,
                  std::fabs(value - truth.values[i]) / sigma);
    }
  }
  return 0;
}
