// Plots are drawn with Picture's filled rectangles: a line is stepped one pixel at a time along its
// longer axis, a marker is a small square, and the panel's frame, ticks and labels use Picture's
// built-in font. Values map linearly in x and in log10(y).
#include "plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tabscatter::tool {

// Tracks the smallest and largest positive finite value and rounds their log10 outward to whole
// decades. Values from 0.002 to 0.5 have logs -2.7 and -0.3 and give low -3, high 0; with
// max_decades 2, low rises to -2.
void DecadesOf(const std::vector<PlotSeries>& series, int max_decades, int& low, int& high) {
  double smallest = 0.0, largest = 0.0;
  for (const auto& s : series) {
    for (double v : s.y) {
      if (!(v > 0.0) || !std::isfinite(v)) continue;
      smallest = smallest > 0.0 ? std::min(smallest, v) : v;
      largest = std::max(largest, v);
    }
  }
  if (!(largest > 0.0)) {
    low = -1;
    high = 0;
    return;
  }
  // The 1e-9 keeps a rounding error in log10 from adding a decade when a value is a power of 10.
  high = static_cast<int>(std::ceil(std::log10(largest) - 1e-9));
  low = static_cast<int>(std::floor(std::log10(smallest) + 1e-9));
  // A lone value of 1 gives 0 for both ends; DrawLogPlot divides by the span, so it must be at
  // least one decade.
  if (low >= high) low = high - 1;
  low = std::max(low, high - max_decades);
}

void DrawLine(Picture& picture, double x0, double y0, double x1, double y1, Rgb color, int thickness) {
  // At least 1, so a line of zero length is still drawn and i / n is defined.
  const double steps = std::max({std::fabs(x1 - x0), std::fabs(y1 - y0), 1.0});
  const int n = static_cast<int>(std::ceil(steps));
  for (int i = 0; i <= n; ++i) {
    const double f = static_cast<double>(i) / n;
    const int px = static_cast<int>(std::lround(x0 + f * (x1 - x0))) - thickness / 2;
    const int py = static_cast<int>(std::lround(y0 + f * (y1 - y0))) - thickness / 2;
    picture.Fill(px, py, thickness, thickness, color);
  }
}

void DrawLogPlot(Picture& picture, int x, int y, int w, int h, const LogPlotAxes& axes,
                 const std::vector<PlotSeries>& series) {
  const Rgb ink{0, 0, 0}, faint{225, 225, 225};
  const int scale = axes.text_scale;
  const double decades = axes.y_high_decade - axes.y_low_decade;
  // x_low falls on the first pixel column and x_high on the last, hence w - 1; the two must
  // differ.
  auto px = [&](double v) { return x + (v - axes.x_low) / (axes.x_high - axes.x_low) * (w - 1); };
  // Pixel rows grow downward, so the height is subtracted from the bottom row. With h = 301 and
  // decades -3 to 0, the value 0.01 lies 100 rows above the bottom.
  auto py = [&](double v) { return y + h - 1 - (std::log10(v) - axes.y_low_decade) / decades * (h - 1); };

  for (int d = axes.y_low_decade; d <= axes.y_high_decade; ++d) {
    const int ty = static_cast<int>(std::lround(py(std::pow(10.0, d))));
    picture.Fill(x, ty, w, 1, faint);
    picture.Fill(x - 4, ty, 4, 1, ink);
    if (axes.y_labels) {
      const std::string label = fmt::format("1e{}", d);
      picture.Text(x - 6 - Picture::TextWidth(label, scale), ty - 3 * scale, label, scale);
    }
  }
  // The first multiple of x_tick not below x_low: -0.7 with ticks of 0.5 starts at -0.5. x_tick
  // must be positive.
  const double first_tick = std::ceil(axes.x_low / axes.x_tick - 1e-9) * axes.x_tick;
  for (double t = first_tick; t <= axes.x_high + 1e-9; t += axes.x_tick) {
    const int tx = static_cast<int>(std::lround(px(t)));
    // Repeated addition may miss 0 slightly, so the darker zero line is found by tolerance.
    picture.Fill(tx, y, 1, h, std::abs(t) < 1e-9 ? Rgb{200, 200, 200} : faint);
    picture.Fill(tx, y + h, 1, 4, ink);
    if (axes.x_labels) {
      const std::string label = fmt::format("{:.0f}", t);
      picture.Text(tx - Picture::TextWidth(label, scale) / 2, y + h + 6, label, scale);
    }
  }
  picture.Fill(x - 1, y - 1, w + 2, 1, ink);  // frame
  picture.Fill(x - 1, y + h, w + 2, 1, ink);
  picture.Fill(x - 1, y - 1, 1, h + 2, ink);
  picture.Fill(x + w, y - 1, 1, h + 2, ink);
  if (!axes.title.empty()) picture.Text(x, y - 10 * scale - 2, axes.title, scale, axes.title_color);

  // Values below the axis sit on its floor; above, on its ceiling: a point is never lost silently.
  const double floor_value = std::pow(10.0, axes.y_low_decade), ceiling = std::pow(10.0, axes.y_high_decade);
  // The series come last, so they are painted over the grid and frame, and later series over
  // earlier ones.
  for (const auto& s : series) {
    bool have_previous = false;
    double last_x = 0.0, last_y = 0.0;
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (!(s.y[i] > 0.0) || !std::isfinite(s.y[i])) {
        // A skipped point breaks the polyline, so no segment bridges the gap.
        have_previous = false;
        continue;
      }
      const double cx = px(std::clamp(s.x[i], axes.x_low, axes.x_high));
      const double cy = py(std::clamp(s.y[i], floor_value, ceiling));
      if (s.line) {
        if (have_previous) DrawLine(picture, last_x, last_y, cx, cy, s.color, s.thickness);
      } else {
        picture.Fill(static_cast<int>(std::lround(cx)) - 2, static_cast<int>(std::lround(cy)) - 2, 5, 5, s.color);
      }
      have_previous = true;
      last_x = cx;
      last_y = cy;
    }
  }
}

}  // namespace tabscatter::tool
