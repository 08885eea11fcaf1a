#include "scatter_model/table_choice.h"

#include <cmath>
#include "scatter_model/checks.h"

namespace tabscatter {

bool PlaceIncidence(const Direction& k, IncidencePlacement& placement) {
  double theta, phi;
  MirrorSigns signs;
  if (!PolarAngleAndAzimuth(k, theta, phi, signs)) return false;

  // The lower nodes. theta (0..180) and phi (0..90) are never negative, so truncation is floor,
  // and 5 * node and 15 * node are exact: these are the values 5 floor(theta / 5) and
  // 15 floor(phi / 15), and the base grid index, a whole number, needs no rounding.
  const int theta_node = static_cast<int>(theta / kNodeThetaStep);
  const int phi_node = static_cast<int>(phi / kNodePhiStep);
  const double theta0 = kNodeThetaStep * theta_node;
  const double phi0 = kNodePhiStep * phi_node;
  placement.theta = theta;
  placement.phi = phi;
  placement.base_grid_index = GridIndex(theta_node, phi_node);
  placement.theta_fraction = (theta - theta0) * 0.2;
  placement.phi_fraction = (phi - phi0) / kNodePhiStep;
  placement.signs = signs;
  return true;
}

int ChooseGridIndex(const IncidencePlacement& placement, double u1, double u2) {
  // Unit draws in (0, 1]: a zero draw is drawn again (Generator::NonzeroUnitDraw). The fractions
  // lie within 0..1 (below 1 but for rounding), so that one node step is all either can add.
  TABSCATTER_DCHECK(u1 > 0.0 && u1 <= 1.0 && u2 > 0.0 && u2 <= 1.0);
  TABSCATTER_DCHECK(placement.theta_fraction >= 0.0 && placement.theta_fraction <= 1.0 &&
                    placement.phi_fraction >= 0.0 && placement.phi_fraction <= 1.0);
  // Equality takes the lower node.
  return placement.base_grid_index + (placement.theta_fraction > u1 ? 100 : 0) +
         (placement.phi_fraction > u2 ? 1 : 0);
}

bool ChooseTable(const Direction& k, Generator& generator, const ScatterTableSet& set,
                 TableChoice& choice, MirrorSigns& signs) {
  IncidencePlacement placement;
  const bool placed = PlaceIncidence(k, placement);
  // The two draws belong to every ray that reaches the choice, even one whose fractions are 0.
  const double u1 = generator.NonzeroUnitDraw();
  const double u2 = generator.NonzeroUnitDraw();
  if (!placed) return false;

  const int grid_index = ChooseGridIndex(placement, u1, u2);
  if (grid_index > MaxGridIndex) return false;
  choice.table = SelectTable(set, grid_index);
  choice.grid_index = grid_index;
  signs = placement.signs;
  return true;
}

}  // namespace tabscatter
