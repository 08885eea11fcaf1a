/*
 * Renders a VerifyReport as a page: verdicts in words, an energy account with a grid of nodes, a
 * section for each node, and the same figures as JSON for the plots. WriteVerifyReport reads the
 * table set, VerifyReportPage draws the density pictures and joins the sections, and WritePage
 * stores the result. HasData switches the layout throughout, between a set held to scatter data
 * and one held only to its own tables. The vectors are tied together by slot: verdicts,
 * hemispherical and densities must run in the same order. NodeHemispherical supplies the
 * hemispherical values beforehand, for the caller to put in the report.
 */
#include "tools/report/verify_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "authoring/support/parallel.h"
#include "authoring/tables/node_plans.h"
#include "scatter_model/geometry.h"
#include "tools/commands/check_command.h"
#include "tools/commands/show_command.h"
#include "tools/report/command_line.h"
#include "tools/report/html_page.h"

namespace tabscatter::tool {

namespace {

using nlohmann::ordered_json;

// The density pictures as the page shows them: 3 pixels a cell (384 pixels across).
constexpr int kDensityCell = 3;

// A value that is not finite becomes null and keeps its place, so the list stays as long as its
// input and still lines up with the angles.
ordered_json Numbers(const std::vector<double>& values) {
  ordered_json list = ordered_json::array();
  for (double v : values) list.push_back(DataNumber(v));
  return list;
}

ordered_json SliceData(const BsdfSlice& slice) {
  ordered_json s;
  ordered_json angle = ordered_json::array();
  // Angles pass through zero, so they are rounded to fixed decimals and not to significant digits:
  // -0.00001 becomes 0, where DataNumber would keep it as a tiny negative number.
  for (double a : slice.angle) angle.push_back(DataFixed(a, 4));
  s["angle"] = std::move(angle);
  s["source"] = Numbers(slice.source);
  s["tables"] = Numbers(slice.tables);
  s["library"] = Numbers(slice.library);
  s["rays"] = Numbers(slice.library_rays);
  return s;
}

// An empty source_name is the mark of a run without data; the sections ask here before they read
// the hemispherical values, the fidelity or the slices.
bool HasData(const VerifyReport& report) { return !report.source_name.empty(); }

// The part of a node's hemispherical value that the tables hold: 0.42 in grid of 0.60 is a share
// of 0.7. Not a number comes back when there are no data, no value for the slot, or a value of
// zero or less, and callers must let it pass through.
double InGridShare(const VerifyReport& report, int slot) {
  if (!HasData(report) || static_cast<int>(report.hemispherical.size()) <= slot)
    return std::numeric_limits<double>::quiet_NaN();
  const double h = report.hemispherical[slot];
  return h > 0.0 ? report.verdicts[slot].in_grid / h : std::numeric_limits<double>::quiet_NaN();
}

// The grid cell's colour for a value from 0 to 1: pale to dark blue (page.js uses the same).
std::string CellColor(double t) {
  // White is kept for a value that is not known; it lies just off the pale end of the scale,
  // #f7fbff. The test has to come before the clamp, which would turn an infinite value into an end
  // of the scale.
  if (!std::isfinite(t)) return "#ffffff";
  t = std::clamp(t, 0.0, 1.0);
  // Each channel moves in a straight line between its two ends and is rounded: t = 0.5 gives 128,
  // 150 and 181, which is #8096b5.
  const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return fmt::format("#{:02x}{:02x}{:02x}", mix(0xf7, 0x08), mix(0xfb, 0x30), mix(0xff, 0x6b));
}

// The two checks are counted apart, so a node that fails both appears in both lines. The sampling
// line is written in either case; the line on the data gives way to a note when there are none.
std::string VerdictWords(const VerifyReport& report) {
  int off = 0, far = 0;
  double worst_p = 1.0, largest_fidelity = 0.0, largest_best = 0.0;
  for (const NodeVerdict& v : report.verdicts) {
    off += v.sampling_ok ? 0 : 1;
    far += v.fidelity_ok ? 0 : 1;
    // The running value stands first on purpose: std::min then keeps it when the new p is not a
    // number, because the comparison is false.
    worst_p = std::min(worst_p, v.test.p_value);
    // A node without a measured fidelity carries a value that is not finite; it must not reach the
    // maximum that is printed.
    if (std::isfinite(v.fidelity)) largest_fidelity = std::max(largest_fidelity, v.fidelity);
    if (std::isfinite(v.best)) largest_best = std::max(largest_best, v.best);
  }
  const int n = static_cast<int>(report.verdicts.size());
  std::string html = "<section id=\"verdicts\">\n<h2>Verdicts</h2>\n<ul>\n";
  if (off == 0) {
    html += fmt::format(
        "<li class=\"ok\"><b>ok</b>: the library samples the set's tables at all {} nodes "
        "(smallest chi-square p {:.4f}, {} rays per node, a node fails at p &lt; {}).</li>\n",
        n, worst_p, report.rays, report.alpha);
  } else {
    html += fmt::format(
        "<li class=\"fail\"><b>FAILED</b>: at {} of {} nodes the library's rays do not follow "
        "the set's tables (smallest p {:.3g}, {} rays per node): a fault of the library, or of "
        "table files changed since they were read.</li>\n",
        off, n, worst_p, report.rays);
  }
  if (HasData(report)) {
    // The source is named in the header, on a line of its own (a path differs from machine to
    // machine; the verdicts do not).
    const std::string name = "the data";
    if (far == 0) {
      html += fmt::format(
          "<li class=\"ok\"><b>ok</b>: the tables lie within {:.2g}% of {} at all {} nodes, beyond "
          "the best the format holds from them (largest fidelity {:.2f}%; the best, at most "
          "{:.2f}%).</li>\n",
          100.0 * report.tolerance, name, n, 100.0 * largest_fidelity, 100.0 * largest_best);
    } else {
      html += fmt::format(
          "<li class=\"fail\"><b>FAILED</b>: at {} of {} nodes the tables lie further than "
          "{:.2g}% from {} beyond the best the format holds from them (largest fidelity {:.2f}%; "
          "the best, at most {:.2f}%): the set was not built from these data.</li>\n",
          far, n, 100.0 * report.tolerance, name, 100.0 * largest_fidelity, 100.0 * largest_best);
    }
  } else {
    html +=
        "<li>No scatter data were given: the tables were not held to any data (verify SET "
        "--against FILE does that).</li>\n";
  }
  html += "</ul>\n</section>\n";
  return html;
}

// Gives the energy account three ways: as means in a sentence, as a coloured grid, and as a table.
// It indexes verdicts by slot and needs one for each node of the grid; with data it also needs a
// hemispherical value for each verdict. The ids and the data-grid attributes it writes are handles
// for the page's script and style, so a change of name has to be made there too.
std::string EnergySection(const VerifyReport& report) {
  const bool data = HasData(report);
  double sum_in_grid = 0.0, sum_hemispherical = 0.0;
  for (std::size_t slot = 0; slot < report.verdicts.size(); ++slot) {
    sum_in_grid += report.verdicts[slot].in_grid;
    if (data) sum_hemispherical += report.hemispherical[slot];
  }
  const double n = static_cast<double>(report.verdicts.size());
  // A plain mean, each node counting the same whatever its angle.
  const double transmission = sum_in_grid / n;
  std::string html = "<section id=\"energy\">\n<h2>Energy account</h2>\n";
  html += fmt::format(
      "<p class=\"transmission\">Transmission to give the host: <b>{:.4f}</b> (the mean over the "
      "35 nodes of the part the tables hold{}; the library sends every ray it accepts into the "
      "tables' pattern, and the host weights it by Transmission).</p>\n",
      transmission, report.reflection ? ", of the reflectance" : "");
  // The percentage outside comes from the sums, not from a mean of the nodes' shares, so nodes
  // that send more light weigh more. Sums of 21 in grid and 30 over the hemisphere give 100 * (1 -
  // 21 / 30) = 30.0%. A sum of zero is shown as 0 and not divided by.
  if (data) {
    html += fmt::format(
        "<p>The source {} {:.4f} on the mean over the hemisphere; {:.1f}% of it lies "
        "outside the tables' grid, light the library cannot send.</p>\n",
        report.reflection ? "reflects" : "transmits", sum_hemispherical / n,
        sum_hemispherical > 0.0 ? 100.0 * (1.0 - sum_in_grid / sum_hemispherical) : 0.0);
  }

  // The grid of incidences: polar angle down, azimuth across.
  html +=
      "<div class=\"grid-box\">\n<p class=\"grid-controls\"><label>colour by <select "
      "id=\"grid-quantity\">";
  if (data) {
    html += "<option value=\"share\" selected>in-grid share</option>";
    html += "<option value=\"fidelity\">fidelity</option>";
    html += "<option value=\"p\">chi-square p</option>";
  } else {
    html += "<option value=\"p\" selected>chi-square p</option>";
    html += "<option value=\"in_grid\">in grid</option>";
  }
  html += "</select></label> <span id=\"grid-legend\">";
  // The shares of most sets lie close together: shaded from the smallest to the largest.
  double low_share = 1.0, high_share = 0.0;
  // Without data the loop does not run and the two bounds go unused. A share that is not a number
  // leaves them as they were, because the running bound is the first argument of min and max.
  for (int slot = 0; data && slot < static_cast<int>(report.verdicts.size()); ++slot) {
    low_share = std::min(low_share, InGridShare(report, slot));
    high_share = std::max(high_share, InGridShare(report, slot));
  }
  html += data ? fmt::format(
                     "in-grid share: in grid / hemispherical; palest {:.1f}%, darkest "
                     "{:.1f}%",
                     100.0 * low_share, 100.0 * high_share)
               : "chi-square p: darker is nearer the failing p";
  html +=
      "</span></p>\n<table class=\"node-grid\" id=\"node-grid\">\n<caption>The nodes by "
      "incidence: polar angle theta down, azimuth phi across (degrees); a node marked ! "
      "fails</caption>\n<tr><th></th>";
  for (int p = 0; p < kPhiNodes; ++p) html += fmt::format("<th>phi {}</th>", 15 * p);
  html += "</tr>\n";
  for (int t = 0; t < kThetaNodes; ++t) {
    html += fmt::format("<tr><th>theta {}</th>", 5 * t);
    for (int p = 0; p < kPhiNodes; ++p) {
      // The same numbering of slots as in SamplingVerdict: azimuth runs fastest. The cell shows a
      // verdict found by slot but links by grid_index, which is the number the node sections
      // carry.
      const int slot = t * kPhiNodes + p;
      const NodeVerdict& v = report.verdicts[slot];
      const double share = InGridShare(report, slot);
      const std::string shown =
          data ? fmt::format("{:.1f}%", 100.0 * share) : fmt::format("{:.3g}", v.test.p_value);
      // With data, the share is placed between the smallest and the largest: 0.85 between 0.80 and
      // 0.90 gives 0.5. The floor of 1e-12 keeps equal shares from dividing by zero, and they all
      // come out palest. Without data, p is placed on a log scale that reaches 1 at alpha: with
      // alpha 0.001, p = 0.1 gives -1 / -3 = 0.33, and p = 0 is clamped to 1.
      const double colour =
          data ? (share - low_share) / std::max(high_share - low_share, 1e-12)
               : std::clamp(std::log10(v.test.p_value) / std::log10(report.alpha), 0.0, 1.0);
      html += fmt::format(
          "<td class=\"{}\" data-grid=\"{}\" style=\"background:{}\"><a href=\"#node-{}\" "
          "title=\"node {}\">{}{}</a></td>",
          v.Agrees() ? "ok" : "fail", v.grid_index, CellColor(colour), v.grid_index, v.grid_index,
          shown, v.Agrees() ? "" : " !");
    }
    html += "</tr>\n";
  }
  html += "</table>\n</div>\n";

  // The same as a table.
  html +=
      "<details><summary>The energy account and the verdicts, node by node</summary>\n"
      "<table class=\"figures\" id=\"energy-table\">\n<tr><th>node</th><th>theta</th>"
      "<th>phi</th>";
  if (data) html += "<th>hemispherical</th>";
  html += "<th>in grid</th>";
  if (data) html += "<th>outside</th><th>in-grid share</th><th>fidelity</th>";
  html += "<th>chi2</th><th>dof</th><th>p</th><th>refused</th><th>verdict</th></tr>\n";
  for (std::size_t slot = 0; slot < report.verdicts.size(); ++slot) {
    const NodeVerdict& v = report.verdicts[slot];
    html += fmt::format(
        "<tr class=\"{}\"><td><a href=\"#node-{}\">{}</a></td><td>{:.0f}</td>"
        "<td>{:.0f}</td>",
        v.Agrees() ? "ok" : "fail", v.grid_index, v.grid_index, v.theta, v.phi);
    if (data) html += fmt::format("<td>{:.5f}</td>", report.hemispherical[slot]);
    html += fmt::format("<td>{:.5f}</td>", v.in_grid);
    if (data) {
      html += fmt::format("<td>{:.5f}</td><td>{:.1f}%</td><td>{:.2f}%</td>",
                          report.hemispherical[slot] - v.in_grid,
                          100.0 * InGridShare(report, static_cast<int>(slot)), 100.0 * v.fidelity);
    }
    // The wording depends on which checks failed. Rays alone give "FAILS: library off its tables";
    // both give "FAILS: tables far from the data, library off", the second part starting with a
    // comma because it continues the first.
    std::string verdict = "ok";
    if (!v.Agrees()) {
      verdict = "FAILS:";
      if (!v.fidelity_ok) verdict += " tables far from the data";
      if (!v.sampling_ok) verdict += v.fidelity_ok ? " library off its tables" : ", library off";
    }
    html += fmt::format("<td>{:.2f}</td><td>{}</td><td>{:.4f}</td><td>{}</td><td>{}</td></tr>\n",
                        v.test.statistic, v.test.degrees_of_freedom, v.test.p_value, v.refused,
                        verdict);
  }
  html += "</table>\n</details>\n</section>\n";
  return html;
}

std::string SliceTable(const char* caption, const BsdfSlice& s) {
  std::string html = fmt::format(
      "<table class=\"figures\"><caption>{}</caption><tr><th>scatter angle (deg)</th>"
      "<th>source (1/sr)</th><th>tables (1/sr)</th><th>library (1/sr)</th><th>library "
      "rays</th></tr>\n",
      caption);
  // The length of angle governs the loop, so the other four vectors of the slice must be at least
  // as long.
  for (std::size_t j = 0; j < s.angle.size(); ++j) {
    html += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{:.0f}</td></tr>\n",
                        Fixed(s.angle[j], 2), Figure(s.source[j]), Figure(s.tables[j]),
                        Figure(s.library[j]), s.library_rays[j]);
  }
  return html + "</table>\n";
}

// One node's section: its figures in a sentence, the slice plots and their table when there are
// data, and the density picture in either case. The plot figures are left empty here but for their
// captions; data-slice names the JSON member, in_plane or cross_plane, that belongs in each.
// density_png is a finished data URI and goes straight into the src attribute.
std::string NodeSection(const VerifyReport& report, const NodeVerdict& v,
                        const std::string& density_png) {
  const bool data = HasData(report);
  // The numbered placeholders let one argument appear several times. The id must stay "node-" plus
  // grid_index, since the links in the grid and the table point to it.
  std::string html = fmt::format(
      "<section class=\"node\" id=\"node-{0}\" data-grid=\"{0}\">\n<h3>Node {0}: theta {1:.0f}, "
      "phi {2:.0f} <span class=\"{3}\">{4}</span></h3>\n<p>",
      v.grid_index, v.theta, v.phi, v.Agrees() ? "ok" : "fail", v.Agrees() ? "ok" : "FAILS");
  if (data) {
    html += fmt::format("fidelity {:.2f}%, the best the format holds {:.2f}% ({} bins: {}); ",
                        100.0 * v.fidelity, 100.0 * v.best, v.bins, EscapeHtml(v.binning));
  }
  html += fmt::format(
      "chi-square {:.2f} with {} degrees of freedom, p {:.4f}; {} rays, {} refused; "
      "in grid {:.5f}.</p>\n<div class=\"plots\">\n",
      v.test.statistic, v.test.degrees_of_freedom, v.test.p_value, v.rays, v.refused, v.in_grid);
  if (data) {
    html +=
        "<figure class=\"plot\" data-slice=\"in_plane\"><figcaption>BSDF in the plane of "
        "incidence</figcaption></figure>\n";
    html +=
        "<figure class=\"plot\" data-slice=\"cross_plane\"><figcaption>BSDF across the plane "
        "of incidence</figcaption></figure>\n";
  }
  html += fmt::format(
      "<figure class=\"density\"><figcaption>the density node {0}'s tables imply (offsets a, b; "
      "each cell's probability over the peak cell's, log scale over {2} decades)</figcaption><img "
      "src=\"{1}\" alt=\"heat map of the density of node "
      "{0}\"></figure>\n</div>\n",
      v.grid_index, density_png, kLogDecades);
  if (data) {
    html +=
        "<details><summary>The plots' figures: the BSDF in the slices (cos-weighted mean over "
        "each bin; the library's from rays in the bin / rays x in_grid / projected solid "
        "angle)</summary>\n";
    html += SliceTable("in the plane of incidence (positive: away from the normal)", v.in_plane);
    html += SliceTable("across the plane of incidence (positive: toward growing azimuth)",
                       v.cross_plane);
    html += "</details>\n";
  }
  return html + "</section>\n";
}

}  // namespace

// The source's transmittance for each node, indexed by slot. A source with no measured incidences
// is asked at the node's own direction. Otherwise a node is a weighted sum over the incidences its
// plan blends: weights 0.25 and 0.75 on transmittances 0.8 and 0.6 give 0.65.
std::vector<double> NodeHemispherical(const authoring::ScatterSource& source, int threads) {
  const auto plans = authoring::PlanNodes(source);
  const std::vector<authoring::SourceIncidence>& measured = source.MeasuredIncidences();
  std::vector<double> hemispherical(kTableCount, 0.0);
  if (measured.empty()) {
    authoring::ParallelFor(kTableCount, threads, [&](int slot) {
      // The index -1 goes with a direction that belongs to no measured incidence.
      hemispherical[slot] =
          source.Transmittance(-1, DirectionFromAngles(plans[slot].theta, plans[slot].phi));
    });
    return hemispherical;
  }
  // Nodes can share incidences, so the map first collects the distinct ones and each is integrated
  // once, however many nodes use it.
  std::map<int, double> of_incidence;
  for (const authoring::NodePlan& plan : plans) {
    for (const authoring::BlendTerm& t : plan.terms) of_incidence[t.incidence] = 0.0;
  }
  std::vector<int> used;
  for (const auto& [index, value] : of_incidence) used.push_back(index);
  std::vector<double> values(used.size());
  // The workers write to a vector with one element per incidence, not to the map; the map is
  // filled afterwards, on one thread.
  authoring::ParallelFor(static_cast<int>(used.size()), threads, [&](int i) {
    const authoring::SourceIncidence& m = measured[used[i]];
    values[i] = source.Transmittance(used[i], DirectionFromAngles(m.theta, m.phi));
  });
  for (std::size_t i = 0; i < used.size(); ++i) of_incidence[used[i]] = values[i];
  for (int slot = 0; slot < kTableCount; ++slot) {
    // Every incidence looked up was entered in the first pass over the same plans, so at() finds
    // it.
    for (const authoring::BlendTerm& t : plans[slot].terms)
      hemispherical[slot] += t.weight * of_incidence.at(t.incidence);
  }
  return hemispherical;
}

// Builds the whole page in memory and writes no file. The date comes in as an argument, so the
// caller decides it and the page does not read the clock itself.
std::string VerifyReportPage(const VerifyReport& report, const ScatterTableSet& set,
                             const std::string& written) {
  const bool data = HasData(report);
  // The densities, over the cores: the PNG encoding is most of the page's cost.
  std::vector<std::string> densities(report.verdicts.size());
  // Each call writes only its own element of a vector already at full size, so the strings need no
  // lock and keep the order of the verdicts.
  authoring::ParallelFor(static_cast<int>(report.verdicts.size()), report.threads, [&](int i) {
    densities[i] =
        PngDataUri(NodeDensityPicture(set, report.verdicts[i].grid_index, kDensityCell).PngBytes());
  });

  HtmlPage page;
  page.title = data ? "tabscatter verify: the set against its data and the library"
                    : "tabscatter verify: the library against the set's tables";
  page.facts.push_back({"set", report.set_directory});
  if (data) {
    page.facts.push_back({"source", report.source_file});
    // The name is worth a line only where it says more than the file does; for a model the two are
    // equal.
    if (report.source_name != report.source_file)
      page.facts.push_back({"read as", report.source_name});
    // Format, band and side may each be empty, and an empty one gets no line.
    if (!report.format.empty()) page.facts.push_back({"format", report.format});
    if (!report.band.empty()) page.facts.push_back({"band", report.band});
    if (!report.side.empty()) page.facts.push_back({"side", report.side});
    page.facts.push_back({"scatter", report.reflection
                                         ? "reflection: a BRDF about the specular ray"
                                         : "transmission: a BTDF about the straight-through ray"});
  }
  page.facts.push_back({"rays per node", std::to_string(report.rays)});
  page.facts.push_back({"command", RememberedCommandLine()});

  page.body = VerdictWords(report) + EnergySection(report);
  page.body +=
      "<section id=\"nodes\">\n<h2>Node by node</h2>\n<p class=\"node-controls\">"
      "<label>node <select id=\"node-choice\">";
  // The option values are grid indices, matching the data-grid attributes of the grid's cells and
  // of the node sections.
  for (const NodeVerdict& v : report.verdicts) {
    page.body += fmt::format("<option value=\"{0}\">{0}: theta {1:.0f}, phi {2:.0f}{3}</option>",
                             v.grid_index, v.theta, v.phi, v.Agrees() ? "" : " (fails)");
  }
  page.body += "</select></label> or click a node of the grid above.";
  if (data) {
    page.body +=
        " Drag across a plot to zoom in, double-click to zoom out; click a curve's name "
        "to hide it. The library's error bars are the Poisson error of its ray counts.";
  }
  page.body += "</p>\n";
  for (std::size_t i = 0; i < report.verdicts.size(); ++i)
    page.body += NodeSection(report, report.verdicts[i], densities[i]);
  page.body += "</section>\n";

  ordered_json& d = page.data;
  d["kind"] = data ? "verify-against" : "verify";
  d["alpha"] = report.alpha;
  d["tolerance"] = report.tolerance;
  // The reference points into d, and ordered_json keeps its members in a vector. A key added to d
  // after this line could move them and leave the reference dangling, so the other keys are set
  // first.
  ordered_json& nodes = d["nodes"] = ordered_json::array();
  for (std::size_t slot = 0; slot < report.verdicts.size(); ++slot) {
    const NodeVerdict& v = report.verdicts[slot];
    ordered_json n;
    n["grid"] = v.grid_index;
    n["ok"] = v.Agrees();
    n["in_grid"] = DataNumber(v.in_grid);
    n["p"] = DataNumber(v.test.p_value);
    // Without data these members are absent, not null; kind tells the script which sort of page it
    // has.
    if (data) {
      n["share"] = DataNumber(InGridShare(report, static_cast<int>(slot)));
      n["fidelity"] = DataNumber(v.fidelity);
      n["best"] = DataNumber(v.best);
      n["in_plane"] = SliceData(v.in_plane);
      n["cross_plane"] = SliceData(v.cross_plane);
    }
    nodes.push_back(std::move(n));
  }
  return page.Text(written);
}

void WriteVerifyReport(const std::string& path, const VerifyReport& report) {
  // The set is read and the page built before WritePage is called, so an exception from either
  // leaves whatever stood at path as it was.
  const auto set = ReadTableSetOrThrow(report.set_directory);
  WritePage(path, VerifyReportPage(report, *set, UtcNow()));
}

}  // namespace tabscatter::tool
