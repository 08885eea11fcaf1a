// Plots are drawn with Picture's filled rectangles: a line is stepped one pixel at a time along its
// longer axis, a marker is a small square, and the panel's frame, ticks and labels use Picture's
// built-in font. Values map linearly in x and in log10(y).
#include "tools/drawing/plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tabscatter::tool {

// Gathers the extremes of the finite positive values, then rounds outwards to whole decades:
// values from 0.003 to 2 give low = -3 and high = 1, and with max_decades = 3 the low end rises to
// -2.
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
  // The tolerance keeps a power of ten whose logarithm comes out a hair off from opening an extra
  // decade.
  high = static_cast<int>(std::ceil(std::log10(largest) - 1e-9));
  low = static_cast<int>(std::floor(std::log10(smallest) + 1e-9));
  // When every value is the same power of ten both ends coincide; a span of one decade keeps
  // DrawLogPlot's division by the span away from zero.
  if (low >= high) low = high - 1;
  low = std::max(low, high - max_decades);
}

void DrawLine(Picture& picture, double x0, double y0, double x1, double y1, Rgb color,
              int thickness) {
  // At least one step, so that a line of zero length still paints its point and f has no zero
  // divisor. From (0, 0) to (10, 4) takes 10 steps, y moving 0.4 in each, which leaves no gaps.
  const double steps = std::max({std::fabs(x1 - x0), std::fabs(y1 - y0), 1.0});
  const int n = static_cast<int>(std::ceil(steps));
  for (int i = 0; i <= n; ++i) {
    const double f = static_cast<double>(i) / n;
    const int px = static_cast<int>(std::lround(x0 + f * (x1 - x0))) - thickness / 2;
    const int py = static_cast<int>(std::lround(y0 + f * (y1 - y0))) - thickness / 2;
    picture.Fill(px, py, thickness, thickness, color);
  }
}

// Grid lines and ticks are drawn first, then the frame, then the series in their given order, so
// the data covers the grid and a later series covers an earlier one.
void DrawLogPlot(Picture& picture, int x, int y, int w, int h, const LogPlotAxes& axes,
                 const std::vector<PlotSeries>& series) {
  const Rgb ink{0, 0, 0}, faint{225, 225, 225};
  const int scale = axes.text_scale;
  const double decades = axes.y_high_decade - axes.y_low_decade;
  // Positions along each axis as fractions of its length; log axes in log10 of the value.
  const double x0 = axes.log_x ? std::log10(axes.x_low) : axes.x_low;
  const double x1 = axes.log_x ? std::log10(axes.x_high) : axes.x_high;
  auto fx = [&](double v) { return ((axes.log_x ? std::log10(v) : v) - x0) / (x1 - x0); };
  auto fy = [&](double v) {
    return axes.linear_y ? (v - axes.y_low) / (axes.y_high - axes.y_low)
                         : (std::log10(v) - axes.y_low_decade) / decades;
  };
  auto px = [&](double v) { return x + fx(v) * (w - 1); };
  // Pixel rows grow downwards, so the low end of the axis maps to row y + h - 1 and the high end
  // to y.
  auto py = [&](double v) { return y + h - 1 - fy(v) * (h - 1); };

  const auto y_tick = [&](double value, const std::string& label, bool zero) {
    const int ty = static_cast<int>(std::lround(py(value)));
    picture.Fill(x, ty, w, 1, zero ? Rgb{170, 170, 170} : faint);
    picture.Fill(x - 4, ty, 4, 1, ink);
    if (axes.y_labels)
      picture.Text(x - 6 - Picture::TextWidth(label, scale), ty - 3 * scale, label, scale);
  };
  if (axes.linear_y) {
    // The first multiple of the tick at or above the low end: y_low = -0.7 with a tick of 0.5
    // starts at -0.5.
    const double first = std::ceil(axes.y_low / axes.y_tick - 1e-9) * axes.y_tick;
    for (double t = first; t <= axes.y_high + 1e-9; t += axes.y_tick) {
      // Repeated addition can leave a tiny remainder where 0 is meant; snapping it gives a clean
      // label and the darker zero line.
      const bool zero = std::abs(t) < 1e-9 * axes.y_tick;
      y_tick(zero ? 0.0 : t, fmt::format("{:.2g}", zero ? 0.0 : t), zero);
    }
  } else {
    for (int d = axes.y_low_decade; d <= axes.y_high_decade; ++d)
      y_tick(std::pow(10.0, d), fmt::format("1e{}", d), false);
  }
  const auto x_tick = [&](double value, const std::string& label, bool zero) {
    const int tx = static_cast<int>(std::lround(px(value)));
    picture.Fill(tx, y, 1, h, zero ? Rgb{200, 200, 200} : faint);
    picture.Fill(tx, y + h, 1, 4, ink);
    if (axes.x_labels)
      picture.Text(tx - Picture::TextWidth(label, scale) / 2, y + h + 6, label, scale);
  };
  if (axes.log_x) {
    for (int d = static_cast<int>(std::ceil(x0 - 1e-9)); d <= x1 + 1e-9; ++d) {
      x_tick(std::pow(10.0, d), fmt::format("1e{}", d), false);
    }
  } else {
    const double first_tick = std::ceil(axes.x_low / axes.x_tick - 1e-9) * axes.x_tick;
    for (double t = first_tick; t <= axes.x_high + 1e-9; t += axes.x_tick) {
      x_tick(t, fmt::format("{:.0f}", t), std::abs(t) < 1e-9);
    }
  }
  picture.Fill(x - 1, y - 1, w + 2, 1, ink);  // frame
  picture.Fill(x - 1, y + h, w + 2, 1, ink);
  picture.Fill(x - 1, y - 1, 1, h + 2, ink);
  picture.Fill(x + w, y - 1, 1, h + 2, ink);
  if (!axes.title.empty()) picture.Text(x, y - 10 * scale - 2, axes.title, scale, axes.title_color);

  // Values below the axis sit on its floor; above, on its ceiling: a point is never lost silently.
  // Likewise along x (on a log axis a value of 0 sits at its left end).
  const double floor_value = axes.linear_y ? axes.y_low : std::pow(10.0, axes.y_low_decade);
  const double ceiling = axes.linear_y ? axes.y_high : std::pow(10.0, axes.y_high_decade);
  for (const auto& s : series) {
    bool have_previous = false;
    double last_x = 0.0, last_y = 0.0;
    for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      // A skipped point breaks the line: the next drawable point starts a new piece instead of
      // being joined across the gap. On a linear axis zero and negative values are kept.
      if (!std::isfinite(s.y[i]) || (!axes.linear_y && !(s.y[i] > 0.0))) {
        have_previous = false;
        continue;
      }
      // Clamping comes before the mapping, so on a log axis log10 sees no x below x_low, which
      // must itself be positive.
      const double cx = px(std::clamp(s.x[i], axes.x_low, axes.x_high));
      const double cy = py(std::clamp(s.y[i], floor_value, ceiling));
      if (s.line) {
        if (have_previous) DrawLine(picture, last_x, last_y, cx, cy, s.color, s.thickness);
      } else {
        picture.Fill(static_cast<int>(std::lround(cx)) - 2, static_cast<int>(std::lround(cy)) - 2,
                     5, 5, s.color);
      }
      have_previous = true;
      last_x = cx;
      last_y = cy;
    }
  }
}

}  // namespace tabscatter::tool
