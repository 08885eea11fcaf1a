/*
 * Numbers the patches of a hemisphere cut into rings and azimuth sectors, finds the patch that
 * holds a direction, and gives a patch's centre and solid angles. The constructor checks the rings
 * and fills two per-ring tables, the first patch number and the cosine of the outer bound. Both
 * lookups find the ring first, then round the azimuth to a sector and add the ring's first number.
 * Going the other way, RingOfPatch searches the same table, and its range check also covers the
 * centre and solid-angle methods.
 */
#include "authoring/sources/klems_basis.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace tabscatter::authoring {

KlemsBasis::KlemsBasis(std::vector<KlemsRing> rings) : rings_(std::move(rings)) {
  if (rings_.empty() || rings_.front().theta_low != 0.0 || rings_.back().theta_high != 90.0) {
    throw std::invalid_argument("a Klems basis covers theta 0..90");
  }
  for (std::size_t r = 0; r < rings_.size(); ++r) {
    const KlemsRing& ring = rings_[r];
    // Written as a negation so that a bound that is not a number is refused too. Neighbouring
    // bounds must be equal to the last bit, since the lookups test only each ring's upper bound.
    if (!(ring.theta_high > ring.theta_low) || ring.phi_count < (r == 0 ? 1 : 2) ||
        (r > 0 && ring.theta_low != rings_[r - 1].theta_high)) {
      throw std::invalid_argument("Klems basis rings must be contiguous, each with enough patches");
    }
    // Stored before the count grows: the Full basis gives 0, 1, 9, 25, 45, 69, 93, 117, 133 and a
    // total of 145.
    first_patch_.push_back(patch_count_);
    cos_high_.push_back(std::cos(ring.theta_high / kDegreesPerRadian));
    patch_count_ += ring.phi_count;
  }
}

const KlemsBasis& KlemsBasis::Full() {
  static const KlemsBasis full({{0, 5, 1},
                                {5, 15, 8},
                                {15, 25, 16},
                                {25, 35, 20},
                                {35, 45, 24},
                                {45, 55, 24},
                                {55, 65, 24},
                                {65, 75, 16},
                                {75, 90, 12}});
  return full;
}

int KlemsBasis::PatchOfAngles(double theta, double phi) const {
  // An infinite phi must stop here: fmod would make it NaN, which has no defined conversion to
  // int.
  if (!(theta >= 0.0 && theta <= 90.0) || !std::isfinite(phi)) return -1;
  std::size_t r = 0;
  while (r + 1 < rings_.size() && theta >= rings_[r].theta_high) ++r;
  const int count = rings_[r].phi_count;
  phi = std::fmod(phi, 360.0);
  if (phi < 0.0) phi += 360.0;
  // Patch j spans 360 (j - 1/2) / N .. 360 (j + 1/2) / N; the last wraps back to patch 0.
  int j = static_cast<int>(std::floor(phi * count / 360.0 + 0.5));
  // With 8 patches, phi = 350 gives floor(7.78 + 0.5) = 8, which is patch 0.
  if (j >= count) j -= count;
  return first_patch_[r] + j;
}

int KlemsBasis::PatchOfDirection(const Direction& d, bool mirrored) const {
  // A NaN n fails this test as well. The horizon, n = 0, falls to the last ring, whose own bound
  // the loop never tests.
  if (!(d.n >= 0.0)) return -1;
  // theta >= theta_high exactly when n <= cos(theta_high).
  std::size_t r = 0;
  while (r + 1 < rings_.size() && d.n <= cos_high_[r]) ++r;
  const int count = rings_[r].phi_count;
  if (count == 1) return first_patch_[r];
  double phi = std::atan2(d.m, d.l) * kDegreesPerRadian;  // -180..180
  if (mirrored) phi = 180.0 - phi;                        // 0..360
  if (phi < 0.0) phi += 360.0;
  // Patch j spans 360 (j - 1/2) / N .. 360 (j + 1/2) / N; the last wraps back to patch 0.
  int j = static_cast<int>(std::floor(phi * count / 360.0 + 0.5));
  if (j >= count) j -= count;
  return first_patch_[r] + j;
}

int KlemsBasis::RingOfPatch(int patch) const {
  if (patch < 0 || patch >= patch_count_)
    throw std::out_of_range(fmt::format("no Klems patch {}", patch));
  int r = 0;
  while (r + 1 < static_cast<int>(rings_.size()) &&
         patch >= first_patch_[static_cast<std::size_t>(r) + 1])
    ++r;
  return r;
}

SourceIncidence KlemsBasis::PatchCentre(int patch) const {
  const std::size_t r = static_cast<std::size_t>(RingOfPatch(patch));
  const KlemsRing& ring = rings_[r];
  // A single patch round the normal is a cap, so its centre is the normal itself and not the
  // ring's middle theta.
  if (r == 0 && ring.phi_count == 1) return {0.0, 0.0};
  const int j = patch - first_patch_[r];
  return {0.5 * (ring.theta_low + ring.theta_high), 360.0 * j / ring.phi_count};
}

double KlemsBasis::SolidAngle(int patch) const {
  const KlemsRing& ring = rings_[static_cast<std::size_t>(RingOfPatch(patch))];
  const double c0 = std::cos(ring.theta_low / kDegreesPerRadian),
               c1 = std::cos(ring.theta_high / kDegreesPerRadian);
  return 2.0 * kPi * (c0 - c1) / ring.phi_count;
}

double KlemsBasis::ProjectedSolidAngle(int patch) const {
  const KlemsRing& ring = rings_[static_cast<std::size_t>(RingOfPatch(patch))];
  const double c0 = std::cos(ring.theta_low / kDegreesPerRadian),
               c1 = std::cos(ring.theta_high / kDegreesPerRadian);
  // The cosines telescope from ring to ring, so the sum over all patches is pi.
  return kPi * (c0 * c0 - c1 * c1) / ring.phi_count;
}

}  // namespace tabscatter::authoring
