// Incidence classification and table choice.
//
// The tables cover polar angles 0..20 degrees and azimuths 0..90 degrees. A ray's incoming
// direction is folded into the first azimuth quadrant (the mirror signs sx, sy remember which
// quadrant it came from) and placed in its grid cell. Instead of blending the four tables around
// it, each ray takes one corner node at random: the upper polar node with probability equal to
// the polar fraction and, independently, the upper azimuth node with probability equal to the
// azimuth fraction. Over many rays the tables so blend bilinearly, at the cost of one table read
// per ray.
#pragma once

#include <cmath>

#include "scatter_model/generator.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter {

struct Direction {
  double l = 0.0, m = 0.0, n = 0.0;
};

// Carries a first-quadrant sample back into the ray's own azimuth quadrant.
struct MirrorSigns {
  double sx = 1.0, sy = 1.0;
};

// Where an incoming direction falls on the incidence grid.
struct IncidencePlacement {
  double theta = 0.0;           // polar angle, degrees
  double phi = 0.0;             // folded azimuth, 0..90 degrees
  int base_grid_index = 0;      // the cell's lower polar and lower azimuth node
  double theta_fraction = 0.0;  // (theta - theta0) / 5
  double phi_fraction = 0.0;    // (phi - phi0) / 15
  MirrorSigns signs;
};

inline constexpr double kPi = 3.14159265358979323846;  // equals 4 * atan(1) in double
inline constexpr double kDegreesPerRadian = 180.0 / kPi;
inline constexpr double kPolarZeroThreshold = 0.001;  // degrees; below it the azimuth is moot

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

// Places a direction on the grid. False when it has no polar angle or azimuth: n not a number
// or outside -1..1, or l or m not finite. The direction is used as it comes, not normalised.
bool PlaceIncidence(const Direction& k, IncidencePlacement& placement);

// The node chosen for unit draws u1 and u2 (each in (0, 1]): the upper polar node when the polar
// fraction exceeds u1, the upper azimuth node when the azimuth fraction exceeds u2.
int ChooseGridIndex(const IncidencePlacement& placement, double u1, double u2);

// The table chosen for one ray and the grid index it was chosen for: a value of that call alone.
struct TableChoice {
  ScatterTable table;
  int grid_index = 0;
};

// Classifies k, takes the call's first two draws and, unless the chosen grid index lies beyond
// the grid (above MaxGridIndex), writes the chosen table into `choice` and the mirror signs into
// `signs`. Returns false for a refused ray, writing neither.
bool ChooseTable(const Direction& k, Generator& generator, const ScatterTableSet& set,
                 TableChoice& choice, MirrorSigns& signs);

}  // namespace tabscatter
