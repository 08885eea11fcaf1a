// What an in-plane scan does not cover, and its tail continued with a fit.
//
// The tables reach over the offset square |a|, |b| <= 1/2 about the straight-through ray: to
// rho = 0.5 along its axes and 0.707 in its corners (45 degrees off the ray). A scan ends at its
// largest measured rho on each side (inplane_scan_source.h), and beyond the farther of the two the
// scan's extension is 0: the tables then hold none of the light the surface sends there.
//
// How much that is, the data cannot say; a fit of them can. For each measured incidence the share
// beyond the scan's reach of the in-grid light of the data continued by the fit (the data inside
// the reach, the fit's tail matched to them beyond: TailExtendedSource) is integrated over the
// offset square in polar coordinates about the straight-through ray (log-spaced in radius, so a
// narrow core is resolved), with the density of node_plans.h, BSDF cos(theta_s) / L.
//
// TailExtendedSource continues each incidence's data beyond its reach with the fit's shape, scaled
// on each side to meet the scan's own value at the junction, so the extension is continuous there:
//     BSDF = fit(rho) (cos^2(psi / 2) s_forward + sin^2(psi / 2) s_backward),
//     s_side = side(reach) / fit(reach),
// psi the azimuth about the straight-through ray as in the scan's own extension. Inside the reach
// it is the scan itself.
//
// An angle table is 0 beyond its largest measured theta_s (angle_table_source.h): its reach is
// that theta_s, per incidence, and the share beyond is the fit's in-grid light at larger theta_s.
// AngleTailExtendedSource continues it there with the fit, scaled at each phi_s to meet the
// table's value at the last measured theta_s.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/fits/abg_fit.h"
#include "authoring/fits/scatter_models.h"
#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/inplane_scan_source.h"

namespace tabscatter::authoring {

// The share of the in-grid light above which build warns that a scan ends too soon.
inline constexpr double kReachShareWarning = 0.005;

struct IncidenceReach {
  double theta_i = 0.0;
  double reach_rho = 0.0;      // the farther side's largest measured rho
  double reach_degrees = 0.0;  // the largest |theta_s - theta_i| measured
  double beyond_share =
      0.0;  // of the in-grid light, the data continued by the fit, beyond reach_rho
};

struct ScanReach {
  ModelParameters fit;
  std::vector<IncidenceReach> incidences;  // MeasuredIncidences order
  double largest_share = 0.0;
  std::string warning;  // in words, when largest_share exceeds kReachShareWarning; else empty
};

// The share of the in-grid light of `bsdf` (of the scattered direction, at incidence k) that lies
// at rho beyond `reach`, or (with `theta_reach` in degrees) at theta_s beyond it; and of a model.
double InGridShareBeyond(const std::function<double(const Direction&)>& bsdf, const Direction& k,
                         double reach, double theta_reach = 90.0);
double InGridShareBeyond(const ModelParameters& model, const Direction& k, double reach,
                         double theta_reach = 90.0);

// An angle table's reach: per incidence (MeasuredIncidences order) its largest measured theta_s.
struct AngleReach {
  ModelParameters fit;
  std::vector<double> theta_i;       // each incidence's polar angle (degrees)
  std::vector<double> theta_reach;   // degrees
  std::vector<double> beyond_share;  // of the in-grid light (as for a scan), at theta_s beyond it
  double largest_share = 0.0;
  std::string warning;  // as for a scan
};
AngleReach AssessAngleReach(const AngleTableSource& table, const ModelParameters& fit,
                            const std::string& shape = "");

class AngleTailExtendedSource final : public ScatterSource {
 public:
  AngleTailExtendedSource(std::unique_ptr<AngleTableSource> table, ModelParameters fit);
  // The same over a table the caller keeps alive.
  AngleTailExtendedSource(const AngleTableSource& table, ModelParameters fit);
  std::string Name() const override;
  std::vector<std::string> Warnings() const override { return table_->Warnings(); }
  bool Reflection() const override { return table_->Reflection(); }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override {
    return table_->MeasuredIncidences();
  }
  bool Isotropic() const override { return table_->Isotropic(); }
  bool MirrorSymmetric() const override { return table_->MirrorSymmetric(); }
  bool Measured() const override { return table_->Measured(); }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  std::vector<MeasuredValue> MeasuredValues() const override { return table_->MeasuredValues(); }

 private:
  std::unique_ptr<AngleTableSource> owned_;
  const AngleTableSource* table_;
  ModelParameters fit_;
  std::vector<double> theta_reach_;  // degrees
};

// `shape` names the fit in the warning ("abg"; ModelKindName when empty).
ScanReach AssessScanReach(const InplaneScanSource& scan, const ModelParameters& fit,
                          const std::string& shape = "");

// The points the fit of a source's reach takes: its measured values as fit points, of a large
// source every n-th, at most kReachFitPoints (the fit only estimates the light beyond the data and
// the tail's shape, which so many points settle, and the build keeps its time).
inline constexpr std::size_t kReachFitPoints = 3000;
std::vector<AbgFitPoint> ReachFitPoints(const ScatterSource& source);

// Where no model makes a physical fit: the power law of the data's last decade of rho, log10 BSDF
// against log10 rho by least squares over the points beyond a tenth of the largest rho, as an ABg
// whose knee lies far below the data (B = 1e-9 rho_max^g); none when those points do not fall
// (a slope that is not negative) or are fewer than 3.
std::optional<ModelParameters> LastDecadePowerLaw(const std::vector<AbgFitPoint>& points);

class TailExtendedSource final : public ScatterSource {
 public:
  TailExtendedSource(std::unique_ptr<InplaneScanSource> scan, ModelParameters fit);
  // The same over a scan the caller keeps alive.
  TailExtendedSource(const InplaneScanSource& scan, ModelParameters fit);
  std::string Name() const override;
  std::vector<std::string> Warnings() const override { return scan_->Warnings(); }
  bool Reflection() const override { return scan_->Reflection(); }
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
  std::unique_ptr<InplaneScanSource> owned_;
  const InplaneScanSource* scan_;
  ModelParameters fit_;
  std::vector<Junction> junctions_;
};

}  // namespace tabscatter::authoring
