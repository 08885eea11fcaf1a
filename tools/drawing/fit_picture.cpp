/*
 * Draws an ABg fit as one PNG: all values with the fitted curve, the residuals, a panel per polar
 * angle of incidence, and the findings in words. IncidenceGroups gives each angle an index, which
 * selects its series, its colour and the place of its panel. MainFitPanel sets the ranges over
 * which FitLine samples the curve, and the other panels share its rho axis. The groups and the
 * wrapped text must be ready before the Picture is made, because its height depends on both.
 */
#include "tools/drawing/fit_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "tools/drawing/plot.h"

namespace tabscatter::tool {

namespace {

using authoring::AbgFitPoint;
using authoring::AbgFitResult;

constexpr int kWidth = 1400;
// Side by side within kWidth: the main panel spans 90 to 810 and the residuals 900 to 1360, which
// leaves 90 pixels between them for axis labels.
constexpr int kMainX = 90, kMainY = 100, kMainWidth = 720, kMainHeight = 400;
constexpr int kResidualX = 900, kResidualWidth = 460;
constexpr int kGroupTop = kMainY + kMainHeight + 80;
// The fifth panel of a row starts at 70 + 4 * 270 = 1150 and ends at 1350, so a sixth would not
// fit in kWidth.
constexpr int kGroupsPerRow = 5, kGroupCell = 270, kGroupLeft = 70, kGroupWidth = 200,
              kGroupHeight = 160;
constexpr int kGroupRow = kGroupHeight + 60;
constexpr int kTextLine = 22, kTextChars = 108;

// The polar angles of incidence, each a key (millidegrees) with its index in ascending order.
std::map<long long, int> IncidenceGroups(const std::vector<AbgFitPoint>& points) {
  std::map<long long, int> groups;
  // Rounding to whole millidegrees merges angles that differ only by noise: 30.0 and 30.0004 both
  // give 30000. Code that looks up a group must round the same way.
  for (const AbgFitPoint& p : points) groups[std::llround(p.theta_i * 1000.0)] = 0;
  int index = 0;
  // A map runs in ascending key order, so angles 45, 0, 30 get the indices 2, 0, 1.
  for (auto& [key, value] : groups) value = index++;
  return groups;
}

// `text` broken into lines of at most `width` characters at blanks.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the blank before the word. At width 10, "alpha beta" is exactly 10 long and stays
    // together; "gamma" then starts a new line. A word longer than the width is not split.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line = "    ";
    }
    // No blank is added at the start of a line or right after the indent of a continued one.
    line += (line.empty() || line == "    " ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The fitted ABg along `rho_low`..`rho_high`, evenly in log rho.
PlotSeries FitLine(const AbgFitResult& fit, double rho_low, double rho_high) {
  PlotSeries line{{}, {}, kFitLineColor, true};
  constexpr int kSteps = 400;
  for (int i = 0; i <= kSteps; ++i) {
    // Equal ratios look evenly spaced on a log axis: from 0.01 to 1, step 200 of 400 is 0.1. Both
    // ends must be above 0.
    const double rho = rho_low * std::pow(rho_high / rho_low, static_cast<double>(i) / kSteps);
    line.x.push_back(rho);
    line.y.push_back(std::pow(10.0, authoring::AbgLog10(fit.a, fit.b, fit.g, rho)));
  }
  return line;
}

}  // namespace

Rgb IncidenceColor(int group) {
  static constexpr std::array<Rgb, 10> kColors{{{31, 119, 180},
                                                {214, 39, 40},
                                                {44, 160, 44},
                                                {148, 103, 189},
                                                {255, 127, 14},
                                                {23, 190, 207},
                                                {140, 86, 75},
                                                {227, 119, 194},
                                                {127, 127, 127},
                                                {188, 189, 34}}};
  // The remainder keeps the index inside the array: group 10 has the colour of group 0.
  return kColors[static_cast<std::size_t>(group) % kColors.size()];
}

// Finds axis ranges that hold both the values and the curve. WriteFitPicture draws with this
// result, so a caller can use it to find where a value lies in the picture.
FitPanel MainFitPanel(const std::vector<AbgFitPoint>& points, const AbgFitResult& fit) {
  FitPanel panel{kMainX, kMainY, kMainWidth, kMainHeight, 0.0, 0.0, 0, 0};
  double low = HUGE_VAL, high = 0.0;
  for (const AbgFitPoint& p : points) {
    // A rho of 0 has no logarithm, so it must not set the lower edge.
    if (p.rho > 0.0) low = std::min(low, p.rho);
    high = std::max(high, p.rho);
  }
  // With no rho above 0, or no points, high becomes 1 and low, still infinite, becomes 0.1, which
  // gives a panel from 0.1 to 1.
  if (!(high > 0.0)) high = 1.0;
  if (!(low <= high)) low = high / 10.0;
  // Whole decades below; above, the next decade, or 2 for rho up to 2 (the largest there is).
  panel.rho_low = std::pow(10.0, std::floor(std::log10(low) + 1e-9));
  // The 1e-9 keeps rounding error in log10 from adding a decade when rho is an exact power of ten.
  // Values from 0.013 to 0.4 give 0.01 to 1.
  panel.rho_high = high > 1.0 ? 2.0 : std::pow(10.0, std::ceil(std::log10(high) - 1e-9));
  // When the only rho is 0.1, both edges come out as 0.1; the upper one is moved to 1 so that the
  // axis has a length.
  if (panel.rho_high <= panel.rho_low) panel.rho_high = 10.0 * panel.rho_low;
  // The first series carries only the measured y values, as it serves to find the decades and is
  // not drawn.
  std::vector<PlotSeries> all{{{}, {}, kFitLineColor, false},
                              FitLine(fit, panel.rho_low, panel.rho_high)};
  for (const AbgFitPoint& p : points) all[0].y.push_back(p.bsdf);
  DecadesOf(all, 10, panel.low_decade, panel.high_decade);
  return panel;
}

void WriteFitPicture(const std::string& path, const std::vector<AbgFitPoint>& points,
                     const AbgFitResult& fit, const authoring::AbgFitAssessment& assessment,
                     const std::string& title) {
  const std::map<long long, int> groups = IncidenceGroups(points);
  // Division rounded up: 5 groups need 1 row, 7 need 2, and none need 0.
  const int group_rows = (static_cast<int>(groups.size()) + kGroupsPerRow - 1) / kGroupsPerRow;

  std::vector<std::string> text;
  text.push_back(fmt::format(
      "A = {:.5g} +- {:.2g} /sr   B = {:.5g} +- {:.2g}   g = {:.5g} +- {:.2g}   rms {:.3f} "
      "(log10) over {} values",
      fit.a, fit.sigma_a, fit.b, fit.sigma_b, fit.g, fit.sigma_g, fit.rms_log10_residual,
      fit.points));
  for (const std::string& line : Wrapped(assessment.verdict, kTextChars)) text.push_back(line);
  for (const std::string& finding : assessment.findings) {
    for (const std::string& line : Wrapped("- " + finding, kTextChars)) text.push_back(line);
  }
  for (const std::string& caution : assessment.cautions) {
    for (const std::string& line : Wrapped("caution: " + caution, kTextChars)) text.push_back(line);
  }
  // With 7 groups the text starts at 580 + 2 * 220 = 1020.
  const int text_top = kGroupTop + group_rows * kGroupRow;
  Picture picture(kWidth, text_top + static_cast<int>(text.size()) * kTextLine + 20);
  picture.Text(20, 10, title);

  // The key: a colour per polar angle of incidence.
  int key_x = 20 + Picture::TextWidth("theta_i:");
  picture.Text(20, 40, "theta_i:");
  for (const auto& [key, index] : groups) {
    const std::string label = fmt::format("{:g}", static_cast<double>(key) / 1000.0);
    picture.Fill(key_x + 12, 43, 7, 7, IncidenceColor(index));
    picture.Text(key_x + 24, 40, label);
    key_x += 40 + Picture::TextWidth(label);
  }
  picture.Fill(key_x + 12, 46, 30, 2, kFitLineColor);
  picture.Text(key_x + 48, 40, "the ABg fit");

  // All values and the fit.
  const FitPanel panel = MainFitPanel(points, fit);
  // The extra last slot is for the fitted curve, which the small panels use again through
  // series.back().
  std::vector<PlotSeries> series(groups.size() + 1);
  std::vector<PlotSeries> residuals(groups.size());
  for (const auto& [key, index] : groups) {
    series[static_cast<std::size_t>(index)] = {{}, {}, IncidenceColor(index), false};
    residuals[static_cast<std::size_t>(index)] = {{}, {}, IncidenceColor(index), false};
  }
  double largest_residual = 0.0;
  for (const AbgFitPoint& p : points) {
    const auto index = static_cast<std::size_t>(groups.at(std::llround(p.theta_i * 1000.0)));
    series[index].x.push_back(p.rho);
    series[index].y.push_back(p.bsdf);
    // Needs a bsdf above 0. A value twice the fit gives about +0.30, one half of it about -0.30.
    const double r = std::log10(p.bsdf) - authoring::AbgLog10(fit.a, fit.b, fit.g, p.rho);
    residuals[index].x.push_back(p.rho);
    residuals[index].y.push_back(r);
    largest_residual = std::max(largest_residual, std::fabs(r));
  }
  series.back() = FitLine(fit, panel.rho_low, panel.rho_high);
  LogPlotAxes axes;
  axes.log_x = true;
  axes.x_low = panel.rho_low;
  axes.x_high = panel.rho_high;
  axes.y_low_decade = panel.low_decade;
  axes.y_high_decade = panel.high_decade;
  axes.title = "BSDF (1/sr) against rho = |beta - beta0|";
  axes.text_scale = 2;
  DrawLogPlot(picture, panel.x, panel.y, panel.width, panel.height, axes, series);
  picture.Text(panel.x, panel.y + panel.height + 34,
               "rho: direction cosines from the straight-through ray (rho 0: at the left edge)");

  // The residuals, with the rms about 0 dashed.
  const double reach = std::clamp(std::ceil(largest_residual * 10.0) / 10.0, 0.3, 2.0);
  LogPlotAxes residual_axes = axes;
  residual_axes.linear_y = true;
  residual_axes.y_low = -reach;
  residual_axes.y_high = reach;
  residual_axes.y_tick = reach <= 0.5 ? 0.1 : (reach <= 1.0 ? 0.2 : 0.5);
  residual_axes.title = "log10(data / fit); dashed: +-rms";
  DrawLogPlot(picture, kResidualX, kMainY, kResidualWidth, kMainHeight, residual_axes, residuals);
  for (const double level : {fit.rms_log10_residual, -fit.rms_log10_residual}) {
    // An rms at or beyond the axis limit would put the dashes on or outside the frame.
    if (std::fabs(level) >= reach) continue;
    // Pixel rows count downwards, so -reach falls on the bottom row, 499, and +reach on the top
    // row, 100.
    const double py =
        kMainY + kMainHeight - 1 - (level + reach) / (2.0 * reach) * (kMainHeight - 1);
    for (int x = 0; x < kResidualWidth; x += 12)
      picture.Fill(kResidualX + x, static_cast<int>(std::lround(py)), 6, 1, kFitLineColor);
  }

  // One panel per polar angle of incidence, the two sides apart.
  for (const auto& [key, index] : groups) {
    PlotSeries forward{{}, {}, kForwardColor, false}, backward{{}, {}, kBackwardColor, false};
    for (const AbgFitPoint& p : points) {
      if (std::llround(p.theta_i * 1000.0) != key) continue;
      PlotSeries& side = p.forward ? forward : backward;
      side.x.push_back(p.rho);
      side.y.push_back(p.bsdf);
    }
    // Copying the main axes gives each small panel the same ranges, so panels can be compared by
    // eye.
    LogPlotAxes group_axes = axes;
    group_axes.text_scale = 1;
    group_axes.title = fmt::format("theta_i {:g}: forward (blue), backward (orange)",
                                   static_cast<double>(key) / 1000.0);
    group_axes.title_color = IncidenceColor(index);
    // Index 7 goes to column 2 of row 1, at x = 610 and y = 800.
    const int gx = kGroupLeft + (index % kGroupsPerRow) * kGroupCell;
    const int gy = kGroupTop + (index / kGroupsPerRow) * kGroupRow;
    DrawLogPlot(picture, gx, gy, kGroupWidth, kGroupHeight, group_axes,
                {backward, forward, series.back()});
  }

  for (std::size_t i = 0; i < text.size(); ++i) {
    // For a poor fit everything after the first line, which holds the parameters, is printed in
    // red.
    const bool poor = assessment.poor && i > 0;
    picture.Text(20, text_top + static_cast<int>(i) * kTextLine, text[i], 2,
                 poor ? Rgb{180, 30, 30} : Rgb{0, 0, 0});
  }
  picture.WritePng(path);
}

}  // namespace tabscatter::tool
