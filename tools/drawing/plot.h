// Line and point plots on a logarithmic vertical axis, drawn into a Picture: the form in which a
// BSDF is read, decades of value against scatter angle, or against log rho (log_x). A panel of
// residuals takes a linear vertical axis instead (linear_y).
#pragma once

#include <string>
#include <vector>

#include "tools/drawing/picture.h"

namespace tabscatter::tool {

struct PlotSeries {
  std::vector<double> x, y;  // points with y <= 0 are left out (no place on a log axis)
  Rgb color;
  bool line = true;   // a polyline through the points, else a marker at each
  int thickness = 2;  // of the line, pixels
};

struct LogPlotAxes {
  double x_low = -1.0, x_high = 1.0;
  double x_tick = 0.5;    // ticks at the multiples of this within the range
  bool log_x = false;     // x on a log scale (x_low > 0): a tick at each power of 10, x_tick unused
  bool linear_y = false;  // y linear from y_low to y_high, ticks at the multiples of y_tick
  double y_low = -1.0, y_high = 1.0, y_tick = 0.5;
  int y_low_decade = -3;  // the axis runs from 10^y_low_decade
  int y_high_decade = 0;  // to 10^y_high_decade, a tick and a faint line at each decade
  bool x_labels = true, y_labels = true;
  std::string title;  // above the panel
  Rgb title_color{0, 0, 0};
  int text_scale = 1;
};

// The smallest decade span [10^low, 10^high] holding every positive y of the series, at most
// `max_decades` wide (the lowest values are cut off then); 10^-1..10^0 when no y is positive.
void DecadesOf(const std::vector<PlotSeries>& series, int max_decades, int& low, int& high);

// One panel at (x, y), w x h pixels inside its frame; labels fall outside it.
void DrawLogPlot(Picture& picture, int x, int y, int w, int h, const LogPlotAxes& axes,
                 const std::vector<PlotSeries>& series);

// A straight line, `thickness` pixels wide, clipped to the picture.
void DrawLine(Picture& picture, double x0, double y0, double x1, double y1, Rgb color,
              int thickness = 2);

}  // namespace tabscatter::tool
