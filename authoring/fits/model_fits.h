// The models of scatter_models.h fitted to measured values, and the choice among them.
//
// Each fit is least squares in log10 BSDF, as the ABg fit (abg_fit.h), which it reuses for abg.
// The others run Eigen's Levenberg-Marquardt with the analytic Jacobian in internal parameters
// that keep every term non-negative: the logarithms of the amplitudes, of B and of L, and the
// powers g and C as they are. Each starts from several points built on the ABg fit (the second
// term's knee spread over the data, a floor at fractions of the smallest value), the lowest cost
// kept. Standard errors come from s^2 (J^T J)^-1 at the minimum, s^2 = SSR / (n - k), mapped to
// the named parameters (sigma_A = A sigma_lnA); a parameter the data leave open has an infinite
// error.
//
// Physical limits: every term is non-negative by construction; the fit's hemispherical
// transmittance at normal incidence must not exceed 1, else the fit says it is not physical.
//
// The choice (ChooseModel). BIC = n ln(SSR / n) + k ln n, with SSR / n held at no less than
// kResidualFloorLog10^2: differences below that are below any measurement's repeatability, and
// without the floor noise-free data would reward any extra parameter. Among the physical fits the
// simplest (fewest parameters) whose BIC lies within kBicMargin of the lowest is chosen: a more
// complex model must earn its parameters by strong evidence.
#pragma once

#include <string>
#include <vector>

#include "authoring/fits/abg_fit.h"
#include "authoring/fits/scatter_models.h"

namespace tabscatter::authoring {

inline constexpr double kResidualFloorLog10 = 1e-3;
inline constexpr double kBicMargin = 10.0;

struct ModelFit {
  ModelParameters parameters;
  std::vector<double> sigmas;  // standard errors, in ParameterNames order (infinite: undetermined)
  double rms_log10_residual = 0.0;
  double residual_sigma = 0.0;
  double bic = 0.0;
  int points = 0;
  double transmittance = 0.0;  // hemispherical, at normal incidence
  bool physical = true;
  std::string not_physical;  // why, when not
  int starts = 0;
};

// Fits `kind` to the points. Throws std::invalid_argument when there are fewer points or distinct
// rho than the model has parameters (abg: as FitAbg).
ModelFit FitModel(ModelKind kind, const std::vector<AbgFitPoint>& points);

struct ModelChoice {
  std::vector<ModelFit> fits;  // AllModelKinds order
  std::size_t chosen = 0;      // into fits
  std::string reason;          // in words
};

// Every model fitted and the choice among them (above).
ModelChoice ChooseModel(const std::vector<AbgFitPoint>& points);

}  // namespace tabscatter::authoring
