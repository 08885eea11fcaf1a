// A scatter source seen from the 35 incidence nodes: each node's density per unit offset area, the
// function the table fitting samples.
//
// The density. The library draws an offset (a, b) and scatters along d = L k + b u + a v, with k
// the incoming direction, (u, v) the frame about it (FrameAbout, OffsetToDirection: the very code
// the library runs) and L = sqrt(1 - a^2 - b^2). The map (a, b) -> d is the projection of the unit
// sphere onto the plane across k, and its area element is d omega = da db / L: the surface element
// of the sphere over a plane at whose normal the sphere's normal d makes the angle with cosine
// d.k = L. The transmitted flux per unit offset area is therefore
//     p(a, b) = BSDF(k, d) cos(theta_s) / L,       cos(theta_s) = d.n,
// zero where d is not in the transmitted hemisphere. Its integral over the offset square
// (|a|, |b| <= 1/2) is the part of the transmittance the tables can hold.
//
// The density is evaluated wherever the builder asks (PlannedDensity): the fine lattice of
// fine_density.h, which resolves narrow lobes and patch edges, and verify's integrals.
//
// Incidences between measured ones are interpolated in the frame that moves with the unscattered
// ray: the pattern of a measured incidence j is p_j(a, b), the same offsets taken about j's own
// straight-through direction, and a node's pattern is a weighted sum of such patterns, point by
// point in offset space. Blending at fixed scattered angles instead would, between two narrow
// lobes measured 10 degrees apart, give two half-height lobes where one lobe should be; scatter is
// close to shift-invariant in direction cosines, and offsets are direction cosines across the ray.
// The weights, for a node at polar angle theta and folded azimuth phi:
//   - The measured incidences are grouped into rings of equal polar angle (within 0.001 degree).
//     The node takes the two rings around theta, linear in theta; a theta beyond the measured
//     rings takes the nearest ring alone (the node is then "extrapolated").
//   - Within a ring, each incidence is folded into the first azimuth quadrant the way the library
//     folds a ray (PolarAngleAndAzimuth), its pattern mirrored with the same signs; incidences that
//     fold onto the same azimuth are averaged. The node takes the two folded azimuths around phi,
//     linear in phi; a phi outside the ring's folded azimuths takes the nearest one
//     ("extrapolated"). The ring at polar angle 0 has no azimuth: all its incidences are averaged.
//   - An isotropic source (Isotropic()) needs no azimuth: every incidence of the ring serves, its
//     incidence and scattered directions turned about the normal by the node's azimuth minus its
//     own, and the ring's incidences are averaged.
// A node whose incidence is measured (one ring, one azimuth) is "measured", otherwise
// "interpolated". A source with no measured incidences, defined at every incidence, is evaluated
// at each node's own incidence: "model" for a formula, "measured" for a file that is so defined (a
// tensor tree, ScatterSource::Measured). One that is not symmetric under the library's mirrors
// (ScatterSource::MirrorSymmetric) is the mean over the four mirror images of the node's
// incidence, each pattern mirrored back: four terms of incidence -1, as a measured incidence in
// each quadrant would give.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

// The flux density per unit offset area for a BSDF value at a scattered direction whose cosine to
// the normal is `cos_theta_s` and whose component along the incoming ray is L: BSDF cos / L.
inline double DensityPerOffsetArea(double bsdf, double cos_theta_s, double L) {
  return bsdf * cos_theta_s / L;
}

enum class NodeOrigin : std::uint8_t { kModel, kMeasured, kInterpolated, kExtrapolated };
const char* NodeOriginName(
    NodeOrigin origin);  // "model", "measured", "interpolated", "extrapolated"

// One measured pattern in a node's blend: incidence `incidence` of MeasuredIncidences(), its
// offsets mirrored by `signs` (folding) or turned by `turn` degrees about the normal (isotropic).
// For a source defined at every incidence that is not mirror-symmetric (ScatterSource::
// MirrorSymmetric), a term has incidence -1 and `incoming` the node's incidence mirrored by
// `signs`: one of the four mirror images the node's pattern is the mean of.
struct BlendTerm {
  int incidence = -1;
  double weight = 0.0;
  double turn = 0.0;
  MirrorSigns signs;
  Direction incoming;  // incidence -1: the mirrored incidence the source is evaluated at
};

struct NodePlan {
  int grid_index = 0;
  double theta = 0.0;
  double phi = 0.0;
  NodeOrigin origin = NodeOrigin::kModel;
  std::vector<BlendTerm> terms;  // empty for a model
};

// Which measured patterns make up each node, and with which weights (see the file comment).
// Throws SourceError for a measured incidence with a polar angle outside 0..90 or an
// azimuth that is not finite.
std::array<NodePlan, kTableCount> PlanNodes(const ScatterSource& source);

// Values a source gives as not finite or negative, which the density takes as 0.
struct PatternCounts {
  long long missing = 0;  // not a number or infinite
  long long negative = 0;
};

// The density p(a, b) of a node's planned blend at any offset (|a|, |b| <= 1/2): every term's
// pattern evaluated at the offset itself, mirrored by its signs, about its measured incoming ray
// turned by its turn, the scattered direction turned back before the source sees it; for a plan
// without terms (a model), the model at the node's own incidence `k`. Values the source gives as
// not finite or negative count as 0, and are counted into `counts` when it is given (the function
// is then for one thread). The function keeps references to `source` and `counts`.
std::function<double(double a, double b)> PlannedDensity(const ScatterSource& source,
                                                         const NodePlan& plan, const Direction& k,
                                                         PatternCounts* counts = nullptr);

// The direction d turned by `degrees` about the normal (z).
Direction TurnAboutNormal(const Direction& d, double degrees);

}  // namespace tabscatter::authoring
