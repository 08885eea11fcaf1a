#include "authoring/tables/set_fitting.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "authoring/support/parallel.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "scatter_model/geometry.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::authoring {

namespace {

// Lattices for the threads, taken and given back node by node, so that each is filled again in
// place (fresh memory costs more to touch than the sampling does).
class FineDensityPool {
 public:
  std::unique_ptr<FineDensity> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<FineDensity>();
    auto lattice = std::move(free_.back());
    free_.pop_back();
    return lattice;
  }
  void Give(std::unique_ptr<FineDensity> lattice) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(lattice));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FineDensity>> free_;
};

// Where the tables' difference from the source lies, over rings: the core (the rings holding the
// first quarter of the mass), the outer quarter, or neither when no part holds half of it.
FidelityLoss LossOverRings(const std::vector<double>& source, const std::vector<double>& tables,
                           int rings, int sectors) {
  double core = 0.0, outer = 0.0, total = 0.0;
  for (int ring = 0; ring < rings; ++ring) {
    double part = 0.0;
    for (int s = 0; s < sectors; ++s) {
      const std::size_t bin = static_cast<std::size_t>(ring * sectors + s);
      part += 0.5 * std::fabs(source[bin] - tables[bin]);
    }
    if (4 * ring < rings) core += part;
    if (4 * (rings - 1 - ring) < rings) outer += part;
    total += part;
  }
  if (core > 0.5 * total) return FidelityLoss::kCore;
  if (outer > 0.5 * total) return FidelityLoss::kTails;
  return FidelityLoss::kSpread;
}

FittedNode FitNode(const ScatterSource& source, const NodePlan& plan, FineDensity& fine) {
  FittedNode node;
  node.plan = plan;
  const Direction k = DirectionFromAngles(plan.theta, plan.phi);
  fine.Sample(PlannedDensity(source, plan, k, &node.counts), FineDensityOptionsFor(source));
  node.evaluations = fine.Evaluations();
  if (!(fine.Integral() > 0.0)) {
    throw std::invalid_argument(
        "node " + std::to_string(plan.grid_index) + ": " + source.Name() +
        " scatters nothing within the tables' reach (offsets within 0.5 of the "
        "straight-through ray) at theta " +
        std::to_string(static_cast<int>(plan.theta)) + ", phi " +
        std::to_string(static_cast<int>(plan.phi)));
  }

  // The bins and the source's share of each.
  const bool patchy = source.PatchCount() > 0;
  std::unique_ptr<CoordinateBins> bins;
  std::vector<double> source_share;
  if (patchy) {
    bins = std::make_unique<PatchBins>(source, k);
    source_share = SourceBinProbabilities(fine, *bins, false);
  } else {
    auto rings =
        std::make_unique<RingSectorBins>(EqualShareRadii(fine, kFidelityRings), kFidelitySectors);
    source_share = SourceRingSectorProbabilities(fine, *rings);
    bins = std::move(rings);
  }

  // The candidates: each row's own line, the hat-weighted profile, or the blend that serves the
  // rows between; with a knot on every step of a patchy source, or not.
  std::vector<TableFitOptions> candidates;
  for (ColumnProfile profile : {ColumnProfile::kBlend, ColumnProfile::kLine, ColumnProfile::kHat}) {
    for (bool steps : {false, true}) {
      if (steps && !patchy) continue;
      TableFitOptions options;
      options.profile = profile;
      options.knots_on_steps = steps;
      candidates.push_back(options);
    }
  }
  // Each candidate ranked on 4 row lines a percentile (its figure then within about 10^-4 of the
  // exact one, far closer than the candidates lie to each other where it matters); the one kept
  // measured again on kFidelityRowLines.
  TableValues candidate;
  double best = 0.0;
  bool first = true;
  for (const TableFitOptions& options : candidates) {
    if (!FitTable(fine, options, candidate)) continue;
    const double distance = TotalVariation(
        source_share,
        TableDistribution(candidate.View()).BinProbabilities(*bins, RowSampling::PerPercentile(4)));
    if (first || distance < best) {
      first = false;
      best = distance;
      node.table = candidate;
      node.fit = std::string(ColumnProfileName(options.profile)) +
                 (options.knots_on_steps ? ", knots on steps" : "");
    }
  }
  if (first) {
    throw std::invalid_argument("node " + std::to_string(plan.grid_index) + ": no table fits " +
                                source.Name());
  }
  const std::vector<double> best_share =
      TableDistribution(node.table.View())
          .BinProbabilities(*bins, RowSampling::PerPercentile(kFidelityRowLines));
  node.fidelity = TotalVariation(source_share, best_share);
  node.loss = patchy ? FidelityLoss::kEdges
                     : LossOverRings(source_share, best_share, kFidelityRings, kFidelitySectors);
  return node;
}

}  // namespace

const char* FidelityLossText(FidelityLoss loss) {
  switch (loss) {
    case FidelityLoss::kCore:
      return "core narrower than the rows can follow";
    case FidelityLoss::kEdges:
      return "sharp patch edges, softened within a percentile";
    case FidelityLoss::kTails:
      return "tails, which the first and last percent spread evenly";
    case FidelityLoss::kSpread:
      return "spread over the pattern";
  }
  return "unknown";
}

FittedSet FitTableSet(const ScatterSource& source, const SetFittingOptions& options) {
  FittedSet result;
  const std::array<NodePlan, kTableCount> plans = PlanNodes(source);
  result.bins = source.PatchCount() > 0
                    ? "the source's " + std::to_string(source.PatchCount()) + " patches"
                    : std::to_string(kFidelityRings) +
                          " equal-share rings about the straight-through ray x " +
                          std::to_string(kFidelitySectors) + " sectors";
  auto say = [&](const std::string& line) {
    if (options.progress) options.progress(line);
  };
  say("fitting 35 tables to " + source.Name());
  FineDensityPool pool;
  std::atomic<int> done{0};
  std::mutex say_mutex;
  ParallelFor(kTableCount, options.threads, [&](int slot) {
    std::unique_ptr<FineDensity> lattice = pool.Take();
    result.nodes[slot] = FitNode(source, plans[slot], *lattice);
    pool.Give(std::move(lattice));
    const int finished = ++done;
    if (finished % 7 == 0 && finished < kTableCount) {
      const std::lock_guard<std::mutex> lock(say_mutex);
      say("  " + std::to_string(finished) + " of 35 tables");
    }
  });
  return result;
}

std::unique_ptr<ScatterTableSet> TableSetOf(const FittedSet& tables) {
  auto set = std::make_unique<ScatterTableSet>();
  for (int slot = 0; slot < kTableCount; ++slot) {
    const TableValues& table = tables.nodes[slot].table;
    std::copy(std::begin(table.row_quantiles), std::end(table.row_quantiles),
              set->row_quantiles[slot]);
    set->table_scalar[slot] = table.table_scalar;
    std::copy(std::begin(table.column_quantiles), std::end(table.column_quantiles),
              set->column_quantiles[slot]);
  }
  return set;
}

}  // namespace tabscatter::authoring
