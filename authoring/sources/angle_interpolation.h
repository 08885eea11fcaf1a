// How one incidence of a BSDF measured in angle space (angle_table_source.h) is interpolated over
// the scattered hemisphere. Its points along the normal (theta_s = 0) are one direction: they are
// merged into one, their values averaged.
//
// Each incidence is interpolated in one of two ways, chosen by the layout of its points:
//   - Regular grid: its points (off the normal) hold every combination of their distinct theta_s
//     values and distinct phi_s values (at least 2 x 2 including the normal). The BSDF is then
//     bilinear in (theta_s, phi_s). The azimuth wraps through 360 when the grid's azimuths go
//     round the circle, that is when the step from the last azimuth to the first (+ 360) is no
//     wider than the widest step between neighbouring azimuths; otherwise the azimuths outside the
//     measured span get 0. Along the normal (theta_s = 0) the row is the one merged value, so the
//     BSDF is continuous there whatever the azimuth. A grid that goes round the circle but has no
//     point on the normal (cell centres at 2.5, 7.5, ... degrees, say) encloses it: the normal
//     takes the mean of the first ring, and the cone inside that ring is interpolated like any
//     other row.
//   - Scattered points: a k-d tree (nanoflann) over the unit direction vectors finds the 9
//     nearest points; the value is a local linear fit (moving least squares) over the nearest 8
//     in the plane tangent to the sphere at the query, with the Franke-Little weights
//     w = ((R - d) / (R d))^2, d the chord distance to the point and R the distance to the 9th.
//     The weights make the fit pass through every data point, and vanish as a point leaves the 8
//     nearest, so the interpolant is continuous; the linear term makes it second-order accurate
//     where inverse-distance weighting alone is first-order and flat at each point. When the 8
//     points do not span the plane (all on one line), the fit falls back to the weighted mean.
//     A fit below 0 (overshoot next to a steep edge) is taken as 0; one beyond the largest double
//     (values near it) as the weighted mean.
// Outside an incidence's measured theta_s range the BSDF is 0. The range runs from the smallest
// to the largest theta_s of its points, and from 0 when the points enclose the normal (a grid
// round the circle; scattered points whose nearest 9 to the normal leave no azimuth gap of half a
// turn).
//
// Refused, with SourceError naming the file and line: the same direction given twice, fewer than
// 4 distinct directions, a single theta_s.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "authoring/sources/source_error.h"

namespace tabscatter::authoring {

// One measured point of an incidence as read: angles in degrees, the BSDF, and its line.
struct MeasuredPoint {
  double theta_s = 0.0;
  double phi_s = 0.0;
  double bsdf = 0.0;
  std::size_t line = 0;
};

// One incidence's points and how they are interpolated.
class AngleInterpolator {
 public:
  virtual ~AngleInterpolator() = default;
  // The BSDF towards the unit direction d (n > 0), whose angles are theta and phi (degrees).
  virtual double Evaluate(const Direction& d, double theta, double phi) const = 0;
  virtual bool IsRegularGrid() const = 0;
  virtual std::string Layout() const = 0;
  // The measured points, as MeasuredValue of incidence `incidence`, appended to `values`.
  virtual void AppendMeasured(int incidence, std::vector<MeasuredValue>& values) const = 0;
};

// The interpolator of `points`, the points of `incidence` read from `name` (the file, in
// messages) from line `first_line` on: a grid or scattered points by their layout. `points` is
// emptied as it is taken in. Throws SourceError for the faults above, its places counted as
// `places` counts the points' lines (lines of a file, or points of arrays).
std::unique_ptr<AngleInterpolator> InterpolateIncidence(const std::string& name,
                                                        const SourceIncidence& incidence,
                                                        std::size_t first_line,
                                                        std::vector<MeasuredPoint>& points,
                                                        Places places = Places::kLines);

}  // namespace tabscatter::authoring
