// What verify holds a node's traced rays to, and how it compares a node's tables with the data.
//
// verify asks two questions apart:
//   Does the library sample its tables? The rays traced at a node's incidence, counted in bins of
//     the coordinate square, against the probabilities the tables give those bins (exactly: every
//     one of the library's row draws, table_distribution.h), by Pearson's chi-square. A failure is
//     a fault of the library (or of files changed under it), never of the data.
//   How far are the tables from the data? The total variation between the node's tables and the
//     source's in-grid distribution, measured as `build` measures its fidelity (NodeFidelity,
//     fidelity.h: 14 equal-share rings about the straight-through ray x 14 sectors, or a Klems
//     file's patches), the source integrated on the fine lattice (fine_density.h) and the tables
//     exactly. A set built from this data comes within a fraction of a percent to a percent or
//     two; a set built from other data, or mirrored, lies much further.
//
// The incidence a node is traced at (NodeIncidence) is its own, where every fraction of the table
// choice is 0 and the library takes that node's table for every ray; but a polar angle of 0 always
// takes node 101, so nodes 102..107 are traced from 0.0011 degrees, just above the 0.001 degree
// threshold, where a few rays in 10^4 take the next polar node: the expected probabilities are then
// the exact mixture of the nodes the library's two 15-bit draws can choose (NodeMixture).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "authoring/tables/node_plans.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::verification {

// The incoming direction that reaches the node of table slot `slot` by itself (see above).
Direction NodeIncidence(int slot);

// The probability that a nonzero unit draw (k / 32767, k = 1..32767, evenly) lies below `fraction`:
// how often the library takes the upper node for that fraction.
double ProbabilityDrawBelow(double fraction);

// The table slots a ray at incidence k takes, each with its probability under the library's draws;
// slots beyond the grid (a refused ray) are left out.
std::vector<std::pair<int, double>> NodeMixture(const Direction& k);

// The probabilities of `bins` for the rays the library scatters at incidence k: the mixture of the
// tables it takes, each from every one of its row draws (exact), but for a table the library takes
// less than once in a hundred rays, whose probabilities come from 16 row lines a percentile (a few
// parts in 10^5 of its small weight). `known`, when given, holds the exact probabilities of the
// table in slot `known_slot`, which are then not computed again.
std::vector<double> TablesBinProbabilities(const ScatterTableSet& set, const Direction& k,
                                           const CoordinateBins& bins,
                                           const std::vector<double>* known = nullptr,
                                           int known_slot = -1);

// A node's tables against the source.
struct SourceComparison {
  // The fidelity bins and the source's in-grid distribution over them.
  std::unique_ptr<authoring::NodeFidelity> measure;
  std::vector<double> tables;  // the node's own table's share of the bins, exact
  double in_grid = 0.0;        // the source's in-grid transmittance at the node
  double fidelity = 0.0;       // total variation between the two
  // The best the tables can do: the fidelity of the table build would fit to this density now
  // (FitBestTable). A set built from these data lies at it, up to the rows it is measured on.
  double best = 0.0;
};

// Compares the table of node `slot` (of `set`) with the source's density at that node (`plan`,
// blended as the builder blends it), sampling the density into `fine_density`. Throws
// SourceError when the source puts nothing within the grid there.
SourceComparison CompareWithSource(const authoring::ScatterSource& source,
                                   const authoring::NodePlan& plan, const ScatterTableSet& set,
                                   int slot, authoring::FineDensity& fine_density);

}  // namespace tabscatter::verification
