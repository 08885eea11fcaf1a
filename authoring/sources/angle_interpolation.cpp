#include "authoring/sources/angle_interpolation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include <nanoflann.hpp>

#include "authoring/sources/source_files.h"

namespace tabscatter::authoring {

namespace {

constexpr std::size_t kMinimumDirections = 4;
// Scattered interpolation: the fit uses kFitPoints neighbours; the next one sets the weights'
// radius R.
constexpr std::size_t kFitPoints = 8;
constexpr std::size_t kSearchPoints = kFitPoints + 1;

std::string IncidenceText(const SourceIncidence& incidence) {
  return fmt::format("incidence theta_i={} phi_i={}", FormatNumber(incidence.theta),
                     FormatNumber(incidence.phi));
}

// True when ascending azimuths in [0, 360) go round the circle: the step from the last through
// 360 to the first is no wider than the widest step between neighbours.
bool AzimuthsGoRound(const std::vector<double>& phis) {
  double widest_step = 0.0;
  for (std::size_t j = 1; j < phis.size(); ++j)
    widest_step = std::max(widest_step, phis[j] - phis[j - 1]);
  return phis.front() + 360.0 - phis.back() <= widest_step * (1.0 + 1e-12);
}

// The mean of `values` (finite, not negative, at least one): their sum over their count while the
// sum stays within the range of a double, else the sum of each over the count, kept at most the
// largest (so that values near the largest double have a finite mean).
double MeanOf(std::span<const double> values) {
  double sum = 0.0;
  for (const double v : values) sum += v;
  const double count = static_cast<double>(values.size());
  if (std::isfinite(sum)) return sum / count;
  sum = 0.0;
  for (const double v : values) sum += v / count;
  return std::min(sum, *std::max_element(values.begin(), values.end()));
}

// Bilinear interpolation on a full (theta_s, phi_s) grid.
class GridInterpolator final : public AngleInterpolator {
 public:
  // `thetas` ascending (the first may be 0, the normal), `phis` ascending in [0, 360), `values`
  // row by row (one row per theta). `normal_measured`: a first row at theta 0 holds a measured
  // value (else, if there is one, it was made from the first ring).
  GridInterpolator(std::vector<double> thetas, std::vector<double> phis, std::vector<double> values,
                   bool normal_measured)
      : thetas_(std::move(thetas)),
        phis_(std::move(phis)),
        values_(std::move(values)),
        wrap_step_(phis_.front() + 360.0 - phis_.back()),
        wraps_(AzimuthsGoRound(phis_)),
        normal_measured_(normal_measured) {}

  double Evaluate(const Direction&, double theta, double phi) const override {
    if (theta < thetas_.front() || theta > thetas_.back()) return 0.0;
    // The azimuth step [j0, j1] holding phi and phi's fraction across it.
    std::size_t j0 = 0, j1 = 0;
    double phi_fraction = 0.0;
    if (phi >= phis_.front() && phi <= phis_.back()) {
      j0 = static_cast<std::size_t>(std::upper_bound(phis_.begin(), phis_.end(), phi) -
                                    phis_.begin()) -
           1;
      j0 = std::min(j0, phis_.size() - 2);
      j1 = j0 + 1;
      phi_fraction = (phi - phis_[j0]) / (phis_[j1] - phis_[j0]);
    } else {
      if (!wraps_) return 0.0;
      // The step from the last azimuth through 360 to the first.
      j0 = phis_.size() - 1;
      j1 = 0;
      const double past_last =
          phi >= phis_.back() ? phi - phis_.back() : phi + 360.0 - phis_.back();
      phi_fraction = past_last / wrap_step_;
    }
    std::size_t i0 =
        static_cast<std::size_t>(std::upper_bound(thetas_.begin(), thetas_.end(), theta) -
                                 thetas_.begin()) -
        1;
    i0 = std::min(i0, thetas_.size() - 2);
    const double theta_fraction = (theta - thetas_[i0]) / (thetas_[i0 + 1] - thetas_[i0]);
    const std::size_t columns = phis_.size();
    const double* lower = values_.data() + i0 * columns;
    const double* upper = lower + columns;
    const double at_lower = lower[j0] + phi_fraction * (lower[j1] - lower[j0]);
    const double at_upper = upper[j0] + phi_fraction * (upper[j1] - upper[j0]);
    return at_lower + theta_fraction * (at_upper - at_lower);
  }

  bool IsRegularGrid() const override { return true; }

  std::string Layout() const override {
    return fmt::format("regular grid of {} theta_s x {} phi_s", thetas_.size(), phis_.size());
  }

  void AppendMeasured(int incidence, std::vector<MeasuredValue>& values) const override {
    const std::size_t columns = phis_.size();
    for (std::size_t i = 0; i < thetas_.size(); ++i) {
      if (thetas_[i] == 0.0) {
        // The normal is one direction, its row one merged value, or none measured at all.
        if (normal_measured_) values.push_back({incidence, {0.0, 0.0, 1.0}, values_[i * columns]});
        continue;
      }
      for (std::size_t j = 0; j < columns; ++j) {
        values.push_back(
            {incidence, DirectionFromAngles(thetas_[i], phis_[j]), values_[i * columns + j]});
      }
    }
  }

 private:
  std::vector<double> thetas_;
  std::vector<double> phis_;
  std::vector<double> values_;
  double wrap_step_ = 0.0;
  bool wraps_ = false;
  bool normal_measured_ = false;
};

// The unit direction vectors of the points, as nanoflann's dataset adaptor wants them.
struct DirectionCloud {
  std::vector<std::array<double, 3>> points;

  std::size_t kdtree_get_point_count() const { return points.size(); }
  double kdtree_get_pt(std::size_t index, std::size_t dimension) const {
    return points[index][dimension];
  }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }
};

using DirectionTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, DirectionCloud>,
                                        DirectionCloud, 3, std::uint32_t>;

// Moving least squares over the nearest scattered points (see the header for the scheme).
class ScatteredInterpolator final : public AngleInterpolator {
 public:
  ScatteredInterpolator(DirectionCloud cloud, std::vector<double> values, double theta_min,
                        double theta_max)
      : cloud_(std::move(cloud)),
        values_(std::move(values)),
        theta_min_(theta_min),
        theta_max_(theta_max),
        tree_(3, cloud_, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {
    // Points all round the normal enclose it even when none lies on it: the measured range then
    // starts at theta_s = 0. They do when the azimuths of the points nearest the normal leave no
    // gap of half a turn or more.
    if (theta_min_ > 0.0) {
      const double pole[3] = {0.0, 0.0, 1.0};
      std::array<std::uint32_t, kSearchPoints> index{};
      std::array<double, kSearchPoints> distance_squared{};
      const std::size_t found = tree_.knnSearch(pole, std::min(kSearchPoints, cloud_.points.size()),
                                                index.data(), distance_squared.data());
      std::vector<double> azimuths;
      for (std::size_t k = 0; k < found; ++k) {
        const auto& p = cloud_.points[index[k]];
        azimuths.push_back(std::atan2(p[1], p[0]) * kDegreesPerRadian);
      }
      std::sort(azimuths.begin(), azimuths.end());
      double widest_gap = azimuths.front() + 360.0 - azimuths.back();
      for (std::size_t k = 1; k < azimuths.size(); ++k)
        widest_gap = std::max(widest_gap, azimuths[k] - azimuths[k - 1]);
      if (widest_gap < 180.0) theta_min_ = 0.0;
    }
  }

  double Evaluate(const Direction& d, double theta, double) const override {
    if (theta < theta_min_ || theta > theta_max_) return 0.0;
    const double query[3] = {d.l, d.m, d.n};
    std::array<std::uint32_t, kSearchPoints> index{};
    std::array<double, kSearchPoints> distance_squared{};
    const std::size_t found = tree_.knnSearch(query, std::min(kSearchPoints, cloud_.points.size()),
                                              index.data(), distance_squared.data());
    // On a data point (within 1e-9 radians) its own value.
    if (distance_squared[0] < 1e-18) return values_[index[0]];

    std::array<double, kSearchPoints> distance{};
    for (std::size_t k = 0; k < found; ++k) distance[k] = std::sqrt(distance_squared[k]);
    // R: the next point's distance, so the weight of the last point used falls to 0 as it leaves
    // the nearest kFitPoints. With fewer points than that there is no next one; the set is then
    // fixed and any R beyond the farthest will do.
    const std::size_t used = found == kSearchPoints ? kFitPoints : found;
    const double radius = found == kSearchPoints ? distance[kFitPoints] : 2.0 * distance[found - 1];

    // The tangent plane at the query: e1, e2 orthonormal and perpendicular to d.
    const std::array<double, 3> q = {d.l, d.m, d.n};
    std::array<double, 3> axis = {0.0, 0.0, 0.0};
    const double ax = std::fabs(q[0]), ay = std::fabs(q[1]), az = std::fabs(q[2]);
    axis[ax <= ay && ax <= az ? 0 : (ay <= az ? 1 : 2)] = 1.0;
    std::array<double, 3> e1 = {q[1] * axis[2] - q[2] * axis[1], q[2] * axis[0] - q[0] * axis[2],
                                q[0] * axis[1] - q[1] * axis[0]};
    const double e1_length = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& c : e1) c /= e1_length;
    const std::array<double, 3> e2 = {q[1] * e1[2] - q[2] * e1[1], q[2] * e1[0] - q[0] * e1[2],
                                      q[0] * e1[1] - q[1] * e1[0]};

    // Franke-Little weights; when every point lies at R (a ring about the query) they all vanish
    // and plain inverse-square-distance weights take over.
    std::array<double, kSearchPoints> weight{};
    double weight_sum = 0.0;
    for (std::size_t k = 0; k < used; ++k) {
      const double w = std::max(0.0, radius - distance[k]) / (radius * distance[k]);
      weight[k] = w * w;
      weight_sum += weight[k];
    }
    if (!(weight_sum > 0.0)) {
      weight_sum = 0.0;
      for (std::size_t k = 0; k < used; ++k) {
        weight[k] = 1.0 / distance_squared[k];
        weight_sum += weight[k];
      }
    }

    // Weighted means of the tangent coordinates and values, then the centred second moments.
    std::array<double, kSearchPoints> u{}, v{};
    double mean_u = 0.0, mean_v = 0.0, mean_f = 0.0;
    for (std::size_t k = 0; k < used; ++k) {
      const auto& p = cloud_.points[index[k]];
      u[k] = p[0] * e1[0] + p[1] * e1[1] + p[2] * e1[2];
      v[k] = p[0] * e2[0] + p[1] * e2[1] + p[2] * e2[2];
      const double w = weight[k] / weight_sum;
      mean_u += w * u[k];
      mean_v += w * v[k];
      mean_f += w * values_[index[k]];
    }
    double suu = 0.0, suv = 0.0, svv = 0.0, suf = 0.0, svf = 0.0;
    for (std::size_t k = 0; k < used; ++k) {
      const double w = weight[k] / weight_sum;
      const double du = u[k] - mean_u, dv = v[k] - mean_v, df = values_[index[k]] - mean_f;
      suu += w * du * du;
      suv += w * du * dv;
      svv += w * dv * dv;
      suf += w * du * df;
      svf += w * dv * df;
    }
    // The plane f = a + b u + c v through the weighted points, evaluated at the query (u = v = 0).
    // Points nearly on one line (the smaller spread below a tenth of the larger, in distance)
    // leave the slope across the line unknown: the weighted mean then stands alone.
    const double det = suu * svv - suv * suv;
    const double half_trace = 0.5 * (suu + svv);
    double fitted = mean_f;
    if (det > 1e-2 * half_trace * half_trace) {
      const double b = (suf * svv - svf * suv) / det;
      const double c = (svf * suu - suf * suv) / det;
      fitted = mean_f - b * mean_u - c * mean_v;
    }
    // Values near the largest double can take the plane (or, by rounding, the mean) past it: the
    // weighted mean then stands alone, kept at most the largest value it weighs.
    if (!std::isfinite(fitted)) {
      double largest = 0.0;
      for (std::size_t k = 0; k < used; ++k) largest = std::max(largest, values_[index[k]]);
      fitted = std::min(mean_f, largest);
    }
    return std::max(0.0, fitted);
  }

  bool IsRegularGrid() const override { return false; }

  std::string Layout() const override {
    return fmt::format("{} scattered points", cloud_.points.size());
  }

  void AppendMeasured(int incidence, std::vector<MeasuredValue>& values) const override {
    for (std::size_t k = 0; k < cloud_.points.size(); ++k) {
      const auto& p = cloud_.points[k];
      values.push_back({incidence, {p[0], p[1], p[2]}, values_[k]});
    }
  }

 private:
  DirectionCloud cloud_;
  std::vector<double> values_;
  double theta_min_ = 0.0;
  double theta_max_ = 0.0;
  DirectionTree tree_;  // refers to cloud_, so declared after it
};

}  // namespace

std::unique_ptr<AngleInterpolator> InterpolateIncidence(const std::string& name,
                                                        const SourceIncidence& incidence,
                                                        std::size_t first_line,
                                                        std::vector<MeasuredPoint>& points,
                                                        Places places) {
  // Every point along the normal is one direction: merge them.
  std::vector<MeasuredPoint> off_normal;
  off_normal.reserve(points.size());
  std::vector<double> normal_values;
  for (const MeasuredPoint& p : points) {
    if (p.theta_s == 0.0) {
      normal_values.push_back(p.bsdf);
    } else {
      off_normal.push_back(p);
    }
  }
  points.clear();
  points.shrink_to_fit();
  std::sort(off_normal.begin(), off_normal.end(),
            [](const MeasuredPoint& a, const MeasuredPoint& b) {
              return a.theta_s != b.theta_s ? a.theta_s < b.theta_s : a.phi_s < b.phi_s;
            });
  for (std::size_t k = 1; k < off_normal.size(); ++k) {
    const MeasuredPoint& a = off_normal[k - 1];
    const MeasuredPoint& b = off_normal[k];
    if (a.theta_s == b.theta_s && a.phi_s == b.phi_s) {
      throw SourceError(
          name, {.line = std::max(a.line, b.line), .places = places},
          fmt::format("theta_s={} phi_s={} is given twice for {} (also {})",
                      FormatNumber(b.theta_s), FormatNumber(b.phi_s), IncidenceText(incidence),
                      PlaceText(places, std::min(a.line, b.line))));
    }
  }
  const bool has_normal = !normal_values.empty();
  const std::size_t directions = off_normal.size() + (has_normal ? 1 : 0);
  if (directions < kMinimumDirections) {
    throw SourceError(
        name, {.line = first_line, .places = places},
        fmt::format("{} has {} distinct directions; at least {} are needed to interpolate",
                    IncidenceText(incidence), directions, kMinimumDirections));
  }
  const double theta_min = has_normal ? 0.0 : off_normal.front().theta_s;
  const double theta_max = off_normal.back().theta_s;
  if (theta_min == theta_max) {
    throw SourceError(name, {.line = first_line, .places = places},
                      fmt::format("{}: every point lies at theta_s={}; a range of theta_s is "
                                  "needed to interpolate",
                                  IncidenceText(incidence), FormatNumber(theta_max)));
  }

  // A regular grid holds every combination of its distinct theta_s and phi_s.
  std::vector<double> thetas, phis;
  for (const MeasuredPoint& p : off_normal) {
    if (thetas.empty() || thetas.back() != p.theta_s) thetas.push_back(p.theta_s);
    phis.push_back(p.phi_s);
  }
  std::sort(phis.begin(), phis.end());
  phis.erase(std::unique(phis.begin(), phis.end()), phis.end());
  const std::size_t rows = thetas.size() + (has_normal ? 1 : 0);
  const double normal_mean = has_normal ? MeanOf(normal_values) : 0.0;
  if (phis.size() >= 2 && rows >= 2 && off_normal.size() == thetas.size() * phis.size()) {
    std::vector<double> values;
    values.reserve((rows + 1) * phis.size());
    if (has_normal) {
      thetas.insert(thetas.begin(), 0.0);
      values.assign(phis.size(), normal_mean);
    }
    // Sorted by (theta_s, phi_s) and complete, the points are the grid row by row.
    for (const MeasuredPoint& p : off_normal) values.push_back(p.bsdf);
    // A grid round the whole circle but without the normal encloses it (cell centres at 2.5,
    // 7.5, ... degrees, say): the normal takes the mean of the first ring, the value the ring's
    // bilinear pieces meet at, and the cone inside the ring is interpolated like any other row.
    if (!has_normal && AzimuthsGoRound(phis)) {
      const double ring_mean = MeanOf(std::span<const double>(values.data(), phis.size()));
      thetas.insert(thetas.begin(), 0.0);
      values.insert(values.begin(), phis.size(), ring_mean);
    }
    return std::make_unique<GridInterpolator>(std::move(thetas), std::move(phis), std::move(values),
                                              has_normal);
  }

  DirectionCloud cloud;
  std::vector<double> values;
  cloud.points.reserve(directions);
  values.reserve(directions);
  if (has_normal) {
    cloud.points.push_back({0.0, 0.0, 1.0});
    values.push_back(normal_mean);
  }
  for (const MeasuredPoint& p : off_normal) {
    const Direction d = DirectionFromAngles(p.theta_s, p.phi_s);
    cloud.points.push_back({d.l, d.m, d.n});
    values.push_back(p.bsdf);
  }
  return std::make_unique<ScatteredInterpolator>(std::move(cloud), std::move(values), theta_min,
                                                 theta_max);
}

}  // namespace tabscatter::authoring
