// What an in-plane scan does not cover, and its tail continued with a fit.
//
// The tables reach over the offset square |a|, |b| <= 1/2 about the straight-through ray: to
// rho = 0.5 along its axes and 0.707 in its corners (45 degrees off the ray). A scan ends at its
// largest measured rho on each side (inplane_scan_source.h), and beyond the farther of the two the
// scan's extension is 0: the tables then hold none of the light the surface sends there.
//
// How much that is, the data cannot say; a fit of them can. For each measured incidence the share
// of the fit's in-grid light at rho beyond the scan's reach is integrated over the offset square
// in polar coordinates about the straight-through ray (log-spaced in radius, so a narrow core is
// resolved), with the density of node_plans.h, BSDF cos(theta_s) / L.
//
// TailExtendedSource continues each incidence's data beyond its reach with the fit's shape, scaled
// on each side to meet the scan's own value at the junction, so the extension is continuous there:
//     BSDF = fit(rho) (cos^2(psi / 2) s_forward + sin^2(psi / 2) s_backward),
//     s_side = side(reach) / fit(reach),
// psi the azimuth about the straight-through ray as in the scan's own extension. Inside the reach
// it is the scan itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "authoring/fits/scatter_models.h"
#include "authoring/sources/inplane_scan_source.h"

namespace tabscatter::authoring {

// The share of the in-grid light above which build warns that a scan ends too soon.
inline constexpr double kReachShareWarning = 0.005;

struct IncidenceReach {
  double theta_i = 0.0;
  double reach_rho = 0.0;      // the farther side's largest measured rho
  double reach_degrees = 0.0;  // the largest |theta_s - theta_i| measured
  double beyond_share = 0.0;   // of the fit's in-grid light, at rho beyond reach_rho
};

struct ScanReach {
  ModelParameters fit;
  std::vector<IncidenceReach> incidences;  // MeasuredIncidences order
  double largest_share = 0.0;
  std::string warning;  // in words, when largest_share exceeds kReachShareWarning; else empty
};

// The share of `model`'s in-grid light (incidence k) that lies at rho beyond `reach`.
double InGridShareBeyond(const ModelParameters& model, const Direction& k, double reach);

ScanReach AssessScanReach(const InplaneScanSource& scan, const ModelParameters& fit);

class TailExtendedSource final : public ScatterSource {
 public:
  TailExtendedSource(std::unique_ptr<InplaneScanSource> scan, ModelParameters fit);
  std::string Name() const override;
  std::vector<std::string> Warnings() const override { return scan_->Warnings(); }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override {
    return scan_->MeasuredIncidences();
  }
  bool Isotropic() const override { return true; }
  bool MirrorSymmetric() const override { return scan_->MirrorSymmetric(); }
  bool Measured() const override { return scan_->Measured(); }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  std::vector<MeasuredValue> MeasuredValues() const override { return scan_->MeasuredValues(); }
  double Reach(int incidence) const {
    return junctions_.at(static_cast<std::size_t>(incidence)).reach;
  }

 private:
  struct Junction {
    double beta0 = 0.0, reach = 0.0, forward = 0.0, backward = 0.0;  // the scales s_side
  };
  std::unique_ptr<InplaneScanSource> scan_;
  ModelParameters fit_;
  std::vector<Junction> junctions_;
};

}  // namespace tabscatter::authoring
