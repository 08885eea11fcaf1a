// The 35 tables of a set, fitted to a scatter source node by node, each with its measured
// fidelity.
//
// For each node: the node's density (PlannedDensity: a model at the node's incidence, or the
// measured incidences blended in the frame that moves with the ray, node_plans.h) is sampled on
// the fine lattice (fine_density.h); the table is fitted to it several ways (CandidateFitOptions,
// table_fitting.h: the column quantiles of each row's own line, of the rows the sampler blends it
// into, or the ones whose blend between rows comes closest; for a source with steps, with and
// without a knot on every step); each candidate's total variation from the source is measured over
// the node's bins (NodeFidelity, fidelity.h), and the closest is kept. Nodes run in parallel, each
// thread keeping one fine density.
//
// The bins: a source given on patches (ScatterSource::PatchCount) is measured on its own patches,
// so a blurred patch edge counts; any other on 14 equal-share rings about the straight-through ray
// x 14 sectors.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "authoring/sources/scatter_source.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/node_plans.h"
#include "authoring/tables/table_fitting.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

struct FittedNode {
  NodePlan plan;
  TableValues table;      // table.table_scalar is the in-grid transmittance
  double fidelity = 0.0;  // total variation between the tables and the source over the bins
  FidelityLoss loss = FidelityLoss::kSpread;
  std::string fit;       // how the chosen table was fitted, e.g. "blend" or "line, knots on steps"
  PatternCounts counts;  // values the source gave as not finite or negative (taken as 0)
  long long evaluations = 0;
};

// The table build keeps for a node whose density is sampled into a fine density: of the fits it
// tries (CandidateFitOptions), the one closest to the source over the node's bins (`fidelity`),
// ranked on 4 row lines a percentile and measured on kFidelityRowLines. `found` is false when no
// fit has a table (the density has no mass).
struct BestTable {
  bool found = false;
  TableValues table;
  std::string fit;        // "blend", "line, knots on steps", ...
  double fidelity = 0.0;  // its total variation from the source over the bins
  FidelityLoss loss = FidelityLoss::kSpread;
};
BestTable FitBestTable(const ScatterSource& source, const FineDensity& fine_density,
                       const NodeFidelity& fidelity);

struct FittedSet {
  std::array<FittedNode, kTableCount> nodes;
  std::string bins;  // the fidelity bins in words (NodeFidelity::SetDescription)
};

struct SetFittingOptions {
  int threads = 0;                                   // 0: one per hardware thread
  std::function<void(const std::string&)> progress;  // a line now and then
};

// Fits all 35 tables. Throws SourceError for a node where the source puts nothing within the grid
// (it has no table to give), naming the node.
FittedSet FitTableSet(const ScatterSource& source, const SetFittingOptions& options = {});

// The fitted tables as a set, ready to write.
std::unique_ptr<ScatterTableSet> TableSetOf(const FittedSet& tables);

}  // namespace tabscatter::authoring
