/*
 * Builds the HTML report of an ABg fit and writes it to a file. FitReportPage appends the verdict,
 * the parameters, the plots and their tables to the page body in reading order, then fills the
 * page's JSON data with the fit and the measured values grouped by angle of incidence. The plot
 * figures in the body hold only a caption and a data-plot name. RememberCommandLine has to run
 * beforehand for the report to quote the arguments.
 */
#include "tools/report/fit_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/report/command_line.h"
#include "tools/report/html_page.h"

namespace tabscatter::tool {

namespace {

using nlohmann::ordered_json;

// A sigma that is not finite is put in words instead of a number. The result can hold an HTML
// entity, so it must go into the page unescaped.
std::string PlusMinus(double value, double sigma) {
  return std::isfinite(sigma) ? fmt::format("{:.6g} &plusmn; {:.2g}", value, sigma)
                              : fmt::format("{:.6g} (left open by the data)", value);
}

}  // namespace

std::string FitReportPage(const FitReport& report, const std::string& written) {
  // The report only points to its parts: fit, assessment, data and transmittances must all be set
  // and outlive this call.
  const authoring::AbgFitResult& fit = *report.fit;
  const authoring::AbgFitAssessment& assessment = *report.assessment;
  const std::vector<authoring::AbgFitPoint>& points = report.data->points;

  HtmlPage page;
  page.title = "tabscatter fit: ABg fitted to measured scatter data";
  page.facts.push_back({"source", report.file});
  page.facts.push_back({"format", report.format});
  page.facts.push_back({"command", RememberedCommandLine()});

  std::string& html = page.body;
  html +=
      fmt::format("<section id=\"verdicts\">\n<h2>Verdict</h2>\n<ul>\n<li class=\"{}\">{}</li>\n",
                  assessment.poor ? "fail" : "ok", EscapeHtml(assessment.verdict));
  for (const std::string& finding : assessment.findings)
    html += "<li class=\"fail\">" + EscapeHtml(finding) + "</li>\n";
  for (const std::string& caution : assessment.cautions)
    html += "<li>caution: " + EscapeHtml(caution) + "</li>\n";
  html += "</ul>\n</section>\n";

  html +=
      "<section id=\"parameters\">\n<h2>The fit</h2>\n<p>ABg, BSDF = A / (B + rho<sup>g</sup>), "
      "rho = |beta - beta0| in direction cosines, fitted in log10 BSDF.</p>\n"
      "<table class=\"figures\" id=\"parameter-table\">\n<tr><th>parameter</th><th>value "
      "&plusmn; standard error</th></tr>\n";
  html += "<tr><td>A (1/sr)</td><td>" + PlusMinus(fit.a, fit.sigma_a) + "</td></tr>\n";
  html += "<tr><td>B</td><td>" + PlusMinus(fit.b, fit.sigma_b) + "</td></tr>\n";
  html += "<tr><td>g</td><td>" + PlusMinus(fit.g, fit.sigma_g) + "</td></tr>\n";
  // A residual in log10 is a multiplicative error: an rms of 0.05 means a factor of 10^0.05 =
  // 1.122.
  html += fmt::format(
      "<tr><td>rms residual, log10 BSDF</td><td>{:.4f} (a factor {:.3f})</td></tr>\n"
      "<tr><td>noise, log10 BSDF</td><td>{:.4f}</td></tr>\n<tr><td>values fitted</td><td>{}{}"
      "</td></tr>\n",
      fit.rms_log10_residual, std::pow(10.0, fit.rms_log10_residual), assessment.noise_log10,
      fit.points,
      report.data->zero_values > 0
          ? fmt::format(" ({} values of 0 left out)", report.data->zero_values)
          : "");
  if (fit.knee_held) html += "<tr><td>knee</td><td>held two decades below the data</td></tr>\n";
  html += "</table>\n";
  if (fit.g >= 0.0)
    html += "<p>Tables of the fit: <code>" + EscapeHtml(report.build) + "</code></p>\n";
  html += "</section>\n";

  html +=
      "<section id=\"plots\">\n<h2>Harvey plot and residuals</h2>\n<p>Drag across a plot to "
      "zoom in, double-click to zoom out; click a curve's name to hide it. Values on the "
      "straight-through ray (rho = 0) have no place on a log axis and are in the table "
      "only.</p>\n<div class=\"plots\">\n<figure class=\"plot\" data-plot=\"harvey\">"
      "<figcaption>log BSDF against log rho: the data by polar angle of incidence, the fit in "
      "black</figcaption></figure>\n<figure class=\"plot\" data-plot=\"residuals\">"
      "<figcaption>residuals log10(data / fit) against log rho</figcaption></figure>\n"
      "</div>\n";
  html +=
      "<h3>Transmittance, data and fit</h3>\n<table class=\"figures\" "
      "id=\"transmittance-table\">\n<tr><th>theta_i</th><th>incidences</th><th>values</th>"
      "<th>mean log10(data/fit)</th><th>transmittance</th><th>of the fit</th>"
      "<th>fit/data</th></tr>\n";
  for (const authoring::PolarTransmittance& t : *report.transmittances) {
    // The residual and the last column have opposite senses: data above the fit makes the first
    // positive, while a fit of 0.52 against measured 0.50 prints +4.0%.
    html += fmt::format(
        "<tr><td>{:.4g}</td><td>{}</td><td>{}</td><td>{:+.4f}</td><td>{:.5f}</td><td>{:.5f}</td>"
        "<td>{:+.1f}%</td></tr>\n",
        t.theta, t.incidences, t.points, t.mean_residual, t.data, t.fit,
        100.0 * (t.fit / t.data - 1.0));
  }
  html +=
      "</table>\n<details><summary>The plots' figures: every measured value</summary>\n"
      "<table class=\"figures\" id=\"point-table\">\n<tr><th>theta_i</th><th>side</th>"
      "<th>rho</th><th>BSDF (1/sr)</th><th>fit (1/sr)</th><th>log10(data/fit)</th></tr>\n";
  for (const authoring::AbgFitPoint& p : points) {
    // AbgLog10 gives a logarithm, so the residual is a plain difference, and the model is raised
    // back to a power of ten only for display.
    const double model = authoring::AbgLog10(fit.a, fit.b, fit.g, p.rho);
    html += fmt::format(
        "<tr><td>{:.4g}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{:+.4f}</td></tr>\n",
        p.theta_i, p.forward ? "forward" : "backward", Figure(p.rho), Figure(p.bsdf),
        Figure(std::pow(10.0, model)), std::log10(p.bsdf) - model);
  }
  html += "</table>\n</details>\n</section>\n";

  ordered_json& d = page.data;
  d["kind"] = "fit";
  d["A"] = DataNumber(fit.a);
  d["B"] = DataNumber(fit.b);
  d["g"] = DataNumber(fit.g);
  d["rms"] = DataNumber(fit.rms_log10_residual);
  // The values by polar angle of incidence, each group's rho ascending.
  std::map<double, std::vector<const authoring::AbgFitPoint*>> groups;
  // Rounding to a thousandth merges angles that differ by less than the key resolves: 30.0001 and
  // 30.0004 both get key 30000. The map keeps the groups in ascending angle, and their pointers
  // refer into the report's own points.
  for (const authoring::AbgFitPoint& p : points)
    groups[std::round(p.theta_i * 1000.0)].push_back(&p);
  // This reference points into d, whose ordered object stores its members in a vector: adding
  // another key to d while the list is in use could leave it dangling.
  ordered_json& list = d["groups"] = ordered_json::array();
  for (auto& [key, members] : groups) {
    // The stable sort keeps values of equal rho in their input order.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* x, const auto* y) { return x->rho < y->rho; });
    ordered_json group;
    // Read after the sort, so the group carries the unrounded angle of its member with the
    // smallest rho.
    group["theta_i"] = DataNumber(members.front()->theta_i);
    // Three parallel arrays: entry i of each describes the same measured value, so they must be
    // filled together.
    ordered_json rho = ordered_json::array(), bsdf = ordered_json::array(),
                 forward = ordered_json::array();
    for (const authoring::AbgFitPoint* p : members) {
      rho.push_back(DataNumber(p->rho));
      bsdf.push_back(DataNumber(p->bsdf));
      forward.push_back(p->forward);
    }
    group["rho"] = std::move(rho);
    group["bsdf"] = std::move(bsdf);
    group["forward"] = std::move(forward);
    list.push_back(std::move(group));
  }
  return page.Text(written);
}

void WriteFitReport(const std::string& path, const FitReport& report) {
  WritePage(path, FitReportPage(report, UtcNow()));
}

}  // namespace tabscatter::tool
