// The geometry every part shares: directions of travel in the surface's frame, angles in
// degrees, the 35 incidence nodes' angles, and the normal test.
//
// The frame's z axis is the surface normal; a direction of travel is (l, m, n) with
// n = cos(theta) and (l, m) = sin(theta) (cos(phi), sin(phi)), theta the polar angle from the
// normal and phi the azimuth from the x axis toward y. The nodes lie at polar angles
// 0, 5, ..., 20 degrees and azimuths 0, 15, ..., 90 degrees (scatter_model.h numbers them).
#pragma once

#include <cmath>

#include "scatter_model/scatter_model.h"

namespace tabscatter {

struct Direction {
  double l = 0.0, m = 0.0, n = 0.0;
};

// Carries a first-quadrant sample back into the ray's own azimuth quadrant.
struct MirrorSigns {
  double sx = 1.0, sy = 1.0;
};

inline constexpr double kPi = 3.14159265358979323846;  // equals 4 * atan(1) in double
inline constexpr double kDegreesPerRadian = 180.0 / kPi;
inline constexpr double kPolarZeroThreshold = 0.001;  // degrees; below it the azimuth is moot

// The spacing of the nodes: theta node t lies at kNodeThetaStep * t degrees, phi node p at
// kNodePhiStep * p degrees.
inline constexpr double kNodeThetaStep = 5.0;
inline constexpr double kNodePhiStep = 15.0;

// The normal test: the library scatters only where the normal lies along the z axis, within
// |nz| >= kNormalTolerance (about 0.026 degrees); nx and ny are not looked at.
inline constexpr double kNormalTolerance = 0.9999999;

// The polar angle and azimuth (degrees) of a node, by its storage slot (0..34) or grid index.
struct NodeAngles {
  double theta = 0.0, phi = 0.0;
};
constexpr NodeAngles NodeAnglesOfSlot(int slot) {
  return {kNodeThetaStep * (slot / kPhiNodes), kNodePhiStep * (slot % kPhiNodes)};
}
constexpr NodeAngles NodeAnglesOfGridIndex(int grid_index) {
  return NodeAnglesOfSlot(TableSlot(grid_index));
}

// The polar angle theta and the azimuth phi folded into the first quadrant (degrees) of k, and
// the mirror signs that carry the first quadrant back into k's own. Below 0.001 degrees the
// azimuth is moot: theta and phi are 0 and both signs +1. False when k has no polar angle or
// azimuth: n not a number or outside -1..1, or l or m not finite.
inline bool PolarAngleAndAzimuth(const Direction& k, double& theta, double& phi,
                                 MirrorSigns& signs) {
  if (!(k.n >= -1.0 && k.n <= 1.0) || !std::isfinite(k.l) || !std::isfinite(k.m)) return false;
  theta = std::acos(k.n) * kDegreesPerRadian;
  phi = 0.0;
  signs = MirrorSigns{};
  if (theta < kPolarZeroThreshold) {
    theta = 0.0;
  } else {
    signs.sx = k.l < 0.0 ? -1.0 : 1.0;
    signs.sy = k.m < 0.0 ? -1.0 : 1.0;
    // |m| and |l| rather than sy*m and sx*l: equal for every nonzero value, and a negative zero
    // can then never turn the folded azimuth into 180 or -180 degrees.
    phi = std::atan2(std::fabs(k.m), std::fabs(k.l)) * kDegreesPerRadian;
  }
  return true;
}

// The unit direction of travel at polar angle theta and azimuth phi (degrees), in the frame
// whose z axis is the surface normal: (sin theta cos phi, sin theta sin phi, cos theta). The
// inverse of PolarAngleAndAzimuth for phi in the first quadrant. The library itself never needs
// it; the tools, tests and authoring code all make their directions with it.
inline Direction DirectionFromAngles(double theta_degrees, double phi_degrees) {
  const double t = theta_degrees / kDegreesPerRadian;
  const double p = phi_degrees / kDegreesPerRadian;
  return {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
}

}  // namespace tabscatter
