#include "authoring/sources/shirley_chiu.h"

#include <algorithm>
#include <cmath>

#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

constexpr double kQuarterPi = kPi / 4.0;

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
  // The azimuth in [-pi/4, 7pi/4): four quarters, each the image of one triangle of the square
  // between its diagonals.
  double phi = std::atan2(p.y, p.x);
  if (phi < -kQuarterPi) phi += 2.0 * kPi;
  double a = 0.0, b = 0.0;
  if (phi < kQuarterPi) {  // right: r = a > 0
    a = r;
    b = a * phi / kQuarterPi;
  } else if (phi < 3.0 * kQuarterPi) {  // top: r = b > 0
    b = r;
    a = b * (2.0 * kQuarterPi - phi) / kQuarterPi;
  } else if (phi < 5.0 * kQuarterPi) {  // left: r = -a, the disk point a (cos, sin)(phi - pi)
    a = -r;
    b = a * (phi - kPi) / kQuarterPi;
  } else {  // bottom: r = -b
    b = -r;
    a = b * (2.0 * kQuarterPi - (phi - kPi)) / kQuarterPi;
  }
  return {std::clamp(0.5 * (a + 1.0), 0.0, 1.0), std::clamp(0.5 * (b + 1.0), 0.0, 1.0)};
}

}  // namespace tabscatter::authoring
