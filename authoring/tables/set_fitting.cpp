/*
 * Turns a scatter source into a full set of fitted tables, one per incidence node. FitTableSet
 * plans the nodes, then runs FitNode for them in parallel; each call samples the node's density
 * into a borrowed lattice, builds the fidelity measure on it and lets FitBestTable choose among
 * the candidate fits. The lattice must be sampled before either of those steps, since both read
 * it. Workers share the lattice pool, a finished counter and a lock around progress lines.
 * TableSetOf afterwards copies the results into the layout that gets written.
 */
#include "authoring/tables/set_fitting.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "authoring/sources/source_error.h"
#include "authoring/support/parallel.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "scatter_model/geometry.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::authoring {

namespace {

// Fine densities for the threads, taken and given back node by node, so that each is filled again
// in place (fresh memory costs more to touch than the sampling does).
class FineDensityPool {
 public:
  // An empty pool allocates instead of waiting, so the pool grows only to the number of densities
  // held at the same time. The caller owns what it gets, still filled with an earlier node's
  // samples.
  std::unique_ptr<FineDensity> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique<FineDensity>();
    auto fine_density = std::move(free_.back());
    free_.pop_back();
    return fine_density;
  }
  void Give(std::unique_ptr<FineDensity> fine_density) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(fine_density));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<FineDensity>> free_;
};

// Overwrites whatever `fine_density` held. Throws SourceError when the density has no mass within
// the offsets or when no candidate fits.
FittedNode FitNode(const ScatterSource& source, const NodePlan& plan, FineDensity& fine_density) {
  FittedNode node;
  node.plan = plan;
  const Direction k = DirectionFromAngles(plan.theta, plan.phi);
  // The density function keeps a reference to `node.counts`, so it must not outlive `node`; here
  // it is a temporary that ends with this statement. Counts kept per node also let nodes run in
  // parallel.
  fine_density.Sample(PlannedDensity(source, plan, k, &node.counts), FineDensityOptionsFor(source));
  node.evaluations = fine_density.Evaluations();
  // Written as a negated comparison so that a not-a-number integral is refused along with zero.
  if (!(fine_density.Integral() > 0.0)) {
    // Name the incidences the node is made of, so that a file with empty incidences says which.
    std::string made_of;
    const std::vector<SourceIncidence>& measured = source.MeasuredIncidences();
    for (const BlendTerm& t : plan.terms) {
      // Terms with incidence -1 are mirror images of the node's own incidence and have no measured
      // entry to name.
      if (t.incidence < 0 || static_cast<std::size_t>(t.incidence) >= measured.size()) continue;
      const SourceIncidence& m = measured[static_cast<std::size_t>(t.incidence)];
      const std::string one = fmt::format("theta {:g} phi {:g}", m.theta, m.phi);
      if (made_of.find(one) == std::string::npos) made_of += (made_of.empty() ? "" : ", ") + one;
    }
    const ScatterWords& words = ScatterWordsFor(source.Reflection());
    throw SourceError(
        source.Name(),
        fmt::format(
            "scatters nothing within the tables' reach (offsets within 0.5 of {}) at "
            "node {}, theta {}, phi {}{}",
            words.ray, plan.grid_index, static_cast<int>(plan.theta), static_cast<int>(plan.phi),
            made_of.empty() ? std::string()
                            : fmt::format(": its measured incidences ({}) hold no {} there; the "
                                          "tables need data at every incidence up to 20 degrees",
                                          made_of, words.kind)));
  }

  const NodeFidelity fidelity(source, k, fine_density);

  BestTable best = FitBestTable(source, fine_density, fidelity);
  if (!best.found) {
    throw SourceError(source.Name(), "no table fits node " + std::to_string(plan.grid_index));
  }
  node.table = best.table;
  node.fit = std::move(best.fit);
  node.fidelity = best.fidelity;
  node.loss = best.loss;
  return node;
}

}  // namespace

// Returns with `found` false, and the other fields at their defaults, when every candidate fails.
BestTable FitBestTable(const ScatterSource& source, const FineDensity& fine_density,
                       const NodeFidelity& fidelity) {
  // Each candidate ranked on 4 row lines a percentile (its figure then within about 10^-4 of the
  // exact one, far closer than the candidates lie to each other where it matters); the one kept
  // measured again on kFidelityRowLines.
  BestTable best;
  TableValues candidate;
  double ranked = 0.0;
  for (const TableFitOptions& options : CandidateFitOptions(source)) {
    // FitTable can fail after it has already written the row quantiles, so `candidate` is copied
    // into `best` only after a success.
    if (!FitTable(fine_density, options, candidate)) continue;
    const double distance = fidelity.Distance(candidate.View(), RowSampling::PerPercentile(4));
    // The strict comparison keeps the earlier candidate on a tie: distances 0.04, 0.03, 0.03 keep
    // the second.
    if (!best.found || distance < ranked) {
      best.found = true;
      ranked = distance;
      best.table = candidate;
      best.fit = std::string(ColumnProfileName(options.profile)) +
                 (options.knots_on_steps ? ", knots on steps" : "");
    }
  }
  if (!best.found) return best;
  // One share vector feeds both figures, so the fidelity and the loss describe the same
  // measurement. `ranked` is not reported, as it comes from the coarser sampling.
  const std::vector<double> share =
      fidelity.TableShare(best.table.View(), RowSampling::PerPercentile(kFidelityRowLines));
  best.fidelity = fidelity.Distance(share);
  best.loss = fidelity.Loss(share);
  return best;
}

FittedSet FitTableSet(const ScatterSource& source, const SetFittingOptions& options) {
  FittedSet result;
  const std::array<NodePlan, kTableCount> plans = PlanNodes(source);
  result.bins = NodeFidelity::SetDescription(source);
  auto say = [&](const std::string& line) {
    if (options.progress) options.progress(line);
  };
  say("fitting 35 tables to " + source.Name());
  FineDensityPool pool;
  std::atomic<int> done{0};
  std::mutex say_mutex;
  ParallelFor(kTableCount, options.threads, [&](int slot) {
    std::unique_ptr<FineDensity> fine_density = pool.Take();
    // Each task writes only its own slot, so the results need no lock and their order does not
    // depend on which thread finishes first.
    result.nodes[slot] = FitNode(source, plans[slot], *fine_density);
    pool.Give(std::move(fine_density));
    const int finished = ++done;
    // The atomic increment gives each task a different number, so 7, 14, 21 and 28 are each
    // reported once; the last table is left out.
    if (finished % 7 == 0 && finished < kTableCount) {
      const std::lock_guard<std::mutex> lock(say_mutex);
      say("  " + std::to_string(finished) + " of 35 tables");
    }
  });
  return result;
}

// Slots keep their order. Plans, fidelities and counts are not carried over and remain in
// `tables`.
std::unique_ptr<ScatterTableSet> TableSetOf(const FittedSet& tables) {
  auto set = std::make_unique<ScatterTableSet>();
  for (int slot = 0; slot < kTableCount; ++slot) {
    const TableValues& table = tables.nodes[slot].table;
    std::copy(std::begin(table.row_quantiles), std::end(table.row_quantiles),
              set->row_quantiles[slot]);
    // The quantiles hold only the shape of the distribution; this scalar carries its total, the
    // integral of the sampled density.
    set->table_scalar[slot] = table.table_scalar;
    std::copy(std::begin(table.column_quantiles), std::end(table.column_quantiles),
              set->column_quantiles[slot]);
  }
  return set;
}

}  // namespace tabscatter::authoring
