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

// A colour for a value from 0 (no density) to 1 (the peak): dark violet through red to pale yellow.
Rgb HeatColor(double value);

// One heat map panel: `values` holds rows x cols cells, row 0 at the bottom of the panel and
// column 0 at the left, each drawn as a cell x cell square with its top-left corner at (x, y) and
// coloured by value / (largest value).
void DrawHeatMap(Picture& picture, int x, int y, int cell, const std::vector<double>& values,
                 int rows, int cols);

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
