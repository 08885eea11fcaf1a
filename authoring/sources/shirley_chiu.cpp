#include "authoring/sources/shirley_chiu.h"

#include <algorithm>
#include <cmath>

#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

constexpr double kQuarterPi = kPi / 4.0;
constexpr double kFourOverPi = 4.0 / kPi;

}  // namespace

DiskPoint DiskOfSquare(const SquarePoint& s) {
  const double a = 2.0 * s.x - 1.0, b = 2.0 * s.y - 1.0;
  if (a == 0.0 && b == 0.0) return {0.0, 0.0};
  double r = 0.0, phi = 0.0;
  if (std::fabs(a) >= std::fabs(b)) {
    r = a;
    phi = kQuarterPi * (b / a);
  } else {
    r = b;
    phi = 2.0 * kQuarterPi - kQuarterPi * (a / b);
  }
  return {r * std::cos(phi), r * std::sin(phi)};
}

SquarePoint SquareOfDisk(const DiskPoint& p) {
  // (Not std::hypot: these are the components of a unit vector, and hypot costs several times
  // as much, on the builder's innermost path.)
  const double r = std::min(std::sqrt(p.x * p.x + p.y * p.y), 1.0);
  if (r == 0.0) return {0.5, 0.5};
  // Four quarters of the disk, each the image of the triangle of the square between its
  // diagonals on that side. In the right and left ones r = |a| and the azimuth from the nearer
  // x axis is atan(y / x) = (pi / 4) (b / a); in the top and bottom ones r = |b| and the azimuth
  // from the nearer y axis, atan(x / y) = (pi / 4) (a / b).
  double a = 0.0, b = 0.0;
  if (std::fabs(p.x) >= std::fabs(p.y)) {
    a = p.x > 0.0 ? r : -r;
    b = a * kFourOverPi * std::atan(p.y / p.x);
  } else {
    b = p.y > 0.0 ? r : -r;
    a = b * kFourOverPi * std::atan(p.x / p.y);
  }
  return {std::clamp(0.5 * (a + 1.0), 0.0, 1.0), std::clamp(0.5 * (b + 1.0), 0.0, 1.0)};
}

}  // namespace tabscatter::authoring
