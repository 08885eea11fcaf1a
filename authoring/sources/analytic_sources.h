// Scatter sources given by a formula instead of a file: defined at every incidence, so they list
// no measured incidences and the resampler evaluates them at each node's own incidence.
//
//   LambertianSource  a perfectly diffuse transmitter, BSDF = rho / pi. Its hemispherical
//                     transmittance is rho at every incidence.
//   GaussianSource    a lobe about the straight-through ray, Gaussian in the angle gamma between
//                     the scattered and the unscattered direction: BSDF = C exp(-gamma^2 / (2 s^2)).
//                     C makes the hemispherical transmittance at normal incidence equal `total`:
//                     C = total / (2 pi I), I = integral over 0..pi/2 of exp(-g^2 / (2 s^2)) cos g sin g dg.
//                     The BSDF depends on gamma alone, so at oblique incidence the transmittance
//                     falls a little (the cos(theta_s) of the lobe's directions falls with it).
//   AbgSource         the Harvey-Shack ABg model, BSDF = A / (B + |beta - beta0|^g), where beta and
//                     beta0 are the projections onto the surface plane (the x, y components) of the
//                     scattered and of the unscattered direction of travel. It is shift-invariant in
//                     direction cosines; since cos(theta_s) d omega = d beta_x d beta_y, its
//                     transmittance at normal incidence and g = 2 is pi A ln(1 + 1/B).
//   SkewedLobeSource  a lobe that is not rotationally symmetric about the normal: Gaussian in
//                     direction cosines, BSDF cos(theta_s) = C exp(-dx^2/(2 sx^2) - dy^2/(2 sy^2)),
//                     (dx, dy) = beta - (1 + shift) beta0: wider along x than along y and pushed
//                     outward from the straight-through ray. It is symmetric under the mirrors
//                     x -> -x and y -> -y, as the library's quadrant mirroring assumes, and so
//                     proves the azimuth convention and the mirroring end to end.
#pragma once

#include <vector>

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

class LambertianSource : public ScatterSource {
 public:
  explicit LambertianSource(double rho);  // 0 < rho <= 1, else std::invalid_argument
  std::string Name() const override;
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  bool Isotropic() const override { return true; }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;

 private:
  double rho_;
  std::vector<SourceIncidence> none_;
};

class GaussianSource : public ScatterSource {
 public:
  // Width s in degrees (above 0), transmittance `total` at normal incidence (0 < total <= 1).
  GaussianSource(double sigma_degrees, double total);
  std::string Name() const override;
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  bool Isotropic() const override { return true; }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  double peak() const { return peak_; }

 private:
  double sigma_;  // radians
  double total_;
  double peak_;  // C
  std::vector<SourceIncidence> none_;
};

class AbgSource : public ScatterSource {
 public:
  // A > 0, B > 0, g >= 0, all finite, else std::invalid_argument.
  AbgSource(double a, double b, double g);
  std::string Name() const override;
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  bool Isotropic() const override { return true; }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;

 private:
  double a_, b_, g_;
  std::vector<SourceIncidence> none_;
};

class SkewedLobeSource : public ScatterSource {
 public:
  // Widths (direction cosines, above 0) along x and y, the outward shift (a fraction of beta0)
  // and the transmittance the lobe would have if it lay whole in the hemisphere.
  SkewedLobeSource(double sigma_x, double sigma_y, double shift, double total);
  std::string Name() const override;
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;

 private:
  double sigma_x_, sigma_y_, shift_, total_;
  std::vector<SourceIncidence> none_;
};

}  // namespace tabscatter::authoring
