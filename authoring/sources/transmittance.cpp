#include "authoring/sources/transmittance.h"

#include <cmath>

#include "scatter_model/checks.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

// 8-point Gauss-Legendre nodes and weights on [-1, 1] (the positive half; the rule is symmetric).
constexpr double kGaussNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                   0.9602898564975363};
constexpr double kGaussWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                     0.1012285362903763};
constexpr int kHalvings = 20;   // g intervals: [0, g_max / 2^20], then doubling up to g_max
constexpr int kAzimuths = 128;  // psi points

}  // namespace

double HemisphericalTransmittance(const ScatterSource& source, int incidence, const Direction& k) {
  // The frame about k is orthonormal, and each (g, psi) of the quadrature a unit direction, only
  // for a unit k (the nodes' and the measurements' directions are made by DirectionFromAngles).
  TABSCATTER_DCHECK(std::fabs(k.l * k.l + k.m * k.m + k.n * k.n - 1.0) < 1e-12);
  const ScatterFrame frame = FrameAbout(k);
  // The normal components of u and v.
  const double un = OffsetToDirection(frame, 0.0, 1.0, 0.0).n;
  const double vn = OffsetToDirection(frame, 1.0, 0.0, 0.0).n;
  auto integrand = [&](double g, double c, double s) {
    const double sin_g = std::sin(g);
    const Direction d = OffsetToDirection(frame, sin_g * s, sin_g * c, std::cos(g));
    if (!(d.n > 0.0)) return 0.0;
    const double bsdf = source.Bsdf(incidence, k, d);
    if (!std::isfinite(bsdf) || bsdf < 0.0) return 0.0;
    return bsdf * d.n * sin_g;
  };
  double total = 0.0;
  for (int j = 0; j < kAzimuths; ++j) {
    const double psi = 2.0 * kPi * j / kAzimuths;
    const double c = std::cos(psi), s = std::sin(psi);
    // The edge of the transmitted hemisphere along this psi: cos(g) k.n + sin(g) B = 0.
    const double g_max = std::atan2(k.n, -(c * un + s * vn));
    double sum = 0.0;
    double lower = 0.0;
    for (int i = kHalvings; i >= 0; --i) {
      const double upper = std::ldexp(g_max, -i);
      const double mid = 0.5 * (lower + upper), half = 0.5 * (upper - lower);
      for (int q = 0; q < 4; ++q) {
        sum += kGaussWeights[q] * half *
               (integrand(mid - half * kGaussNodes[q], c, s) +
                integrand(mid + half * kGaussNodes[q], c, s));
      }
      lower = upper;
    }
    total += sum;
  }
  return total * 2.0 * kPi / kAzimuths;
}

}  // namespace tabscatter::authoring
