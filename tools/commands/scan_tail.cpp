#include "tools/commands/scan_tail.h"

#include <fmt/format.h>

#include <cmath>

#include "authoring/fits/model_fits.h"
#include "scatter_model/geometry.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

std::unique_ptr<authoring::ScatterSource> ReviewScanReach(
    std::unique_ptr<authoring::ScatterSource> source, bool extend, ScanTail& tail) {
  auto* scan = dynamic_cast<authoring::InplaneScanSource*>(source.get());
  if (!scan) {
    if (extend) {
      throw ToolError(
          "--extend-tail continues in-plane scans (--from a theta_i,theta_s,bsdf file); this "
          "source is not one");
    }
    return source;
  }
  tail.scan = true;
  authoring::ModelChoice choice;
  try {
    choice = authoring::ChooseModel(authoring::AbgFitPoints(*scan).points);
  } catch (const std::invalid_argument&) {
    return source;  // too few points to fit: nothing to say of the tail
  }
  const authoring::ModelFit& chosen = choice.fits[choice.chosen];
  if (!chosen.physical) return source;
  tail.reach = authoring::AssessScanReach(*scan, chosen.parameters);
  if (!extend) return source;
  tail.extended = true;
  std::unique_ptr<authoring::InplaneScanSource> owned(
      static_cast<authoring::InplaneScanSource*>(source.release()));
  return std::make_unique<authoring::TailExtendedSource>(std::move(owned), chosen.parameters);
}

void AddReachToReport(const ScanTail& tail, authoring::EnergyReport& report) {
  if (!tail.scan || tail.reach.incidences.empty()) return;
  const authoring::ScanReach& reach = tail.reach;
  if (!tail.extended) {
    if (!reach.warning.empty()) report.warnings.push_back(reach.warning);
    return;
  }
  double largest = 0.0;
  for (authoring::NodeEnergy& node : report.nodes) {
    const authoring::IncidenceReach* nearest = &reach.incidences.front();
    for (const authoring::IncidenceReach& r : reach.incidences) {
      if (std::fabs(r.theta_i - node.theta) < std::fabs(nearest->theta_i - node.theta))
        nearest = &r;
    }
    const double share = authoring::InGridShareBeyond(
        reach.fit, DirectionFromAngles(node.theta, node.phi), nearest->reach_rho);
    largest = std::max(largest, share);
    if (share > 0.0005)
      node.warnings.push_back(
          fmt::format("tail extended: {:.1f}% of the in-grid light", 100.0 * share));
  }
  report.warnings.push_back(fmt::format(
      "the scan's tail is continued beyond its reach with the fit {} (matched at the junction): "
      "up to {:.1f}% of a node's in-grid light comes from it, not from the data",
      authoring::ModelBuildOptions(reach.fit).substr(8), 100.0 * largest));
}

}  // namespace tabscatter::tool
