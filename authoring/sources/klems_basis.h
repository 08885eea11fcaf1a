// The patches of a Klems basis, the angular basis of LBNL WINDOW BSDF XML files: rings about the
// normal, each cut into equal azimuth patches. The Klems source (klems_source.h) holds its matrix
// on these patches; verify and the tests bin directions with them.
//
// The Klems Full basis divides the hemisphere into 9 rings bounded at theta = 0, 5, 15, 25, 35,
// 45, 55, 65, 75 and 90 degrees, with 1, 8, 16, 20, 24, 24, 24, 16 and 12 patches. Patches are
// numbered ring by ring from the normal outwards; patch j of a ring of N is centred on the
// azimuth 360 j / N and spans half a patch either side of it, so patch 0 of each ring straddles
// phi = 0 and the numbering runs counterclockwise (+x toward +y). A patch's centre is its ring's
// middle theta and its centre azimuth.
#pragma once

#include <vector>

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

// One ring of a Klems basis: polar bounds (degrees) and how many patches share it.
struct KlemsRing {
  double theta_low = 0.0;
  double theta_high = 0.0;
  int phi_count = 0;
};

// The patches of a Klems basis. Works in whatever frame the caller's directions are in; the
// patch of a direction depends on its polar angle and azimuth only.
class KlemsBasis {
 public:
  // Rings from the normal outwards: the first starts at 0, each starts where the previous ends,
  // the last ends at 90; a ring not at the normal has at least 2 patches.
  explicit KlemsBasis(std::vector<KlemsRing> rings);

  // The LBNL/Klems Full basis (145 patches).
  static const KlemsBasis& Full();

  int PatchCount() const { return patch_count_; }
  const std::vector<KlemsRing>& Rings() const { return rings_; }

  // The patch holding the direction at polar angle theta (0..90) and azimuth phi (any, degrees):
  // ring r for theta_low <= theta < theta_high (the last ring also takes 90), then the patch
  // whose centre azimuth is nearest. -1 for theta outside 0..90 or not a number.
  int PatchOfAngles(double theta, double phi) const;
  // The same for a unit direction; -1 for one with n < 0. With `mirrored`, the azimuth is taken
  // as 180 - phi (a back-side file's frame). The ring comes from n against the cosines of the
  // rings' bounds, without an arc cosine: this is the builder's innermost call.
  int PatchOfDirection(const Direction& d, bool mirrored = false) const;

  // The patch's centre: its ring's middle theta and its centre azimuth 360 j / N (0 at the normal).
  SourceIncidence PatchCentre(int patch) const;
  // The ring the patch lies in.
  int RingOfPatch(int patch) const;
  // Solid angle (sr): 2 pi (cos theta_low - cos theta_high) / N.
  double SolidAngle(int patch) const;
  // Projected solid angle (sr), the integral of cos theta over the patch:
  // pi (cos^2 theta_low - cos^2 theta_high) / N.
  double ProjectedSolidAngle(int patch) const;

 private:
  std::vector<KlemsRing> rings_;
  std::vector<int> first_patch_;  // per ring
  std::vector<double> cos_high_;  // per ring: cos(theta_high)
  int patch_count_ = 0;
};

}  // namespace tabscatter::authoring
