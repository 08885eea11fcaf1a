/*
 * Sets the light a fitted table set keeps against the light its source scatters, and prints the
 * result as text or JSON. MakeEnergyReport first finds a hemispherical value per table slot,
 * integrating at the node's own directions for a model or blending the measured incidences'
 * values. It then compares each value with the in-grid scalar already stored in the fitted table,
 * and last derives the figures for the whole set. Both writers only read the finished report, so
 * thresholds and rounding are decided once, before either runs.
 */
#include "authoring/reports/energy_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "authoring/reports/json_output.h"
#include "authoring/support/parallel.h"
#include "authoring/tables/node_plans.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

// The tables must come from this same source: the incidence numbers in their plans index its
// measured incidences, and slots 0 to kTableCount - 1 of tables.nodes are read without a bounds
// check.
EnergyReport MakeEnergyReport(const ScatterSource& source, const FittedSet& tables, int threads) {
  EnergyReport report;
  report.source_name = source.Name();
  report.reflection = source.Reflection();
  const ScatterWords& words = ScatterWordsFor(report.reflection);
  // What reading the file set aside, first among the set's warnings.
  report.warnings = source.Warnings();
  report.fidelity_bins = tables.bins;
  report.nodes.resize(kTableCount);
  const std::vector<SourceIncidence>& measured = source.MeasuredIncidences();

  // The transmittance of every measured incidence a node uses, or of every node for a model.
  std::vector<double> hemispherical(kTableCount, 0.0);
  if (measured.empty()) {
    // At the node's own incidence, or the mean over the mirror images its pattern is made of.
    ParallelFor(kTableCount, threads, [&](int slot) {
      const NodePlan& plan = tables.nodes[slot].plan;
      // A model node without terms is a single integral at its own angles; the -1 stands where a
      // measured incidence's index would go.
      if (plan.terms.empty()) {
        hemispherical[slot] = source.Transmittance(-1, DirectionFromAngles(plan.theta, plan.phi));
        return;
      }
      // The weights are used as given, not divided by their sum: two images of weight 0.5 with 0.8
      // and 0.6 give 0.7. Each task adds only to its own slot, which starts at 0, so no lock is
      // needed.
      for (const BlendTerm& t : plan.terms) {
        hemispherical[slot] += t.weight * source.Transmittance(-1, t.incoming);
      }
    });
  } else {
    // Nodes share incidences, so the map's keys gather each one once: two nodes that both blend
    // incidences 3 and 5 cost two integrals, not four.
    std::map<int, double> of_incidence;
    for (const FittedNode& node : tables.nodes) {
      for (const BlendTerm& t : node.plan.terms) of_incidence[t.incidence] = 0.0;
    }
    std::vector<int> used;
    for (const auto& [index, value] : of_incidence) used.push_back(index);
    // The tasks write to separate elements of this vector, and the map is filled from it
    // afterwards on one thread.
    std::vector<double> values(used.size());
    ParallelFor(static_cast<int>(used.size()), threads, [&](int i) {
      const SourceIncidence& m = measured[used[i]];
      values[i] = source.Transmittance(used[i], DirectionFromAngles(m.theta, m.phi));
    });
    for (std::size_t i = 0; i < used.size(); ++i) of_incidence[used[i]] = values[i];
    for (int slot = 0; slot < kTableCount; ++slot) {
      for (const BlendTerm& t : tables.nodes[slot].plan.terms) {
        // The keys were collected from these same terms, so at() finds each one.
        hemispherical[slot] += t.weight * of_incidence.at(t.incidence);
      }
    }
  }

  double sum_in_grid = 0.0, sum_hemispherical = 0.0;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const FittedNode& node = tables.nodes[slot];
    NodeEnergy& e = report.nodes[slot];
    e.grid_index = node.plan.grid_index;
    e.theta = node.plan.theta;
    e.phi = node.plan.phi;
    e.hemispherical = hemispherical[slot];
    e.in_grid = node.table.table_scalar;
    // The in-grid part is a quadrature of the fine density and the transmittance another (or a
    // file's sum): where they meet, a difference within kEnergyRounding is rounding, and no light
    // lies outside. More than that would be a fault of one of them, said so rather than shown as a
    // negative share.
    e.outside = e.hemispherical - e.in_grid;
    // With 0.30000 hemispherical and 0.30005 in grid, the -0.00005 becomes 0; with 0.30020 the
    // -0.00020 stays, and the test below warns of it. A NaN fails both comparisons and stays NaN.
    if (e.outside < 0.0 && e.outside >= -kEnergyRounding) e.outside = 0.0;
    e.origin = NodeOriginName(node.plan.origin);
    e.fidelity = node.fidelity;
    e.fit = node.fit;
    if (node.counts.negative > 0) {
      e.warnings.push_back(std::to_string(node.counts.negative) + " negative values set to 0");
    }
    if (node.counts.missing > 0) {
      e.warnings.push_back(std::to_string(node.counts.missing) +
                           " missing values (holes) filled with 0");
    }
    if (node.plan.origin == NodeOrigin::kExtrapolated) {
      e.warnings.push_back("extrapolated from the nearest measured incidence");
    }
    if (e.outside < 0.0) {
      e.warnings.push_back(
          fmt::format("the in-grid part exceeds the {} by {:.2g}: the two integrals disagree",
                      words.fraction, -e.outside));
    }
    // Comparing with a product keeps the division out of reach when both values are 0. A diffuser
    // of 0.8 at normal incidence keeps 0.8 / pi = 0.255, below 0.4, and is reported as 32%.
    if (e.in_grid < 0.5 * e.hemispherical) {
      e.warnings.push_back(fmt::format("in-grid part is {:.0f}% of the {}",
                                       100.0 * e.in_grid / e.hemispherical, words.fraction));
    }
    if (e.fidelity > kFidelityWarning) {
      e.warnings.push_back(fmt::format("tables {:.2f}% from the source: {}", 100.0 * e.fidelity,
                                       FidelityLossText(node.loss)));
    }
    // The order of arguments matters: std::max returns its first when the second is NaN, so a node
    // with no valid fidelity leaves the largest unchanged.
    report.largest_fidelity = std::max(report.largest_fidelity, e.fidelity);
    sum_in_grid += e.in_grid;
    sum_hemispherical += e.hemispherical;
  }
  // Each node counts equally, whatever its angle.
  report.transmission = sum_in_grid / kTableCount;
  report.mean_hemispherical = sum_hemispherical / kTableCount;
  if (report.mean_hemispherical > 0.0) {
    // A ratio of means, so bright nodes weigh more: nodes keeping 0.5 of 1.0 and 0.1 of 0.1 give 1
    // - 0.3 / 0.55 = 0.45, where the mean of their own shares would be 0.25. With a mean of 0 the
    // share keeps its default 0.
    report.outside_share = 1.0 - report.transmission / report.mean_hemispherical;
    if (report.outside_share < 0.0 && report.outside_share >= -kEnergyRounding) {
      report.outside_share = 0.0;
    }
  }
  if (report.outside_share > kOutsideShareWarning) {
    report.warnings.push_back(fmt::format(
        "{:.0f}% of the {} light scatters beyond the tables' reach (more than 30 to 45 degrees "
        "from {}; the outside column): the library sends no rays there, and the Transmission "
        "below leaves that light out",
        100.0 * report.outside_share, words.scattered, words.ray));
  }
  // Starting from a real node matters, since a minimum started at the default 0 would stay there
  // for positive values. This second pass is needed because the deviation is measured from the
  // finished mean: 0.2 and 0.3 about 0.25 give 0.2.
  report.in_grid_min = report.in_grid_max = report.nodes[0].in_grid;
  for (const NodeEnergy& e : report.nodes) {
    report.in_grid_min = std::min(report.in_grid_min, e.in_grid);
    report.in_grid_max = std::max(report.in_grid_max, e.in_grid);
    if (report.transmission > 0.0) {
      report.largest_deviation =
          std::max(report.largest_deviation, std::fabs(e.in_grid / report.transmission - 1.0));
    }
  }
  return report;
}

// Fidelity and shares are stored as fractions and become percentages only here.
std::string FormatEnergyReport(const EnergyReport& report) {
  const ScatterWords& words = ScatterWordsFor(report.reflection);
  std::string text;
  auto out = std::back_inserter(text);
  fmt::format_to(out, "energy per node of {}{}\n", report.source_name,
                 report.reflection
                     ? " (reflection: hemispherical reflectance, its in-grid part, the rest)"
                     : "");
  // The heading is spaced by hand to the field widths of the row format below; change both
  // together.
  fmt::format_to(
      out,
      "node   theta    phi  hemispherical  in_grid  outside  source        fidelity  warnings\n");
  for (const NodeEnergy& e : report.nodes) {
    // Numbers right-aligned explicitly: fmt would put an "inf" or "nan" on the left of its field.
    fmt::format_to(out,
                   "{:>4}  {:>6.1f}  {:>5.1f}  {:>13.5f}  {:>7.5f}  {:>7.5f}  {:<12}  {:>7.2f}%  ",
                   e.grid_index, e.theta, e.phi, e.hemispherical, e.in_grid, e.outside, e.origin,
                   100.0 * e.fidelity);
    fmt::format_to(out, "{}\n", fmt::join(e.warnings, "; "));
  }
  fmt::format_to(out, "in_grid over the nodes: {:.5f} .. {:.5f}; mean {} {:.5f}\n",
                 report.in_grid_min, report.in_grid_max, words.fraction, report.mean_hemispherical);
  fmt::format_to(out,
                 "fidelity: how far the tables lie from the source's in-grid distribution (total "
                 "variation over {}); largest {:.2f}%\n",
                 report.fidelity_bins, 100.0 * report.largest_fidelity);
  for (const std::string& warning : report.warnings) fmt::format_to(out, "warning: {}\n", warning);
  fmt::format_to(
      out,
      "Transmission to give the host: {:.4f} (the mean in-grid part{}; the nodes lie "
      "within {:.1f}% of it)\n",
      report.transmission,
      report.reflection ? " of the reflectance, by which the host weights each reflected ray" : "",
      100.0 * report.largest_deviation);
  return text;
}

// Keys appear in the order they are set, and fractions stay fractions: a fidelity printed as 1.20%
// in the text is 0.012 here.
std::string EnergyReportJson(const EnergyReport& report) {
  OrderedJson document;
  document["source"] = report.source_name;
  document["scatter"] = ScatterWordsFor(report.reflection).kind;
  document["transmission"] = JsonNumber(report.transmission);
  // The 35 is written out, so it has to follow kTableCount.
  document["transmission_basis"] = "mean of in_grid over the 35 nodes";
  document["in_grid_min"] = JsonNumber(report.in_grid_min);
  document["in_grid_max"] = JsonNumber(report.in_grid_max);
  document["largest_relative_deviation"] = JsonNumber(report.largest_deviation);
  document["mean_hemispherical"] = JsonNumber(report.mean_hemispherical);
  document["fidelity_bins"] = report.fidelity_bins;
  document["largest_fidelity"] = JsonNumber(report.largest_fidelity);
  document["outside_share"] = JsonNumber(report.outside_share);
  document["warnings"] = report.warnings;
  // ordered_json keeps its members in a vector, so adding another key to the document could move
  // them and leave this reference dangling; the nodes therefore come last.
  OrderedJson& nodes = document["nodes"] = OrderedJson::array();
  for (const NodeEnergy& e : report.nodes) {
    OrderedJson node;
    node["grid_index"] = e.grid_index;
    node["theta"] = JsonNumber(e.theta);
    node["phi"] = JsonNumber(e.phi);
    node["hemispherical"] = JsonNumber(e.hemispherical);
    node["in_grid"] = JsonNumber(e.in_grid);
    node["outside"] = JsonNumber(e.outside);
    node["source"] = e.origin;
    node["fidelity"] = JsonNumber(e.fidelity);
    node["fit"] = e.fit;
    node["warnings"] = e.warnings;
    nodes.push_back(std::move(node));
  }
  return JsonText(document);
}

}  // namespace tabscatter::authoring
