/*
 * Draws the measured values and the curve of each fitted model in one log-log plot, with the fits
 * and the reason for the choice in words below. A model's position in choice.fits sets its colour
 * in both the plot and the key, so the two agree. The text is gathered along with the curves,
 * before the Picture is made, because the number of lines sets its height.
 */
#include "tools/drawing/models_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/drawing/plot.h"

namespace tabscatter::tool {

namespace {

constexpr int kWidth = 1100, kPanelX = 90, kPanelY = 80, kPanelWidth = 960, kPanelHeight = 520;
constexpr int kTextLine = 22;
constexpr std::array<Rgb, 4> kModelColors{
    {{31, 119, 180}, {214, 39, 40}, {44, 160, 44}, {148, 103, 189}}};
constexpr Rgb kDataColor{170, 170, 170};

}  // namespace

void WriteModelsPicture(const std::string& path, const std::vector<authoring::AbgFitPoint>& points,
                        const authoring::ModelChoice& choice, const std::string& title) {
  double rho_low = HUGE_VAL, rho_high = 0.0;
  PlotSeries data{{}, {}, kDataColor, false};
  for (const authoring::AbgFitPoint& p : points) {
    // A rho of 0 has no place on a log axis, so such values are left out of both the range and the
    // plot.
    if (!(p.rho > 0.0)) continue;
    rho_low = std::min(rho_low, p.rho);
    rho_high = std::max(rho_high, p.rho);
    data.x.push_back(p.rho);
    data.y.push_back(p.bsdf);
  }
  // Without any rho above 0 the axis runs from 0.001 to 1, and the curves are still drawn.
  if (!(rho_high > 0.0)) rho_low = 1e-3, rho_high = 1.0;
  const double x_low = std::pow(10.0, std::floor(std::log10(rho_low)));
  const double x_high = std::pow(10.0, std::ceil(std::log10(rho_high)));
  std::vector<PlotSeries> series{data};
  std::vector<std::string> text;
  for (std::size_t m = 0; m < choice.fits.size(); ++m) {
    const authoring::ModelFit& fit = choice.fits[m];
    const std::string name = authoring::ModelKindName(fit.parameters.kind);
    const bool chosen = m == choice.chosen;
    // A model without values gets a line of text but no curve. It keeps its position, so the
    // colours of the models after it do not shift.
    if (fit.parameters.values.empty()) {
      text.push_back(name + ": no fit");
      continue;
    }
    PlotSeries line{{}, {}, kModelColors[m % kModelColors.size()], true, chosen ? 4 : 2};
    constexpr int kSteps = 400;
    for (int i = 0; i <= kSteps; ++i) {
      const double rho = x_low * std::pow(x_high / x_low, static_cast<double>(i) / kSteps);
      line.x.push_back(rho);
      line.y.push_back(authoring::ModelBsdf(fit.parameters, rho));
    }
    series.push_back(line);
    std::string parameters;
    // Values are matched to names by position, so there must be a value for each name.
    const std::vector<std::string>& names = authoring::ParameterNames(fit.parameters.kind);
    for (std::size_t i = 0; i < names.size(); ++i)
      parameters += fmt::format(" {}={:.3g}", names[i], fit.parameters.values[i]);
    text.push_back(fmt::format("{}{}:{} rms {:.3f} BIC {:.0f}{}", chosen ? "* " : "  ", name,
                               parameters, fit.rms_log10_residual, fit.bic,
                               fit.physical ? "" : " (not physical)"));
  }
  // `chosen` must be a valid index, so choice.fits may not be empty.
  text.push_back("chosen: " + authoring::ModelKindName(choice.fits[choice.chosen].parameters.kind));
  std::string reason = choice.reason;
  while (!reason.empty()) {
    // Breaks at the last blank at or before position 80: with blanks at 76 and 84, the line takes
    // the first 76 characters.
    const std::size_t cut = reason.size() <= 80 ? reason.size() : reason.rfind(' ', 80);
    const std::size_t at =
        cut == std::string::npos || cut == 0 ? std::min<std::size_t>(80, reason.size()) : cut;
    text.push_back("  " + reason.substr(0, at));
    reason = at < reason.size() ? reason.substr(at + 1) : "";
  }
  const int text_top = kPanelY + kPanelHeight + 60;
  Picture picture(kWidth, text_top + static_cast<int>(text.size()) * kTextLine + 20);
  picture.Text(20, 10, title);
  int key_x = 20;
  for (std::size_t m = 0; m < choice.fits.size(); ++m) {
    const std::string name = authoring::ModelKindName(choice.fits[m].parameters.kind);
    picture.Fill(key_x, 46, 30, 3, kModelColors[m % kModelColors.size()]);
    picture.Text(key_x + 36, 40, name);
    key_x += 60 + Picture::TextWidth(name);
  }
  LogPlotAxes axes;
  axes.log_x = true;
  axes.x_low = x_low;
  axes.x_high = x_high;
  // Called once all curves are in `series`, so that the y axis covers the models as well as the
  // data.
  DecadesOf(series, 9, axes.y_low_decade, axes.y_high_decade);
  axes.title = "BSDF (1/sr) against rho = |beta - beta0|";
  DrawLogPlot(picture, kPanelX, kPanelY, kPanelWidth, kPanelHeight, axes, series);
  for (std::size_t i = 0; i < text.size(); ++i)
    picture.Text(20, text_top + static_cast<int>(i) * kTextLine, text[i]);
  picture.WritePng(path);
}

}  // namespace tabscatter::tool
