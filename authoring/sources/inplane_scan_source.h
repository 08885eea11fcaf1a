// A BSDF measured along the plane of incidence (an in-plane scan of a goniometric scatterometer),
// read from a CSV table and extended to the whole hemisphere under the assumption that the surface
// is isotropic and its scatter shift-invariant in direction cosines:
//
//   theta_i,theta_s,bsdf        (or theta_i,theta_s,dsf for BSDF x cos(theta_s))
//
// in degrees, one line per measured point, each incidence's points one block of lines.
//
// Directions of travel, as everywhere in the library's frame (scatter_source.h). The incoming ray
// travels in the x-z plane toward +x at polar angle theta_i (0..90): k = (sin theta_i, 0,
// cos theta_i). theta_s (-90..90) is signed within that plane: the scattered ray travels along
// (sin theta_s, 0, cos theta_s), positive theta_s toward +x, negative toward -x. The
// straight-through ray is therefore theta_s = theta_i, and a scan at normal incidence runs
// symmetrically about theta_s = 0.
//
//              z (normal)
//     theta_s < 0   |   theta_s > 0        backward side: theta_s < theta_i
//             \     |     /  . k continued (theta_s = theta_i)
//              \    |    / .               forward side:  theta_s > theta_i
//               \   |   /.                 (away from the normal, beyond the unscattered ray)
//                \  |  .
//   ---------------+*-------------------> x
//                  .|
//                k  |   theta_i from the normal, in the x-z plane, toward +x
//
// The 2-D extension. In direction cosines beta = (d.l, d.m), the projection of a direction of
// travel onto the surface, the straight-through ray lies at beta0 = (sin theta_i, 0) and a scan
// point at (sin theta_s, 0): its distance from beta0 is rho = |sin theta_s - sin theta_i|. The scan
// gives two profiles in rho: the forward side F(rho) (theta_s > theta_i) and the backward side
// B(rho) (theta_s < theta_i). For a direction whose beta lies at distance rho from beta0 and at
// azimuth psi about it (psi = 0 toward +x, the forward side; psi = 180 the backward side),
//
//     BSDF = cos^2(psi / 2) F(rho) + sin^2(psi / 2) B(rho),    cos^2(psi / 2) = (1 + cos psi) / 2.
//
// Each side holds exactly on its own half of the plane of incidence; the transmittance is the mean
// of the two sides' rotationally symmetric extensions (where the rings about beta0 lie whole in
// the hemisphere), and a surface whose two sides agree (one function of rho, as ABg) is extended
// exactly. Why these weights: InplaneScanSource::Bsdf in the .cpp.
//
// Each side is interpolated linearly in log BSDF against log rho between its points, the form
// stray-light data take (a power law is a straight line). Zero values are allowed; a segment with
// a zero end, or between two points so close that their log rho is the same double, is linear in
// BSDF against rho instead.
//   - The core, inside the smallest measured rho: the profile starts at rho = 0 from the value on
//     the straight-through ray, which both sides share (so the extension is continuous there): the
//     scan's own point at theta_s = theta_i when it has one, else the value interpolated at it
//     across the gap between the two innermost points, linearly in log BSDF against theta_s'
//     direction cosine. From rho = 0 to the first point, log BSDF is linear in rho (a power law
//     cannot reach rho = 0). A scan whose steps are wider than the core's knee cannot say how the
//     core is shaped: fit ABg to it (abg_fit.h) rather than build from it.
//   - Beyond the largest measured rho: where one side ends sooner (the forward side reaches the
//     horizon at rho = 1 - sin theta_i, the backward side at 1 + sin theta_i, so a full scan's
//     sides always differ in reach at oblique incidence), it continues with the shape of the other
//     side, scaled to meet its own last value: the curve the two sides share, not a floor made up.
//     Beyond the reach of both sides (or where the other side is 0 at the junction) the BSDF is 0,
//     as an angle table is 0 outside its measured theta_s.
//
// Incidences: each scanned theta_i is one measured incidence at phi_i = 0. The source is
// isotropic (Isotropic() is true): the resampler turns each scan to the node's azimuth, and blends
// nodes between scanned polar angles linearly in theta_i in the frame that moves with the ray
// (resampling.h), as for angle tables.
//
// Refused, with one line naming the file, the line and the value: a blank file, a missing or wrong
// header, a line with another count of fields, a field that is not a whole number (junk, not a
// number, infinite, out of range), a negative value, theta_i outside 0..90 or theta_s outside
// -90..90, a nonzero dsf at theta_s = +-90 (or one so near it that dsf / cos(theta_s) passes the
// largest double), a theta_s given twice for one incidence or out of
// order (each scan runs one way, ascending or descending), an incidence scanned in two separate
// blocks, a scan that never reaches the straight-through ray (no point on one side of
// theta_s = theta_i), and a side whose continuation with the other's shape passes the largest
// double.
// Blank lines and lines starting with '#' are skipped; a UTF-8 byte order mark and CRLF line ends
// are accepted; spaces and tabs around a field are ignored (the CSV itself: csv_table.h).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

class TableRows;  // csv_table.h

// One side of a scan as a profile in rho (direction cosines from the straight-through ray).
class ScanProfile {
 public:
  // `rho` ascending from 0 (the straight-through value), `values` (>= 0) at each.
  ScanProfile(std::vector<double> rho, std::vector<double> values);
  ScanProfile() = default;

  // The BSDF at distance rho >= 0; `log_rho` is log(rho) (unused at rho = 0).
  double Evaluate(double rho, double log_rho) const;
  double Evaluate(double rho) const;

  // The profile continued beyond its last point with `other`'s shape, scaled to meet this
  // profile's last value; unchanged when `other` reaches no further or is 0 at the junction. A
  // continued value beyond the largest double is infinite (the reader refuses such a scan).
  ScanProfile ContinuedWith(const ScanProfile& other) const;

  const std::vector<double>& Rho() const { return rho_; }
  const std::vector<double>& Values() const { return values_; }
  double Reach() const { return rho_.empty() ? 0.0 : rho_.back(); }

 private:
  // Whether segment k (k >= 1) is a power law: both ends above 0, apart in log rho.
  bool IsPowerLaw(std::size_t k) const;

  std::vector<double> rho_, values_, log_rho_, slope_;
};

class InplaneScanSource final : public ScatterSource {
 public:
  // One measured point of a scan, as read (a dsf already divided by cos theta_s).
  struct ScanPoint {
    double theta_s = 0.0;
    double bsdf = 0.0;
    std::size_t line = 0;
  };

  // Reads and checks the whole file. `reflection`: the values are a BRDF measured on the side the
  // light comes from, about the specular ray at theta_s = theta_i (the drawing above, the ray k
  // then mirrored into the upper half). Throws SourceError naming the file, line and value at
  // fault. A scan that peaks at theta_s = -theta_i is warned of (PeakConventionWarning).
  static std::unique_ptr<InplaneScanSource> Read(const std::string& path, bool reflection = false);

  // The same from the file's text; `name` stands for the file in messages.
  static std::unique_ptr<InplaneScanSource> Parse(std::string_view text, const std::string& name,
                                                  bool reflection = false);

  // The same from arrays in memory, the three columns theta_i, theta_s and the value (BSDF, or
  // with `dsf` BSDF x cos(theta_s)), point i the i-th of each: the same checks and the same
  // source as a file of those numbers, faults named by point ("NAME: point 17: ...").
  static std::unique_ptr<InplaneScanSource> FromArrays(
      std::span<const std::span<const double>> columns, bool dsf, const std::string& name,
      bool reflection = false);

  // The reader itself, over rows from either (csv_table.h).
  static std::unique_ptr<InplaneScanSource> FromRows(TableRows& rows, const std::string& name,
                                                     bool reflection = false);

  std::string Name() const override { return name_; }
  std::vector<std::string> Warnings() const override { return warnings_; }
  // One incidence per scanned theta_i, at phi_i = 0, in file order.
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return incidences_; }
  bool Isotropic() const override { return true; }
  // The extension above for scan `incidence`; `incoming` is not used (the scan's own
  // straight-through ray is). Throws std::out_of_range for an index outside MeasuredIncidences().
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  // Every scan point, in the plane of incidence (phi_s 0 for theta_s >= 0, else 180).
  std::vector<MeasuredValue> MeasuredValues() const override;

  // Scan `incidence`'s points in ascending theta_s, and its two sides as extended.
  const std::vector<ScanPoint>& Points(int incidence) const;
  const ScanProfile& Forward(int incidence) const;
  const ScanProfile& Backward(int incidence) const;

 private:
  InplaneScanSource() = default;

  struct Scan {
    double beta0 = 0.0;  // sin theta_i
    std::vector<ScanPoint> points;
    ScanProfile forward, backward;
  };
  const Scan& ScanAt(int incidence) const;

  std::string name_;
  std::vector<SourceIncidence> incidences_;
  std::vector<Scan> scans_;
  std::vector<std::string> warnings_;
};

}  // namespace tabscatter::authoring
