// Pictures the tool writes: heat maps with labelled axes, encoded as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tabscatter::tool {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

class Picture {
 public:
  Picture(int width, int height, Rgb background = {255, 255, 255});
  int width() const { return width_; }
  int height() const { return height_; }

  void Fill(int x, int y, int w, int h, Rgb color);
  // Text with its top-left corner at (x, y), each font pixel drawn as scale x scale pixels.
  void Text(int x, int y, const std::string& text, int scale = 2, Rgb color = {0, 0, 0});
  static int TextWidth(const std::string& text, int scale = 2);

  // Throws ToolError when the file cannot be written.
  void WritePng(const std::string& path) const;
  // The same PNG file's bytes, in memory.
  std::string PngBytes() const;

 private:
  int width_, height_;
  std::vector<std::uint8_t> rgb_;
};

// The colour of a place on the colour map from 0 (the darkest: no density, or too little for the
// scale) to 1 (the peak): dark violet through red to pale yellow.
Rgb HeatColor(double value);

// How a heat map turns a cell's value into a place 0..1 on the colour map. Linear: the value over
// the peak. Log: the decades below the peak, kLogDecades of them, so that a faint floor under a
// narrow peak shows, as a scatter distribution is read; anything further below, or nothing at
// all, is the darkest colour.
enum class HeatScale { kLog, kLinear };

// Four decades: the floors of the glazings this tool is fed (a diffusing glass, a venetian blind
// behind glass, a fabric) lie two to three decades under the direct peak, cell for cell. Four put
// them in the middle of the colour map, where a factor of two is still a visible step (log10 2 / 4,
// 7.5% of the map) and the floor's own structure reads; three would crowd them at the dark end,
// and every decade more would make each step fainter, for cells fainter than any floor seen.
inline constexpr int kLogDecades = 4;

// The place on the colour map of `value` in a map whose largest value is `peak`.
double HeatLevel(double value, double peak, HeatScale scale);

// One heat map panel: `values` holds rows x cols cells, row 0 at the bottom of the panel and
// column 0 at the left, each drawn as a cell x cell square with its top-left corner at (x, y) and
// coloured by HeatLevel against the largest value, which it returns.
double DrawHeatMap(Picture& picture, int x, int y, int cell, const std::vector<double>& values,
                   int rows, int cols, HeatScale scale);

// The key to a heat map's colours: a bar `h` pixels high with its top-left corner at (x, y), the
// peak at the top, its ticks labelled as fractions of the peak (log: every decade, "peak" down to
// "1e-4"; linear: quarters down to 0), and `title` above it; under a log bar, a swatch of the
// darkest colour labelled "less", the colour of whatever lies below the last decade, nothing
// included. ColourBarWidth is the room it takes to the right of x for a given title.
void DrawColourBar(Picture& picture, int x, int y, int h, HeatScale scale,
                   const std::string& title);
int ColourBarWidth(const std::string& title);
// The room between a panel and its colour bar: clear of the panel's last horizontal tick label.
inline constexpr int kColourBarGap = 40;

// Axis ticks and labels around a panel at (x, y) of size w x h: the horizontal axis runs from
// x_low to x_high, the vertical one from y_low (bottom) to y_high (top), each with `ticks` labelled
// ticks; either title may be empty, and either axis may be left without tick labels.
struct AxisLayout {
  double x_low = 0.0, x_high = 1.0, y_low = 0.0, y_high = 1.0;
  int ticks = 5;
  bool x_labels = true, y_labels = true;
  std::string x_title, y_title;
  int decimals = 2;
};
void DrawAxes(Picture& picture, int x, int y, int w, int h, const AxisLayout& axes);

}  // namespace tabscatter::tool
