// Resampling a scatter source onto the 35 incidence nodes: the density per unit offset area on
// each node's 128 x 128 grid, ready for the table builder.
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
// Evaluation. Each grid point's offset comes from OffsetFromCoordinates; a source that is coarse
// compared to a grid cell (CellSubsamples() > 1) is averaged over n x n points spread evenly over
// the cell instead.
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
// "interpolated". A source with no measured incidences (a model) is evaluated at each node's own
// incidence ("model"). Patterns are computed once per measured incidence and turn, over both cores.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "direction_sampling.h"
#include "scatter_model.h"
#include "scatter_source.h"

namespace tabscatter::authoring {

// The flux density per unit offset area for a BSDF value at a scattered direction whose cosine to
// the normal is `cos_theta_s` and whose component along the incoming ray is L: BSDF cos / L.
inline double DensityPerOffsetArea(double bsdf, double cos_theta_s, double L) {
  return bsdf * cos_theta_s / L;
}

// The integral over the offset square of one node's density (GridSize x GridSize values): the
// trapezoid rule on the grid, whose step is 1/127 of a direction cosine. The builder's TableScalar
// is this same sum.
double InGridIntegral(const double* density);

enum class NodeOrigin : std::uint8_t { kModel, kMeasured, kInterpolated, kExtrapolated };
const char* NodeOriginName(NodeOrigin origin);  // "model", "measured", "interpolated", "extrapolated"

// One measured pattern in a node's blend: incidence `incidence` of MeasuredIncidences(), its
// offsets mirrored by `signs` (folding) or turned by `turn` degrees about the normal (isotropic).
struct BlendTerm {
  int incidence = -1;
  double weight = 0.0;
  double turn = 0.0;
  MirrorSigns signs;
};

struct NodePlan {
  int grid_index = 0;
  double theta = 0.0;
  double phi = 0.0;
  NodeOrigin origin = NodeOrigin::kModel;
  std::vector<BlendTerm> terms;  // empty for a model
};

// Which measured patterns make up each node, and with which weights (see the file comment).
// Throws std::invalid_argument for a measured incidence with a polar angle outside 0..90 or an
// azimuth that is not finite.
std::array<NodePlan, kTableCount> PlanNodes(const ScatterSource& source);

// The pattern p(a, b) of one term (a model: incidence -1 at `incoming`) on the grid, averaged over
// `subsamples` x `subsamples` points per cell. `values` receives GridSize x GridSize densities.
// Values the source gives as not finite or negative are set to 0 and counted.
struct PatternCounts {
  long long missing = 0;   // not a number or infinite
  long long negative = 0;
};
PatternCounts EvaluatePattern(const ScatterSource& source, int incidence, const Direction& incoming,
                              const MirrorSigns& signs, double turn, int subsamples, double* values);

struct ResampledNode {
  NodePlan plan;
  PatternCounts counts;  // over the patterns the node blends
};

struct ResampledSet {
  std::vector<double> density;  // kTableCount x GridSize x GridSize, table-slot order
  std::array<ResampledNode, kTableCount> nodes;
  const double* NodeDensity(int slot) const {
    return density.data() + static_cast<std::size_t>(slot) * GridSize * GridSize;
  }
};

struct ResampleOptions {
  int threads = 0;                                      // 0: one per hardware thread
  std::function<void(const std::string&)> progress;     // a line now and then on long work
};

ResampledSet ResampleSource(const ScatterSource& source, const ResampleOptions& options = {});

// Runs work(0) .. work(count - 1) on `threads` threads (0: one per hardware thread), each index
// once. The first exception thrown is rethrown after all threads have stopped.
void ParallelFor(int count, int threads, const std::function<void(int)>& work);

// The direction d turned by `degrees` about the normal (z).
Direction TurnAboutNormal(const Direction& d, double degrees);

}  // namespace tabscatter::authoring
