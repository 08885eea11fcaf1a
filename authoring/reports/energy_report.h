// What the tables keep of a source and what they lose, node by node.
//
// For each node (the same for reflected light, with reflectance for transmittance: the report's
// words follow ScatterSource::Reflection):
//   hemispherical  the source's transmittance at the node's incidence: the integral of
//                  BSDF cos(theta_s) over the transmitted hemisphere. For a model it is integrated
//                  at the node's own incidence; for measured data it is the same weighted sum of
//                  the measured incidences' transmittances as the node's pattern is of their
//                  patterns (a blend of patterns carries the blend of their energies).
//   in_grid        the part the tables can hold: the integral of the node's density over the
//                  offset square |a|, |b| <= 1/2, on the fine lattice the tables were fitted to
//                  (fine_density.h); it is the node's TableScalar.
//   outside        hemispherical - in_grid: light the library cannot scatter from that node. The
//                  two are quadratures of their own: a difference within kEnergyRounding below 0
//                  is rounding and shown as 0; one further below is kept and warned about.
//   origin         model, measured, interpolated or extrapolated (node_plans.h); "source"
//                  in the printed table and the JSON.
//   fidelity       how far the tables lie from the source's in-grid distribution: the total
//                  variation over the node's bins (fidelity.h), the share of the rays the
//                  library sends into another bin than the data do.
//   warnings       values the source gave as negative (set to 0) or missing (holes, filled with
//                  0), an extrapolated node, an in-grid part below half the transmittance, a
//                  fidelity above kFidelityWarning with where the difference lies.
// And for the whole set, a warning in plain words when more than 5% of the transmitted light
// (the mean of outside over the mean of hemispherical) lies beyond the tables' reach: light the
// library can never send, which a user must know about before trusting a stray-light result.
//
// The transmittance is the source's own (ScatterSource::Transmittance): a Klems file's exact sum
// over its patches, else the quadrature of sources/transmittance.h.
//
// The host's Transmission parameter: the library sends every ray it accepts into the node's in-grid
// pattern, and the host weights it by Transmission. Giving the in-grid part makes the library's
// BSDF equal the source's in every direction the tables cover; giving the hemispherical value
// would push the light that belongs outside the grid into the grid. The model has one
// Transmission for all incidences, so the report recommends the mean of in_grid over the 35 nodes
// and says how far the nodes lie from it.
#pragma once

#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "authoring/tables/set_fitting.h"

namespace tabscatter::authoring {

// A node whose tables lie further than this from the source (total variation) is warned about:
// one ray in a hundred lands in another bin than the data say. Smooth lobes down to a degree wide
// and ABg fits come to a few tenths of a percent; what exceeds a percent is a core narrower than
// the table's rows or sharp edges, which the user should know the tables soften.
inline constexpr double kFidelityWarning = 0.01;

struct NodeEnergy {
  int grid_index = 0;
  double theta = 0.0;
  double phi = 0.0;
  double hemispherical = 0.0;
  double in_grid = 0.0;
  double outside = 0.0;
  std::string origin;  // NodeOriginName of the node's plan
  double fidelity = 0.0;
  std::string fit;  // how the tables were fitted (set_fitting.h)
  std::vector<std::string> warnings;
};

struct EnergyReport {
  std::string source_name;
  // Reflected light (ScatterSource::Reflection): hemispherical is the reflectance, in_grid its
  // part within the tables' reach, and the words of the report say so.
  bool reflection = false;
  std::string fidelity_bins;      // the bins the fidelity is measured over
  std::vector<NodeEnergy> nodes;  // table-slot order
  double transmission = 0.0;      // the recommended Transmission: the mean of in_grid
  double in_grid_min = 0.0;
  double in_grid_max = 0.0;
  double largest_deviation = 0.0;  // max over the nodes of |in_grid / transmission - 1|
  double mean_hemispherical = 0.0;
  double largest_fidelity = 0.0;      // the largest fidelity figure over the nodes
  double outside_share = 0.0;         // 1 - mean in_grid / mean hemispherical
  std::vector<std::string> warnings;  // about the set as a whole
};

// How far the in-grid part may exceed the transmittance (and the set's outside share fall below
// 0) by rounding alone: the two integrals agree to this, in transmittance.
inline constexpr double kEnergyRounding = 1e-4;

// The share of the transmitted light outside the tables' reach above which the report warns.
inline constexpr double kOutsideShareWarning = 0.05;

EnergyReport MakeEnergyReport(const ScatterSource& source, const FittedSet& tables,
                              int threads = 0);

// The report as a fixed-width table with a closing paragraph: the set's warnings and Transmission.
std::string FormatEnergyReport(const EnergyReport& report);

// The report as a JSON document.
std::string EnergyReportJson(const EnergyReport& report);

}  // namespace tabscatter::authoring
