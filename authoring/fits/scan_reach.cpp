/*
 * Estimates how much in-grid light lies past the end of measured data and continues the data there
 * with a fitted model. Both assessments wrap the data in the matching extended source, integrate
 * it over the offset square with InGridShareBeyond, and word a warning when the largest share
 * passes the threshold. The extended sources return the data inside the reach and the fit outside
 * it, scaled to meet the data at the edge; the scan version computes its scales in the
 * constructor, the angle-table version at each call. ReachFitPoints thins the points for a fit,
 * and LastDecadePowerLaw makes a fallback model from points.
 */
#include "authoring/fits/scan_reach.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "authoring/support/parallel.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

double InGridShareBeyond(const std::function<double(const Direction&)>& bsdf, const Direction& k,
                         double reach, double theta_reach) {
  // The cosine falls as theta grows, so theta_s beyond the reach means d.n below n_reach. The
  // default of 90 degrees gives practically 0, and directions with d.n at or below 0 are skipped,
  // so the rho test alone then decides.
  const double n_reach = std::cos(theta_reach / kDegreesPerRadian);
  // Radius r about the straight-through ray in offset space, r dr dpsi = r^2 du dpsi with
  // u = ln r, from 1e-7 to the corner in segments that break where the integrand does (at the
  // reach, and at 0.5 where the square starts to cut the rings): the midpoint rule in u within
  // each segment and in psi.
  constexpr int kRadiiPerSegment = 300, kAzimuths = 720;
  std::vector<double> breaks{1e-7, 0.5, std::sqrt(0.5)};
  // A reach outside the range, HUGE_VAL included, adds no break and leaves two segments; one
  // inside makes three. A reach of exactly 0.5 adds a segment of zero width, which contributes 0.
  if (reach > breaks.front() && reach < breaks.back()) breaks.push_back(reach);
  std::sort(breaks.begin(), breaks.end());
  const int segments = static_cast<int>(breaks.size()) - 1;
  const double dpsi = 2.0 * kPi / kAzimuths;
  const ScatterFrame frame = FrameAbout(k);
  const int cells = segments * kRadiiPerSegment;
  // Each cell writes only its own slot, so the loop needs no lock, and the sums taken afterwards
  // in cell order do not depend on how the work was scheduled. bsdf must bear concurrent calls.
  std::vector<double> all(static_cast<std::size_t>(cells), 0.0), beyond(all);
  ParallelFor(cells, 0, [&](int cell) {
    // One index covers segment and radius: with 300 radii a segment, cell 605 is segment 2, radius
    // 5.
    const int segment = cell / kRadiiPerSegment, i = cell % kRadiiPerSegment;
    const double u_low = std::log(breaks[static_cast<std::size_t>(segment)]);
    const double du =
        (std::log(breaks[static_cast<std::size_t>(segment) + 1]) - u_low) / kRadiiPerSegment;
    const double r = std::exp(u_low + (i + 0.5) * du);
    double sum = 0.0, outer = 0.0;
    for (int j = 0; j < kAzimuths; ++j) {
      const double psi = (j + 0.5) * dpsi;
      const double a = r * std::cos(psi), b = r * std::sin(psi);
      if (std::fabs(a) > 0.5 || std::fabs(b) > 0.5) continue;
      // r stays below sqrt(0.5), so this root is at least about 0.707 and the division by it below
      // stays bounded.
      const double big_l = std::sqrt(1.0 - a * a - b * b);
      const Direction d = OffsetToDirection(frame, a, b, big_l);
      if (!(d.n > 0.0)) continue;
      // rho is taken anew from the direction cosines because reach is a distance in l and m, while
      // r is measured in the frame about the ray.
      const double rho = std::hypot(d.l - k.l, d.m - k.m);
      const double p = bsdf(d) * d.n / big_l;
      sum += p;
      if (rho > reach || d.n < n_reach) outer += p;
    }
    all[static_cast<std::size_t>(cell)] = sum * r * r * du * dpsi;
    beyond[static_cast<std::size_t>(cell)] = outer * r * r * du * dpsi;
  });
  double total = 0.0, outer = 0.0;
  for (int c = 0; c < cells; ++c) {
    total += all[static_cast<std::size_t>(c)];
    outer += beyond[static_cast<std::size_t>(c)];
  }
  // With no light at all the share is 0 instead of 0 / 0.
  return total > 0.0 ? outer / total : 0.0;
}

double InGridShareBeyond(const ModelParameters& model, const Direction& k, double reach,
                         double theta_reach) {
  return InGridShareBeyond(
      [&](const Direction& d) { return ModelBsdf(model, std::hypot(d.l - k.l, d.m - k.m)); }, k,
      reach, theta_reach);
}

ScanReach AssessScanReach(const InplaneScanSource& scan, const ModelParameters& fit,
                          const std::string& shape) {
  // Only borrows the scan. Its constructor throws std::invalid_argument for unusable fit
  // parameters, so that happens before any integration.
  const TailExtendedSource continued(scan, fit);
  ScanReach out;
  out.fit = fit;
  const std::vector<SourceIncidence>& incidences = scan.MeasuredIncidences();
  const IncidenceReach* least = nullptr;
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    const int index = static_cast<int>(i);
    IncidenceReach r;
    r.theta_i = incidences[i].theta;
    r.reach_rho = std::max(scan.Forward(index).Reach(), scan.Backward(index).Reach());
    for (const InplaneScanSource::ScanPoint& p : scan.Points(index))
      r.reach_degrees = std::max(r.reach_degrees, std::fabs(p.theta_s - r.theta_i));
    const Direction k = DirectionFromAngles(r.theta_i, 0.0);
    r.beyond_share = InGridShareBeyond(
        [&](const Direction& d) { return continued.Bsdf(index, k, d); }, k, r.reach_rho);
    out.incidences.push_back(r);
  }
  for (const IncidenceReach& r : out.incidences) {
    // Pointers are taken only now that the vector is full, since push_back may move its elements.
    // least ends on the largest share, the first among equals; with no incidences it stays null,
    // the share 0 and the warning empty.
    if (!least || r.beyond_share > least->beyond_share) least = &r;
  }
  if (least) out.largest_share = least->beyond_share;
  if (least && least->beyond_share > kReachShareWarning) {
    out.warning = fmt::format(
        "the scan reaches {:.3g} degrees from {} (rho {:.3g} at theta_i {:g}); a fit of it ({}) "
        "puts {:.1f}% of the in-grid light beyond: the tables hold none of it; extend with "
        "--extend-tail, or measure further",
        least->reach_degrees, ScatterWordsFor(scan.Reflection()).ray, least->reach_rho,
        least->theta_i, shape.empty() ? ModelKindName(fit.kind) : shape,
        100.0 * least->beyond_share);
  }
  return out;
}

std::vector<AbgFitPoint> ReachFitPoints(const ScatterSource& source) {
  std::vector<AbgFitPoint> points = AbgFitPoints(source).points;
  if (points.size() <= kReachFitPoints) return points;
  // Rounded up, so the limit holds: 7000 points give a stride of 3 and 2334 points kept, where
  // rounding down to 2 would keep 3500.
  const std::size_t stride = (points.size() + kReachFitPoints - 1) / kReachFitPoints;
  std::vector<AbgFitPoint> every;
  for (std::size_t i = 0; i < points.size(); i += stride) every.push_back(points[i]);
  return every;
}

std::optional<ModelParameters> LastDecadePowerLaw(const std::vector<AbgFitPoint>& points) {
  double rho_max = 0.0;
  for (const AbgFitPoint& p : points) rho_max = std::max(rho_max, p.rho);
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, n = 0.0;
  for (const AbgFitPoint& p : points) {
    if (!(p.rho >= 0.1 * rho_max && p.rho > 0.0 && p.bsdf > 0.0)) continue;
    const double x = std::log10(p.rho), y = std::log10(p.bsdf);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    n += 1.0;
  }
  const double spread = sxx - sx * sx / n;
  // With no usable point n is 0 and the spread NaN, and the count test returns first. Points that
  // share one rho have no spread to define a slope.
  if (n < 3.0 || !(spread > 0.0)) return std::nullopt;
  const double slope = (sxy - sx * sy / n) / spread;
  if (!(slope < 0.0)) return std::nullopt;
  // The line log10 BSDF = intercept - g log10 rho is BSDF = 10^intercept / rho^g. BSDF 25, 6.25
  // and 1 at rho 0.02, 0.04 and 0.1 give g = 2, A = 0.01 and B = 1e-11; B may not be 0, as
  // CheckModelParameters refuses that.
  const double g = -slope, intercept = (sy - slope * sx) / n;
  return ModelParameters{ModelKind::kAbg,
                         {std::pow(10.0, intercept), 1e-9 * std::pow(rho_max, g), g}};
}

// Delegates while the parameter still owns the scan, then takes ownership. Moving the pointer
// leaves the scan where it is, so scan_ stays valid; a null pointer must not be passed.
TailExtendedSource::TailExtendedSource(std::unique_ptr<InplaneScanSource> scan, ModelParameters fit)
    : TailExtendedSource(*scan, std::move(fit)) {
  owned_ = std::move(scan);
}

TailExtendedSource::TailExtendedSource(const InplaneScanSource& scan, ModelParameters fit)
    : scan_(&scan), fit_(std::move(fit)) {
  CheckModelParameters(fit_);
  const std::vector<SourceIncidence>& incidences = scan_->MeasuredIncidences();
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    const int index = static_cast<int>(i);
    Junction j;
    j.beta0 = std::sin(incidences[i].theta / kDegreesPerRadian);
    j.reach = std::max(scan_->Forward(index).Reach(), scan_->Backward(index).Reach());
    const double model = ModelBsdf(fit_, j.reach);
    // Where the model underflows to 0 no scale exists; both stay 0 and the tail of this incidence
    // is 0.
    if (model > 0.0) {
      // With a model value of 0.04 at the reach and side values of 0.02 and 0.01, the scales are
      // 0.5 and 0.25.
      j.forward = scan_->Forward(index).Evaluate(j.reach) / model;
      j.backward = scan_->Backward(index).Evaluate(j.reach) / model;
    }
    junctions_.push_back(j);
  }
}

std::string TailExtendedSource::Name() const {
  return scan_->Name() + " with its tail continued by " + ModelKindName(fit_.kind);
}

double TailExtendedSource::Bsdf(int incidence, const Direction& incoming,
                                const Direction& scattered) const {
  const Junction& j = junctions_.at(static_cast<std::size_t>(incidence));
  const double dx = scattered.l - j.beta0;
  const double rho = std::hypot(dx, scattered.m);
  if (rho <= j.reach) return scan_->Bsdf(incidence, incoming, scattered);
  // dx / rho is cos(psi), so this is cos^2(psi / 2): 1 straight forward, 0 straight backward, 0.5
  // across. Scales of 0.5 and 0.25 thus give 0.375 times the model across the plane. rho exceeds
  // the reach here, so it is not 0.
  const double forward_weight = 0.5 * (1.0 + dx / rho);
  return ModelBsdf(fit_, rho) * (forward_weight * j.forward + (1.0 - forward_weight) * j.backward);
}

}  // namespace tabscatter::authoring

namespace tabscatter::authoring {

namespace {

// Each incidence's largest measured theta_s (degrees), from the table's points.
std::vector<double> ThetaReachOf(const AngleTableSource& table) {
  // An incidence without measured values keeps a reach of 0.
  std::vector<double> reach(table.MeasuredIncidences().size(), 0.0);
  for (const MeasuredValue& v : table.MeasuredValues()) {
    double& r = reach.at(static_cast<std::size_t>(v.incidence));
    // Rounding can push n slightly past 1, where acos would return NaN; the clamp prevents it.
    r = std::max(r, std::acos(std::clamp(v.scattered.n, -1.0, 1.0)) * kDegreesPerRadian);
  }
  return reach;
}

}  // namespace

AngleReach AssessAngleReach(const AngleTableSource& table, const ModelParameters& fit,
                            const std::string& shape) {
  const AngleTailExtendedSource continued(table, fit);
  AngleReach out;
  out.fit = fit;
  out.theta_reach = ThetaReachOf(table);
  const std::vector<SourceIncidence>& incidences = table.MeasuredIncidences();
  std::size_t largest = 0;
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    out.theta_i.push_back(incidences[i].theta);
    const Direction k = DirectionFromAngles(incidences[i].theta, incidences[i].phi);
    const int index = static_cast<int>(i);
    // An infinite rho reach switches the rho test off, so only theta_s beyond the table's own
    // reach counts.
    out.beyond_share.push_back(
        InGridShareBeyond([&](const Direction& d) { return continued.Bsdf(index, k, d); }, k,
                          HUGE_VAL, out.theta_reach[i]));
    if (out.beyond_share[i] > out.beyond_share[largest]) largest = i;
  }
  // Must precede the indexing below: without incidences there is no element at largest.
  if (incidences.empty()) return out;
  out.largest_share = out.beyond_share[largest];
  if (out.largest_share > kReachShareWarning) {
    out.warning = fmt::format(
        "the angle table reaches theta_s {:.3g} degrees at theta_i {:g}, phi_i {:g}; a fit of it "
        "({}) puts {:.1f}% of the in-grid light beyond: the tables hold none of it; extend with "
        "--extend-tail, or measure further",
        out.theta_reach[largest], incidences[largest].theta, incidences[largest].phi,
        shape.empty() ? ModelKindName(fit.kind) : shape, 100.0 * out.largest_share);
  }
  return out;
}

AngleTailExtendedSource::AngleTailExtendedSource(std::unique_ptr<AngleTableSource> table,
                                                 ModelParameters fit)
    : AngleTailExtendedSource(*table, std::move(fit)) {
  owned_ = std::move(table);
}

// The reaches are gathered once here because Bsdf needs one at every call, and finding them walks
// all the measured values.
AngleTailExtendedSource::AngleTailExtendedSource(const AngleTableSource& table, ModelParameters fit)
    : table_(&table), fit_(std::move(fit)), theta_reach_(ThetaReachOf(table)) {
  CheckModelParameters(fit_);
}

std::string AngleTailExtendedSource::Name() const {
  return table_->Name() + " with its tail continued by " + ModelKindName(fit_.kind);
}

double AngleTailExtendedSource::Bsdf(int incidence, const Direction& incoming,
                                     const Direction& scattered) const {
  const double reach = theta_reach_.at(static_cast<std::size_t>(incidence));
  const double theta_s = std::acos(std::clamp(scattered.n, -1.0, 1.0)) * kDegreesPerRadian;
  if (theta_s <= reach) return table_->Bsdf(incidence, incoming, scattered);
  // The junction: the same azimuth at the last measured theta_s (a hair inside it).
  const SourceIncidence& m = table_->MeasuredIncidences()[static_cast<std::size_t>(incidence)];
  const Direction k = DirectionFromAngles(m.theta, m.phi);
  const double phi_s = std::atan2(scattered.m, scattered.l) * kDegreesPerRadian;
  // At the reach itself, rounding could land just outside the table, where it is 0, and the whole
  // tail at this azimuth would vanish.
  const Direction junction = DirectionFromAngles(reach * (1.0 - 1e-9), phi_s);
  const double at_junction = ModelBsdf(fit_, std::hypot(junction.l - k.l, junction.m - k.m));
  if (!(at_junction > 0.0)) return 0.0;
  // A table value of 0.02 where the fit gives 0.05 makes the scale 0.4, so where the fit has
  // fallen to 0.01 the tail is 0.004. A table value of 0 at the junction makes the tail 0 along
  // this azimuth.
  const double scale = table_->Bsdf(incidence, incoming, junction) / at_junction;
  return scale * ModelBsdf(fit_, std::hypot(scattered.l - k.l, scattered.m - k.m));
}

}  // namespace tabscatter::authoring
