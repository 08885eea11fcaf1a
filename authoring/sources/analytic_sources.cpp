/*
 * Evaluates closed formulas as BSDF values. Each constructor checks its parameters, and the
 * Gaussian one also integrates once for its peak, so later Bsdf calls only evaluate a formula.
 * Bsdf ignores the incidence index and changes no member, so threads can share one object.
 */
#include "authoring/sources/analytic_sources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tabscatter::authoring {

namespace {

// Rounding can lift the dot product of two equal unit vectors just above 1, where acos gives NaN;
// clamped, the angle is 0.
double Clamp1(double x) { return std::clamp(x, -1.0, 1.0); }

}  // namespace

LambertianSource::LambertianSource(double rho) : rho_(rho) {
  // The negated test also rejects NaN, for which both comparisons are false; the other
  // constructors rely on the same form.
  if (!(rho > 0.0 && rho <= 1.0)) throw std::invalid_argument("Lambertian: rho must lie in (0, 1]");
}

// Names give numbers to six significant digits.
std::string LambertianSource::Name() const {
  return fmt::format("Lambertian transmitter rho={:.6g}", rho_);
}

double LambertianSource::Bsdf(int, const Direction&, const Direction&) const { return rho_ / kPi; }

GaussianSource::GaussianSource(double sigma_degrees, double total)
    : sigma_(sigma_degrees / kDegreesPerRadian), total_(total) {
  if (!(sigma_degrees > 0.0 && std::isfinite(sigma_degrees))) {
    throw std::invalid_argument("Gaussian: the width must be above 0");
  }
  if (!(total > 0.0 && total <= 1.0))
    throw std::invalid_argument("Gaussian: total must lie in (0, 1]");
  // I = integral over 0..pi/2 of exp(-g^2/(2 s^2)) cos g sin g dg, by composite Simpson on a step
  // far below the width (the integrand is smooth; the error is below 1e-12 relative).
  const int steps = 20000;
  const double h = (kPi / 2.0) / steps;
  double sum = 0.0;
  for (int i = 0; i <= steps; ++i) {
    const double g = i * h;
    const double f = std::exp(-g * g / (2.0 * sigma_ * sigma_)) * std::cos(g) * std::sin(g);
    // Simpson weights run 1, 4, 2, ..., 2, 4, 1, which needs an even number of steps.
    sum += (i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0)) * f;
  }
  const double integral = sum * h / 3.0;
  // For a very wide lobe the integral tends to 1/2 and the peak to total / pi, a Lambertian value.
  peak_ = total_ / (2.0 * kPi * integral);
}

std::string GaussianSource::Name() const {
  return fmt::format("Gaussian lobe s={:.6g} deg total={:.6g}", sigma_ * kDegreesPerRadian, total_);
}

double GaussianSource::Bsdf(int, const Direction& k, const Direction& s) const {
  const double gamma = std::acos(Clamp1(k.l * s.l + k.m * s.m + k.n * s.n));
  return peak_ * std::exp(-gamma * gamma / (2.0 * sigma_ * sigma_));
}

AbgSource::AbgSource(double a, double b, double g) : a_(a), b_(b), g_(g) {
  if (!(a > 0.0 && std::isfinite(a))) throw std::invalid_argument("ABg: A must be above 0");
  if (!(b > 0.0 && std::isfinite(b))) throw std::invalid_argument("ABg: B must be above 0");
  if (!(g >= 0.0 && std::isfinite(g))) throw std::invalid_argument("ABg: g must not be negative");
}

std::string AbgSource::Name() const {
  return fmt::format("ABg A={:.6g} B={:.6g} g={:.6g}", a_, b_, g_);
}

double AbgSource::Bsdf(int, const Direction& k, const Direction& s) const {
  const double distance = std::hypot(s.l - k.l, s.m - k.m);
  // B above 0 keeps the division defined at distance 0, where the result is A / B for g > 0. For g
  // = 0 the power is 1 everywhere, so the BSDF is the constant A / (B + 1).
  return a_ / (b_ + std::pow(distance, g_));
}

SkewedLobeSource::SkewedLobeSource(double sigma_x, double sigma_y, double shift, double total)
    : sigma_x_(sigma_x), sigma_y_(sigma_y), shift_(shift), total_(total) {
  if (!(sigma_x > 0.0 && sigma_y > 0.0))
    throw std::invalid_argument("skewed lobe: widths must be above 0");
  if (!(total > 0.0)) throw std::invalid_argument("skewed lobe: total must be above 0");
}

std::string SkewedLobeSource::Name() const {
  return fmt::format("skewed lobe sx={:.6g} sy={:.6g} shift={:.6g}", sigma_x_, sigma_y_, shift_);
}

double SkewedLobeSource::Bsdf(int, const Direction& k, const Direction& s) const {
  // Keeps the division by s.n below away from zero.
  if (!(s.n > 0.0)) return 0.0;
  // With shift 0.1 and k.l = 0.5 the lobe is centred at s.l = 0.55; at normal incidence the shift
  // has no effect.
  const double dx = (s.l - (1.0 + shift_) * k.l) / sigma_x_;
  const double dy = (s.m - (1.0 + shift_) * k.m) / sigma_y_;
  // A normalised Gaussian over the beta plane, per unit projected solid angle; divided by
  // cos(theta_s) to make it a BSDF.
  const double per_beta_area =
      total_ / (2.0 * kPi * sigma_x_ * sigma_y_) * std::exp(-0.5 * (dx * dx + dy * dy));
  return per_beta_area / s.n;
}

}  // namespace tabscatter::authoring
