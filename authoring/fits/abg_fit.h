// Fitting the ABg model, BSDF = A / (B + rho^g), to measured scatter values: an in-plane scan's
// points, an angle table's points or a Klems file's patch values (ScatterSource::MeasuredValues).
//
// rho is the distance in direction cosines between the scattered direction's projection onto the
// surface, beta = (d.l, d.m), and the straight-through direction's, beta0 = (k.l, k.m): the
// variable in which ABg is shift-invariant (analytic_sources.h). For a Klems file it is taken
// between the patch centres, which blurs the core by a patch's width (5 to 15 degrees).
//
// The fit. Least squares in log10 BSDF,
//     minimise sum_i (log10 BSDF_i - log10 A + log10(B + rho_i^g))^2,
// so that every decade of the data counts alike: stray-light BSDFs span six decades or more, and a
// fit in the BSDF itself would see the core alone. The parameters are x = (ln A, ln B, g), which
// keeps A and B positive; the solver is Eigen's Levenberg-Marquardt (MINPACK's scaled trust
// region, unsupported/Eigen/LevenbergMarquardt) with the analytic Jacobian
//     d m / d ln A = 1 / ln 10,   d m / d ln B = -B / ((B + u) ln 10),
//     d m / d g = -u ln(rho) / ((B + u) ln 10),   u = rho^g (and u = 0 on the straight-through ray).
// The model is monotonic in rho with one bend, at the knee rho = B^(1/g), and the cost surface
// in (ln B, g) has a long valley wherever the data do not resolve the knee. So the fit starts
// from several points: g from the slope of the outer half of the data (log BSDF against log rho),
// the knee at each of 9 places spread evenly in log rho over the data (and one below them), A then
// given by the least squares in ln A alone; the lowest cost found is kept.
//
// A knee far below the data (below a hundredth of the smallest measured rho) is one the data do
// not show: the cost hardly changes as B falls, or keeps falling when the data rise above any knee
// near the straight-through ray, toward a B whose A / B no table can hold. The knee is then held
// at rho_min / 100, B = (rho_min / 100)^g, which changes the model at the data by a factor
// 1 + 0.01^g (under 1.5% for g >= 0.9), and A and g are fitted with it held (knee_held).
//
// Uncertainties: the covariance of x is s^2 (J^T J)^-1 at the minimum, s^2 = SSR / (n - 3) the
// residual variance, so the standard errors hold for independent residuals of equal variance (a
// fit with systematic misfit has larger real errors than these say). The errors of A and B follow
// from those of ln A and ln B (sigma_A = A sigma_lnA). A parameter the data leave open (J^T J
// singular), or B with the knee held, has an infinite error; the others' are then those of the
// fit with it held.
//
// Whether the fit is good, said in words (AbgFitAssessment):
//   - rms above kPoorRmsLog10 = 0.1 (a factor 1.26): a goniometric BSDF measurement repeats to
//     5..10% (0.02..0.04 in log10), so a typical miss of 26% is the model, not the noise.
//   - A systematic pattern: residuals grouped in quarter decades of rho; a group whose mean lies
//     more than kSystematicLog10 = 0.05 (12%) from the fit and more than 5 standard errors from 0
//     (the noise from neighbouring residuals' differences, which a smooth misfit does not inflate)
//     is the data bending away from the model: a floor at large rho the model cannot make, a tail
//     that ends, a core narrower or wider than the knee. Likewise an incidence whose residuals lie
//     so far from the other incidences' at the same rho (the incidences do not share one
//     shift-invariant ABg), and forward and backward sides that differ so at the same rho (the
//     scatter is not symmetric about the straight-through ray).
//   - A parameter the data hardly determine (a relative error above 1, or for g an error above
//     0.5): the knee below the smallest measured rho leaves B open, and so on.
#pragma once

#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

// One measured value as the fit sees it.
struct AbgFitPoint {
  int incidence = 0;     // index into the source's MeasuredIncidences()
  double theta_i = 0.0;  // the incidence's polar angle (degrees), for grouping
  double rho = 0.0;      // |beta - beta0|
  double bsdf = 0.0;     // > 0
  bool forward = true;   // beyond the straight-through ray, away from the normal (at normal
                         // incidence: toward +x)
};

struct AbgFitData {
  std::vector<AbgFitPoint> points;
  long long zero_values = 0;  // values of 0, which have no logarithm: left out
};

// The measured values of `source` as fit points, in the source's order.
AbgFitData AbgFitPoints(const ScatterSource& source);

inline constexpr double kPoorRmsLog10 = 0.1;
inline constexpr double kSystematicLog10 = 0.05;

struct AbgFitResult {
  double a = 0.0, b = 0.0, g = 0.0;
  double sigma_a = 0.0, sigma_b = 0.0,
         sigma_g = 0.0;                         // standard errors (infinite when undetermined)
  double sigma_log_a = 0.0, sigma_log_b = 0.0;  // of ln A and ln B
  double covariance[3][3] = {};                 // of (ln A, ln B, g)
  double rms_log10_residual = 0.0;              // sqrt(SSR / n)
  double residual_sigma = 0.0;                  // s = sqrt(SSR / (n - 3))
  int points = 0;
  bool knee_held = false;  // the knee was held two decades below the smallest measured rho
  int starts = 0;          // starting points tried
  int evaluations = 0;     // cost evaluations over all starts
};

// Fits ABg to the points. Throws std::invalid_argument when fewer than 4 points, or fewer than 3
// distinct rho, leave nothing to fit.
AbgFitResult FitAbg(const std::vector<AbgFitPoint>& points);

// log10 of the model at rho.
double AbgLog10(double a, double b, double g, double rho);

// The residuals' mean over a group of points, as the assessment reports it.
struct ResidualGroup {
  std::string what;                      // "rho 0.01..0.018", "theta_i 20", "forward side"
  double rho_low = 0.0, rho_high = 0.0;  // a group of rho: its span
  int points = 0;
  double mean_log10 = 0.0;  // mean of log10(data / fit)
  // An incidence or a side: its residuals less those of the others (the other side) at the same
  // rho, compared quarter decade by quarter decade.
  double difference_log10 = 0.0;
  // A group of rho: its mean beyond kSystematicLog10 and 5 standard errors; an incidence or a
  // side: its difference so.
  bool significant = false;
};

struct AbgFitAssessment {
  bool poor = false;
  double noise_log10 = 0.0;                     // from neighbouring residuals' differences
  std::vector<ResidualGroup> rho_groups;        // quarter decades of rho, ascending
  std::vector<ResidualGroup> incidence_groups;  // per polar angle of incidence
  std::vector<ResidualGroup> side_groups;       // forward and backward (oblique incidences)
  std::vector<std::string> findings;  // why the fit is poor, in words; empty for a good fit
  std::vector<std::string> cautions;  // parameters the data hardly determine
  std::string verdict;                // one sentence
};

// `reflection`: the points are a BRDF's, about the specular ray (the findings' words).
AbgFitAssessment AssessAbgFit(const std::vector<AbgFitPoint>& points, const AbgFitResult& fit,
                              bool reflection = false);

// The transmittance the fit implies against the data's, at one polar angle of incidence: the
// data's is the source's own (ScatterSource::Transmittance: a scan's 2-D extension or an angle
// table's interpolant by quadrature, a Klems file's sum), the mean over its incidences at that
// polar angle; the fit's is ABg's at that polar angle (ABg is isotropic), by the same quadrature.
struct PolarTransmittance {
  double theta = 0.0;
  int incidences = 0;
  int points = 0;              // fit points at this polar angle
  double mean_residual = 0.0;  // their mean log10(data / fit)
  double data = 0.0;
  double fit = 0.0;
};
// One entry per polar angle of the source's incidences, ascending; on every core.
std::vector<PolarTransmittance> CompareTransmittances(const ScatterSource& source,
                                                      const std::vector<AbgFitPoint>& points,
                                                      const AbgFitResult& fit);

}  // namespace tabscatter::authoring
