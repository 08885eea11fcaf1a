// How close a node's tables come to the source they were fitted to: the total variation distance
// between the two distributions over a set of bins that resolves the source,
//   fidelity = 1/2 sum over bins |P_tables(bin) - P_source(bin)|,
// the share of the rays that the tables send into another bin than the source does. Both sides
// are distributions over the node's in-grid offsets: the source's is its density over the offset
// square (fine_density.h) divided by its integral; the tables' is the one the library samples
// (table_distribution.h), with its probabilities taken exactly, row line by row line.
//
// The bins. For a smooth source: rings about the straight-through ray (the centre of the square)
// whose radii split the source's mass into equal shares, crossed with equal sectors of the
// azimuth about that ray; equal shares put as many rings into a narrow core as into a wide one.
// For a source given on patches (a Klems file): the patches themselves, through the node's own
// frame, so a blurred patch edge shows as mass in the neighbouring patch.
//
// Both sides are taken row line by row line, with each line cut exactly where its bins change:
// the tables' side along the library's row draws (table_distribution.h), the source's along the
// rows of its fine lattice, on which its density is linear between lattice columns, so every piece
// between two cuts has its exact integral; across the rows, the trapezoid rule, with 16 lines
// between lattice rows around the straight-through ray, where a ring can be a fraction of a
// coordinate wide. Summing lattice cells by the bin of their centres instead would miscount the
// narrow rings: the number of lattice points inside a circle strays from its area by about
// r^(2/3) points (Gauss's circle problem), a percent of a ring's share for a 1-degree lobe.
//
// NodeFidelity puts this together for one node, as build, verify and the bench measure it: the
// bins for the source, the source's share of each from the node's fine density, and any table's
// distance from that. CandidateFitOptions names the fits build tries for a source, of which it
// keeps the one closest by this measure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "authoring/tables/fine_density.h"
#include "authoring/tables/table_fitting.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::authoring {

// Rings in the offset radius about the centre of the square (the straight-through ray of a
// node's own table) crossed with equal sectors of the azimuth about it. `radius_edges` run from 0
// up, the last beyond the square's corner; ring k spans [edges[k], edges[k + 1]).
class RingSectorBins final : public CoordinateBins {
 public:
  RingSectorBins(std::vector<double> radius_edges, int sectors);
  int Count() const override { return Rings() * sectors_; }
  int BinOf(const Coordinates& c) const override;
  void RowCuts(double row, double col_low, double col_high,
               std::vector<double>& cuts) const override;
  int Rings() const { return static_cast<int>(edges_.size()) - 1; }
  int Sectors() const { return sectors_; }
  const std::vector<double>& RadiusEdges() const { return edges_; }

 private:
  std::vector<double> edges_;
  int sectors_;
};

// Ring edges that split the density's mass into `rings` equal shares (to the resolution of its
// lattice): 0, r_1, ..., r_{rings-1} and 1 (beyond the corner, at offset radius 0.707).
std::vector<double> EqualShareRadii(const FineDensity& density, int rings);

// The patches of a source (a Klems file) as bins: the coordinates turned into a direction through
// the frame about `incoming` (mirror signs +1, a node's own table), and the patch holding it.
// Along a row line the direction is d(b) = L k + b u + a v with a fixed and L = sqrt(1 - a^2 - b^2),
// so where it meets a ring's edge (d.n = cos theta) or a patch edge's plane through the normal
// (d . (-sin phi, cos phi, 0) = 0) is a quadratic in b: the cuts are its roots (on the side where
// L > 0, and for a patch edge only within its ring's polar angles). Patches that are the cells of
// a grid over a parameter square (PatchGridSide) are cut where the direction's continuous point of
// the square crosses a grid line, each crossing found to 1e-5 of a column.
class PatchBins final : public CoordinateBins {
 public:
  PatchBins(const ScatterSource& source, const Direction& incoming);
  int Count() const override { return count_; }
  int BinOf(const Coordinates& c) const override;
  void RowCuts(double row, double col_low, double col_high,
               std::vector<double>& cuts) const override;

 private:
  // A source on a grid of cells (PatchGridSide): the cuts along the row are the roots of the
  // continuous grid point's u - k and v - k between samples a quarter of a cell apart.
  void GridRowCuts(double row, double col_low, double col_high, std::vector<double>& cuts) const;
  bool GridPointOf(double row, double col, double* u, double* v) const;

  const ScatterSource& source_;
  ScatterFrame frame_;
  int grid_side_;
  Direction u_, v_;  // the frame's axes, for the edges' equations
  int count_;
  struct Edge {
    double cos_theta = 0.0;                // a ring edge: d.n = cos_theta
    double sin_phi = 0.0, cos_phi = 0.0;   // a patch edge's plane
    double cos_low = 0.0, cos_high = 0.0;  // its ring's span in d.n
    bool ring = true;
  };
  std::vector<Edge> edges_;
};

// The density's mass in each bin, in offset units (its integral da db over the bin), along the
// lattice rows (see above). With `fine_centre`, 16 lines between lattice rows within 2
// coordinates of the centre, for bins narrower than a coordinate there (rings about a narrow
// core); bins that are wide everywhere (a Klems file's patches) do without.
std::vector<double> SourceBinMasses(const FineDensity& density, const CoordinateBins& bins,
                                    bool fine_centre = true);

// The source's probability of each bin: its mass in the bin over its mass in all the bins.
std::vector<double> SourceBinProbabilities(const FineDensity& density, const CoordinateBins& bins,
                                           bool fine_centre = true);

// The same for rings and sectors, in polar coordinates about the centre, where they are
// rectangles: the integral of p r dr along 48 rays a sector, on a radial grid that crowds toward
// the centre, the density bilinear on the lattice. Across rows, the lines would meet each ring
// edge at a tangent, where the chord grows like a square root and the trapezoid rule errs by
// (h / R)^(3/2), a few tenths of a percent for rings a few coordinates wide.
std::vector<double> SourceRingSectorProbabilities(const FineDensity& density,
                                                  const RingSectorBins& bins);

// Half the summed absolute differences of two distributions over the same bins.
double TotalVariation(const std::vector<double>& p, const std::vector<double>& q);

// The rings and sectors of the fidelity measure for smooth sources.
inline constexpr int kFidelityRings = 14;
inline constexpr int kFidelitySectors = 14;
// Row lines per percentile for the tables' side at build time (RowSampling::PerPercentile):
// within a few parts in 10^5 of the library's exact probabilities.
inline constexpr int kFidelityRowLines = 16;

// Where a node's tables lose most against the source, for the report's warning.
enum class FidelityLoss : std::uint8_t {
  kCore,    // within the rings holding the first quarter of the mass about the straight-through ray
  kEdges,   // across the patch edges of a patchy source
  kTails,   // in the outer rings, which the first and last percent of every row spread over
  kSpread,  // nowhere in particular
};
const char* FidelityLossText(FidelityLoss loss);

// The fidelity measure of one node: for a source given on patches (ScatterSource::PatchCount) its
// patches, through the node's frame; for any other kFidelityRings equal-share rings about the
// straight-through ray x kFidelitySectors sectors, the rings' radii from the node's density. The
// source's share of each bin is taken once, from the node's fine density; every table is then
// measured against it.
class NodeFidelity {
 public:
  // `fine_density` is the node's density at incidence `incoming`, sampled, with mass (a positive
  // Integral()); it is read here only. The patch bins keep a reference to `source`.
  NodeFidelity(const ScatterSource& source, const Direction& incoming,
               const FineDensity& fine_density);

  const CoordinateBins& Bins() const { return *bins_; }
  bool Patchy() const { return patchy_; }
  // The source's probability of each bin: its in-grid distribution over the bins.
  const std::vector<double>& SourceShare() const { return source_share_; }

  // The bins in words, as verify names them: "the source's 145 patches" or "14 equal-share rings
  // x 14 sectors about the straight-through ray".
  std::string Description() const;
  // The bins of every node of a set from `source`, in words, as build's energy report names them:
  // "the source's 145 patches" or "14 equal-share rings about the straight-through ray x 14
  // sectors".
  static std::string SetDescription(const ScatterSource& source);

  // A table's probability of each bin, its row percentile taken as `rows` says.
  std::vector<double> TableShare(const ScatterTable& table, RowSampling rows) const;
  // The total variation between a table's share of the bins and the source's.
  double Distance(const std::vector<double>& table_share) const;
  double Distance(const ScatterTable& table, RowSampling rows) const {
    return Distance(TableShare(table, rows));
  }
  // Where a table with this share of the bins differs most from the source: across the patch
  // edges of a patchy source; else in the core (the rings holding the first quarter of the mass),
  // the tails (the outer quarter) or neither, when no part holds half the difference.
  FidelityLoss Loss(const std::vector<double>& table_share) const;

 private:
  bool patchy_;
  const char* ray_;  // the ray the rings lie about (ScatterWordsFor)
  int patches_ = 0;
  std::unique_ptr<CoordinateBins> bins_;
  const RingSectorBins* rings_ = nullptr;  // bins_ as rings and sectors, for a smooth source
  std::vector<double> source_share_;
};

// The fits build tries for each node of `source`, in order: the blend that serves the rows
// between, each row's own line, the hat-weighted profile; for a patchy source each with and
// without a knot on every step (table_fitting.h).
std::vector<TableFitOptions> CandidateFitOptions(const ScatterSource& source);

}  // namespace tabscatter::authoring
