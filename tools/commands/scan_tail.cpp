#include "tools/commands/scan_tail.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <vector>

#include "authoring/fits/model_fits.h"
#include "scatter_model/geometry.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

std::unique_ptr<authoring::ScatterSource> ReviewScanReach(
    std::unique_ptr<authoring::ScatterSource> source, bool extend, ScanTail& tail) {
  auto* scan = dynamic_cast<authoring::InplaneScanSource*>(source.get());
  auto* table = dynamic_cast<authoring::AngleTableSource*>(source.get());
  if (!scan && !table) {
    if (extend) {
      throw ToolError(
          "--extend-tail continues in-plane scans and angle tables (--from such a file); this "
          "source is neither");
    }
    return source;
  }
  const std::vector<authoring::AbgFitPoint> points = authoring::ReachFitPoints(*source);
  // The chosen fit; where no model makes a physical one, the last decade's power law.
  std::optional<authoring::ModelParameters> fit;
  std::string label;
  try {
    const authoring::ModelChoice choice = authoring::ChooseModel(points);
    const authoring::ModelFit& chosen = choice.fits[choice.chosen];
    if (chosen.physical) {
      fit = chosen.parameters;
      label = authoring::ModelKindName(fit->kind);
      tail.shape = "the fit " + authoring::ModelBuildOptions(*fit).substr(8);
    }
  } catch (const std::invalid_argument&) {
  }
  if (!fit) {
    fit = authoring::LastDecadePowerLaw(points);
    if (!fit) return source;  // nothing falls to continue: nothing to say of the tail
    label = fmt::format("the last decade's power law, rho^-{:.3g}", fit->values[2]);
    tail.shape = fmt::format(
        "the power law of the data's last decade, BSDF = {:.4g} rho^-{:.4g} (no model made a "
        "physical fit)",
        fit->values[0], fit->values[2]);
  }
  if (table) {
    tail.angles = true;
    tail.angle_reach = authoring::AssessAngleReach(*table, *fit, label);
    if (!extend) return source;
    tail.extended = true;
    std::unique_ptr<authoring::AngleTableSource> owned(
        static_cast<authoring::AngleTableSource*>(source.release()));
    return std::make_unique<authoring::AngleTailExtendedSource>(std::move(owned), *fit);
  }
  tail.scan = true;
  tail.reach = authoring::AssessScanReach(*scan, *fit, label);
  if (!extend) return source;
  tail.extended = true;
  std::unique_ptr<authoring::InplaneScanSource> owned(
      static_cast<authoring::InplaneScanSource*>(source.release()));
  return std::make_unique<authoring::TailExtendedSource>(std::move(owned), *fit);
}

namespace {

void AddAngleReachToReport(const ScanTail& tail, authoring::EnergyReport& report) {
  const authoring::AngleReach& reach = tail.angle_reach;
  if (reach.theta_reach.empty()) return;
  if (!tail.extended) {
    if (!reach.warning.empty()) report.warnings.push_back(reach.warning);
    return;
  }
  double largest = 0.0;
  for (authoring::NodeEnergy& node : report.nodes) {
    // The share of the measured polar angle nearest the node's (the largest over its azimuths).
    double nearest = HUGE_VAL, share = 0.0;
    for (std::size_t i = 0; i < reach.theta_reach.size(); ++i) {
      const double d = std::fabs(reach.theta_i[i] - node.theta);
      if (d < nearest - 1e-9) {
        nearest = d;
        share = reach.beyond_share[i];
      } else if (std::fabs(d - nearest) <= 1e-9) {
        share = std::max(share, reach.beyond_share[i]);
      }
    }
    largest = std::max(largest, share);
    if (share > 0.0005)
      node.warnings.push_back(
          fmt::format("tail extended: {:.1f}% of the in-grid light", 100.0 * share));
  }
  report.warnings.push_back(fmt::format(
      "the angle table's tail is continued beyond its last measured theta_s with {} (matched at "
      "the junction): up to {:.1f}% of a node's in-grid light comes from it, not from the data",
      tail.shape, 100.0 * largest));
}

}  // namespace

void AddReachToReport(const ScanTail& tail, authoring::EnergyReport& report) {
  if (tail.angles) {
    AddAngleReachToReport(tail, report);
    return;
  }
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
    const double share = nearest->beyond_share;
    largest = std::max(largest, share);
    if (share > 0.0005)
      node.warnings.push_back(
          fmt::format("tail extended: {:.1f}% of the in-grid light", 100.0 * share));
  }
  report.warnings.push_back(fmt::format(
      "the scan's tail is continued beyond its reach with {} (matched at the junction): up to "
      "{:.1f}% of a node's in-grid light comes from it, not from the data",
      tail.shape, 100.0 * largest));
}

}  // namespace tabscatter::tool
