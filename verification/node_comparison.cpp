/*
 * Works out which tables the library draws on at an incidence and how well one node's table
 * matches its source. Slots become directions, a direction becomes a weighted list of slots, and
 * those weights blend per-table bin probabilities into one expected distribution. The source
 * comparison takes a separate path: it fills the caller's density buffer, then measures the stored
 * table and a freshly fitted one against it in the same bins.
 */
#include "verification/node_comparison.h"

#include <string>

#include "authoring/sources/source_error.h"
#include "authoring/tables/set_fitting.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"

namespace tabscatter::verification {

namespace {

constexpr double kPolarNudge = 0.0011;  // degrees: just above the library's polar threshold

}  // namespace

Direction NodeIncidence(int slot) {
  const int t = slot / kPhiNodes, p = slot % kPhiNodes;
  if (t == 0 && p == 0) return {0.0, 0.0, 1.0};
  const NodeAngles node = NodeAnglesOfSlot(slot);
  Direction k = DirectionFromAngles(t == 0 ? kPolarNudge : node.theta, node.phi);
  // The cosine of a rounded 90 degrees can leave a tiny residue, so l is set to exactly 0.
  if (p == kPhiNodes - 1) k.l = 0.0;  // azimuth exactly 90 degrees
  return k;
}

double ProbabilityDrawBelow(double fraction) {
  int count = 0;
  // The strict comparison gives 0 for a fraction of 0, while a fraction of 1 gives 32766/32767
  // because the top draw equals it.
  for (int k = 1; k <= kDrawMax; ++k) count += fraction > k / static_cast<double>(kDrawMax);
  return count / static_cast<double>(kDrawMax);
}

std::vector<std::pair<int, double>> NodeMixture(const Direction& k) {
  IncidencePlacement placement;
  if (!PlaceIncidence(k, placement)) return {};
  const double p_theta = ProbabilityDrawBelow(placement.theta_fraction);
  const double p_phi = ProbabilityDrawBelow(placement.phi_fraction);
  std::vector<std::pair<int, double>> mixture;
  for (int up_theta = 0; up_theta < 2; ++up_theta) {
    for (int up_phi = 0; up_phi < 2; ++up_phi) {
      const double w = (up_theta ? p_theta : 1.0 - p_theta) * (up_phi ? p_phi : 1.0 - p_phi);
      const int node = placement.base_grid_index + 100 * up_theta + up_phi;
      // Grid indices step by 100 in polar angle and by 1 in azimuth, so base 101 yields 101, 102,
      // 201 and 202. The zero-weight test also drops neighbours that do not exist, such as 108
      // beside 107. Dropped weight is not shared out again, so the sum can fall below 1.
      if (w > 0.0 && node <= MaxGridIndex) mixture.emplace_back(TableSlot(node), w);
    }
  }
  return mixture;
}

std::vector<double> TablesBinProbabilities(const ScatterTableSet& set, const Direction& k,
                                           const CoordinateBins& bins,
                                           const std::vector<double>* known, int known_slot) {
  std::vector<double> probability(static_cast<std::size_t>(bins.Count()), 0.0);
  for (const auto& [slot, weight] : NodeMixture(k)) {
    const std::vector<double> part =
        known != nullptr && slot == known_slot
            ? *known
            : TableDistribution(TableAt(set, slot))
                  .BinProbabilities(
                      bins, weight < 0.01 ? RowSampling::PerPercentile(16) : RowSampling::Draws());
    // A known list must cover the same bins, since its length bounds this loop.
    for (std::size_t i = 0; i < part.size(); ++i) probability[i] += weight * part[i];
  }
  return probability;
}

SourceComparison CompareWithSource(const authoring::ScatterSource& source,
                                   const authoring::NodePlan& plan, const ScatterTableSet& set,
                                   int slot, authoring::FineDensity& fine_density) {
  using namespace authoring;
  SourceComparison comparison;
  const Direction k = DirectionFromAngles(plan.theta, plan.phi);
  fine_density.Sample(PlannedDensity(source, plan, k), FineDensityOptionsFor(source));
  comparison.in_grid = fine_density.Integral();
  // The negated test also catches an integral that is not a number.
  if (!(comparison.in_grid > 0.0)) {
    throw SourceError(source.Name(), "scatters nothing within the tables' reach at node " +
                                         std::to_string(plan.grid_index));
  }
  comparison.measure = std::make_unique<NodeFidelity>(source, k, fine_density);
  comparison.tables = comparison.measure->TableShare(TableAt(set, slot), RowSampling::Draws());
  comparison.fidelity = comparison.measure->Distance(comparison.tables);
  comparison.best = FitBestTable(source, fine_density, *comparison.measure).fidelity;
  return comparison;
}

}  // namespace tabscatter::verification
