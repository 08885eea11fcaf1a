// Verifying a table set against the scatter data it was made from: for every node, rays traced
// through the library at the node's incidence, binned in angle space, against the source's own
// distribution over the part of the hemisphere the tables can represent.
//
// What the library can reproduce is the source's BSDF x cos(theta_s) restricted to the offsets
// within +-0.5 about the straight-through direction (the "in-grid" part); light beyond is lost at
// build time and the report of `build` says how much. So the expected probability of a bin is
//   P(bin) = (1 / in_grid) * integral over the in-grid offsets (a, b) falling in the bin of p(a, b) da db,
//   p(a, b) = BSDF(k, d) cos(theta_s) / L,   in_grid = integral over the whole square of p,
// with d = L k + b u + a v the direction of the offset in the library's frame and 1 / L the
// solid angle per unit offset area. The integrals are midpoint sums on a 512 x 512 offset grid;
// the bins are drawn in angle space, so their edges cross the grid's cells, and a cell an edge
// crosses is split 4 x 4 before its share goes to the bins (whole cells would alias where the bins
// are only a few cells wide, next to the straight-through ray).
//
// Beside the rays, each node's tables are held to the source directly: the bin probabilities the
// tables imply (exact for the library's sampler, as `show` computes them) against the source's.
// That difference is the resolution of the tables (the 128 x 128 grid, 101 percentiles per row);
// the rays from which it alone would fail the test say when a failure is that and nothing else.
//
// A bin's BSDF as an optical engineer reads it is the cos-weighted mean over the bin,
//   BSDF(bin) = P(bin) in_grid / Omega_p(bin),   Omega_p(bin) = integral over the bin of cos(theta_s) d omega,
// the same formula for the source (P from the integral) and for the library (P = rays in the bin /
// accepted rays), so the two are compared on one footing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "direction_sampling.h"
#include "implied_distribution.h"
#include "klems_source.h"
#include "resampling.h"
#include "scatter_source.h"
#include "table_choice.h"
#include "trace_runner.h"

namespace tabscatter::tool {

// The incoming direction that reaches the node of table slot `slot` by itself: the node's own
// incidence, except for the polar nodes 102..107, which a polar angle of 0 never reaches (the
// azimuth is moot there and node 101 serves); they are reached from 0.0011 degrees, just above the
// library's polar threshold, where a few rays in 10^4 take the next polar node.
Direction NodeIncidence(int slot);

// The trace both verifies run for the node of table slot `slot`: `rays` rays at NodeIncidence(slot)
// with sequential seeds starting at slot * rays (so no two nodes share a seed), every ray kept.
TraceSetup NodeTraceSetup(const std::string& tables, int slot, long long rays, int threads);

// The source's density over offsets for one node: p(a, b) per unit offset area (see above), for
// offsets within the square +-0.5.
using OffsetDensity = std::function<double(double a, double b)>;

// The density a source implies at incoming direction k: for a model, its BSDF at k itself.
OffsetDensity ModelOffsetDensity(const authoring::ScatterSource& source, const Direction& k);

// The density a measured source implies at a node: the node's patterns blended exactly as the
// resampler blends them (`plan` from PlanNodes: which measured incidences, mirrored or turned, with
// which weights), each pattern evaluated at the offset itself rather than on the grid. For a plan
// without terms (a model), ModelOffsetDensity at k.
OffsetDensity PlannedOffsetDensity(const authoring::ScatterSource& source, const authoring::NodePlan& plan,
                                   const Direction& k);

// Bins of scattered directions. A direction is given with its offset about the incoming ray.
class AngleBinning {
 public:
  virtual ~AngleBinning() = default;
  virtual int Count() const = 0;
  // The bin of the direction d (offset o), or -1 for none.
  virtual int BinOf(const Offset& o, const Direction& d) const = 0;
  // The bin's name in a report, e.g. "ring 3 sector 5" or "patch 17".
  virtual std::string Name(int bin) const = 0;
  // One line describing the binning for the report's header.
  virtual std::string Describe() const = 0;
};

// How a node's bins are made once its expected density is known on the quadrature grid: the
// offsets and the probability of each quadrature point (summing to 1).
struct QuadraturePoint {
  Offset offset;
  Direction direction;
  double probability = 0.0;
};
using BinningFactory =
    std::function<std::unique_ptr<AngleBinning>(const std::vector<QuadraturePoint>& points, long long rays)>;

// Rings in the angle psi from the straight-through direction crossed with equal sectors of the
// azimuth about it. The ring edges are the quantiles of psi under the expected distribution, so
// every ring expects the same share of the rays; rings and sectors number about sqrt(rays / 100)
// each (4..16), so a bin expects about 100 rays.
BinningFactory RingSectorBinning();

// The patches of a Klems BSDF file, as the file numbers them: the traced rays and the expected
// distribution fall into the very patches the data were measured on.
BinningFactory KlemsPatchBinning(const authoring::KlemsSource& source);

// One slice of the BSDF through the straight-through direction, as plotted: signed scatter angle
// (degrees) at each bin centre, the source's and the library's BSDF (1/sr, cos-weighted over the
// bin; 0 where the library has no ray).
struct BsdfSlice {
  std::vector<double> angle;
  std::vector<double> source;
  std::vector<double> library;
};

struct NodeVerdict {
  int grid_index = 0;
  double theta = 0.0, phi = 0.0;    // the node's incidence, degrees
  double in_grid = 0.0;             // integral of the source's BSDF x cos over the in-grid offsets
  int bins = 0;                     // bins of the binning
  std::string binning;              // the binning's description
  ChiSquareResult test;             // over bins expecting >= 5 rays, the rest pooled
  double largest_relative_error = 0.0;  // over bins expecting >= kEnoughForRelativeError rays
  std::string worst_bin;            // where it is; empty when no bin expects that many
  long long rays = 0, refused = 0;
  bool agrees = false;
  // The tables themselves against the source, without rays: the bins' probabilities under the
  // distribution the node's tables imply (as `show` computes it) against the source's. Their
  // total variation distance (half the summed absolute differences), and the rays per node from
  // which that difference alone makes the chi-square fail at alpha (about: where the expected
  // statistic, dof + rays x sum (t - s)^2 / s, reaches the critical value); 0 when never.
  double table_distance = 0.0;
  long long table_detectable_rays = 0;
  BsdfSlice in_plane, cross_plane;  // when slices were asked for
};

// Bins that expect fewer rays have a relative error dominated by counting noise (1 / sqrt(100)
// = 10% at this size), so the largest relative error is taken over bins expecting at least this.
inline constexpr double kEnoughForRelativeError = 100.0;

struct AgainstSettings {
  std::string directory;  // the table set
  std::string library;    // the scatter library to load; empty: the default
  long long rays = 20000;
  double alpha = 1e-4;
  int threads = 0;  // 0: one per hardware thread
  bool slices = false;
  // The node's density: given the slot and the incoming direction traced.
  std::function<OffsetDensity(int slot, const Direction& k)> density;
  BinningFactory binning;
  // Called with each node's verdict as soon as it is known (e.g. to print it); may be empty.
  std::function<void(const NodeVerdict&)> on_node;
};

// Verifies all 35 nodes. Throws ToolError for a set or library that cannot be used, or a node
// whose source has nothing in the grid.
std::vector<NodeVerdict> VerifyAgainst(const AgainstSettings& settings);

// The sheet of all 35 nodes as a PNG, one cell per node (polar angle down, azimuth across), each
// holding the node's in-plane and cross-plane slices side by side: the source's BSDF as a line,
// the library's as points, on a log scale against the signed scatter angle from the
// straight-through ray. `title` heads the sheet. Throws ToolError when the file cannot be written.
void WriteVerifySheet(const std::string& path, const std::vector<NodeVerdict>& verdicts, const std::string& title);
inline constexpr int kSheetCellWidth = 560, kSheetCellHeight = 200;
inline constexpr int kSheetTop = 70, kSheetLeft = 20, kSheetBottom = 20;
inline constexpr int kSheetWidth = kSheetLeft + 7 * kSheetCellWidth;
inline constexpr int kSheetHeight = kSheetTop + 5 * kSheetCellHeight + kSheetBottom;

// The one-line form of a verdict and the header above such lines.
std::string VerdictHeader();
std::string VerdictLine(const NodeVerdict& verdict);

}  // namespace tabscatter::tool
