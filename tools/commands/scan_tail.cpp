#include "tools/commands/scan_tail.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/fits/model_fits.h"
#include "scatter_model/geometry.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

// The reach of a scan or a table into `tail`, and the fit that continues its tail; none for any
// other source, or where nothing falls to continue.
std::optional<authoring::ModelParameters> AssessReach(const authoring::ScatterSource& source,
                                                      ScanTail& tail) {
  const auto* scan = dynamic_cast<const authoring::InplaneScanSource*>(&source);
  const auto* table = dynamic_cast<const authoring::AngleTableSource*>(&source);
  if (!scan && !table) return std::nullopt;
  const std::vector<authoring::AbgFitPoint> points = authoring::ReachFitPoints(source);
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
    if (!fit) return std::nullopt;  // nothing falls to continue: nothing to say of the tail
    label = fmt::format("the last decade's power law, rho^-{:.3g}", fit->values[2]);
    tail.shape = fmt::format(
        "the power law of the data's last decade, BSDF = {:.4g} rho^-{:.4g} (no model made a "
        "physical fit)",
        fit->values[0], fit->values[2]);
  }
  if (table) {
    tail.angles = true;
    tail.angle_reach = authoring::AssessAngleReach(*table, *fit, label);
  } else {
    tail.scan = true;
    tail.reach = authoring::AssessScanReach(*scan, *fit, label);
  }
  return fit;
}

}  // namespace

void ReviewScanReach(const authoring::ScatterSource& source, ScanTail& tail) {
  AssessReach(source, tail);
}

std::unique_ptr<authoring::ScatterSource> ReviewScanReach(
    std::unique_ptr<authoring::ScatterSource> source, bool extend, ScanTail& tail) {
  const bool scan = dynamic_cast<authoring::InplaneScanSource*>(source.get()) != nullptr;
  const bool table = dynamic_cast<authoring::AngleTableSource*>(source.get()) != nullptr;
  if (!scan && !table && extend) {
    throw ToolError(
        "--extend-tail continues in-plane scans and angle tables (--from such a file); this "
        "source is neither");
  }
  const std::optional<authoring::ModelParameters> fit = AssessReach(*source, tail);
  if (!fit || !extend) return source;
  tail.extended = true;
  if (table) {
    std::unique_ptr<authoring::AngleTableSource> owned(
        static_cast<authoring::AngleTableSource*>(source.release()));
    return std::make_unique<authoring::AngleTailExtendedSource>(std::move(owned), *fit);
  }
  std::unique_ptr<authoring::InplaneScanSource> owned(
      static_cast<authoring::InplaneScanSource*>(source.release()));
  return std::make_unique<authoring::TailExtendedSource>(std::move(owned), *fit);
}

namespace {

// What the report says of a tail: without --extend-tail the reach's warning alone; with it, every
// node whose in-grid light the extended tail adds to more than 0.05% of (share_of_node(theta) of
// it) is marked, and one warning names the tail (`continued`, then its shape) and the largest
// share.
void ReportTail(const ScanTail& tail, const std::string& reach_warning,
                const std::string& continued,
                const std::function<double(double theta)>& share_of_node,
                authoring::EnergyReport& report) {
  if (!tail.extended) {
    if (!reach_warning.empty()) report.warnings.push_back(reach_warning);
    return;
  }
  double largest = 0.0;
  for (authoring::NodeEnergy& node : report.nodes) {
    const double share = share_of_node(node.theta);
    largest = std::max(largest, share);
    if (share > 0.0005)
      node.warnings.push_back(
          fmt::format("tail extended: {:.1f}% of the in-grid light", 100.0 * share));
  }
  report.warnings.push_back(fmt::format(
      "{} with {} (matched at the junction): up to {:.1f}% of a node's in-grid light comes from "
      "it, not from the data",
      continued, tail.shape, 100.0 * largest));
}

}  // namespace

void AddReachToReport(const ScanTail& tail, authoring::EnergyReport& report) {
  if (tail.angles) {
    const authoring::AngleReach& reach = tail.angle_reach;
    if (reach.theta_reach.empty()) return;
    // The share of the measured polar angle nearest the node's (the largest over its azimuths).
    ReportTail(
        tail, reach.warning, "the angle table's tail is continued beyond its last measured theta_s",
        [&](double theta) {
          double nearest = HUGE_VAL, share = 0.0;
          for (std::size_t i = 0; i < reach.theta_reach.size(); ++i) {
            const double d = std::fabs(reach.theta_i[i] - theta);
            if (d < nearest - 1e-9) {
              nearest = d;
              share = reach.beyond_share[i];
            } else if (std::fabs(d - nearest) <= 1e-9) {
              share = std::max(share, reach.beyond_share[i]);
            }
          }
          return share;
        },
        report);
    return;
  }
  if (!tail.scan || tail.reach.incidences.empty()) return;
  const authoring::ScanReach& reach = tail.reach;
  // The share of the scanned incidence nearest the node's.
  ReportTail(
      tail, reach.warning, "the scan's tail is continued beyond its reach",
      [&](double theta) {
        const authoring::IncidenceReach* nearest = &reach.incidences.front();
        for (const authoring::IncidenceReach& r : reach.incidences) {
          if (std::fabs(r.theta_i - theta) < std::fabs(nearest->theta_i - theta)) nearest = &r;
        }
        return nearest->beyond_share;
      },
      report);
}

}  // namespace tabscatter::tool
