/*
 * Keeps an image as a flat array of RGB bytes and builds heat maps, colour bars and axes from one
 * primitive, the clipped rectangle of Fill. Text turns the font's quads into such rectangles, and
 * both PNG writers hand the same array to stb. A cell's value goes through HeatLevel to a place on
 * the colour map, then through HeatColor to a colour; the colour bar uses HeatColor too, so map
 * and key agree. Later drawing overwrites earlier drawing without blending.
 */
#include "tools/drawing/picture.h"

#include <fmt/format.h>
// The font header defines all its functions static; the tool uses only two of them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/support/tool_error.h"

namespace tabscatter::tool {

Picture::Picture(int width, int height, Rgb background)
    : width_(width), height_(height), rgb_(static_cast<std::size_t>(width) * height * 3) {
  Fill(0, 0, width, height, background);
}

void Picture::Fill(int x, int y, int w, int h, Rgb color) {
  // The rectangle is cut to the picture here, so callers may pass one partly or wholly outside: x
  // = -3 with w = 5 leaves columns 0 and 1. A zero or negative size leaves the loops empty.
  const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
  const int y0 = std::max(y, 0), y1 = std::min(y + h, height_);
  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      // Rows lie from the top down without padding, three bytes a pixel; the index is widened
      // before multiplying so that a large picture does not overflow int.
      std::uint8_t* p = rgb_.data() + (static_cast<std::size_t>(py) * width_ + px) * 3;
      p[0] = color.r;
      p[1] = color.g;
      p[2] = color.b;
    }
  }
}

void Picture::Text(int x, int y, const std::string& text, int scale, Rgb color) {
  // The font comes as quads of four vertices (x, y, z as floats, then 4 colour bytes); every quad
  // is an axis-aligned rectangle of whole font pixels.
  std::vector<char> buffer(text.size() * 300 + 64);
  std::string copy = text;
  // The text is laid out at the origin, unscaled, then scaled and moved below. The null colour
  // leaves the font's default in the vertices, which nothing here reads.
  const int quads = stb_easy_font_print(0.0f, 0.0f, copy.data(), nullptr, buffer.data(),
                                        static_cast<int>(buffer.size()));
  struct Vertex {
    float x, y, z;
    unsigned char color[4];
  };
  const auto* vertices = reinterpret_cast<const Vertex*>(buffer.data());
  for (int q = 0; q < quads; ++q) {
    const Vertex* v = vertices + 4 * q;
    const float qx0 = std::min({v[0].x, v[1].x, v[2].x, v[3].x});
    const float qx1 = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
    const float qy0 = std::min({v[0].y, v[1].y, v[2].y, v[3].y});
    const float qy1 = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
    Fill(x + static_cast<int>(std::lround(qx0 * scale)),
         y + static_cast<int>(std::lround(qy0 * scale)),
         static_cast<int>(std::lround((qx1 - qx0) * scale)),
         static_cast<int>(std::lround((qy1 - qy0) * scale)), color);
  }
}

int Picture::TextWidth(const std::string& text, int scale) {
  std::string copy = text;
  return stb_easy_font_width(copy.data()) * scale;
}

void Picture::WritePng(const std::string& path) const {
  if (stbi_write_png(path.c_str(), width_, height_, 3, rgb_.data(), width_ * 3) == 0) {
    throw ToolError(path + ": cannot write the PNG file");
  }
}

std::string Picture::PngBytes() const {
  std::string bytes;
  // stb may deliver the file in pieces, so each call appends to the string behind the context
  // pointer. The lambda captures nothing, which lets it convert to the plain function pointer stb
  // takes.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  if (stbi_write_png_to_func(append, &bytes, width_, height_, 3, rgb_.data(), width_ * 3) == 0) {
    throw ToolError("cannot encode a PNG picture");
  }
  return bytes;
}

Rgb HeatColor(double value) {
  // Stops of a perceptually ordered dark-to-light map.
  static constexpr std::array<std::array<double, 3>, 6> kStops{
      {{0, 0, 4}, {59, 15, 112}, {140, 41, 129}, {222, 73, 104}, {254, 159, 109}, {252, 253, 191}}};
  // NaN and infinities count as 0, the darkest. Six stops span five segments, so 0.5 gives t =
  // 2.5, halfway between stops 2 and 3: (181, 57, 117).
  const double t = std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0) * (kStops.size() - 1);
  // At value 1, t is 5, which has no stop after it; with i held at 4, f becomes 1 and the last
  // stop comes out exactly.
  const auto i = std::min(static_cast<std::size_t>(t), kStops.size() - 2);
  const double f = t - static_cast<double>(i);
  auto mix = [&](int c) {
    return static_cast<std::uint8_t>(std::lround(kStops[i][c] * (1.0 - f) + kStops[i + 1][c] * f));
  };
  return {mix(0), mix(1), mix(2)};
}

double HeatLevel(double value, double peak, HeatScale scale) {
  // The negated comparisons also catch NaN, and keep a zero out of the division and the logarithm.
  if (!(value > 0.0) || !(peak > 0.0)) return 0.0;
  const double fraction = value / peak;
  if (scale == HeatScale::kLinear) return std::min(fraction, 1.0);
  // A hundredth of the peak gives 1 - 2/4 = 0.5; a ten-thousandth gives 0, and the clamp keeps
  // anything fainter there.
  return std::clamp(1.0 + std::log10(fraction) / kLogDecades, 0.0, 1.0);
}

double DrawHeatMap(Picture& picture, int x, int y, int cell, const std::vector<double>& values,
                   int rows, int cols, HeatScale scale) {
  const double peak = *std::max_element(values.begin(), values.end());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Picture rows count downwards, so the row order is flipped: of 3 rows with cell 10, row 0
      // starts at y + 20 and row 2 at y.
      picture.Fill(
          x + c * cell, y + (rows - 1 - r) * cell, cell, cell,
          HeatColor(HeatLevel(values[static_cast<std::size_t>(r) * cols + c], peak, scale)));
    }
  }
  return peak;
}

namespace {

constexpr int kBarWidth = 18, kSwatchHeight = 12;

// The ticks of a colour bar from the top down: the place on the colour map and its label.
std::vector<std::pair<double, std::string>> BarTicks(HeatScale scale) {
  std::vector<std::pair<double, std::string>> ticks{{1.0, "peak"}};
  if (scale == HeatScale::kLog) {
    // These places must follow HeatLevel's log formula, or the key would misread the map: 1e-1
    // sits at 0.75 and 1e-4 at 0.
    for (int d = 1; d <= kLogDecades; ++d)
      ticks.emplace_back(1.0 - static_cast<double>(d) / kLogDecades, fmt::format("1e-{}", d));
  } else {
    ticks.insert(ticks.end(), {{0.75, "0.75"}, {0.5, "0.5"}, {0.25, "0.25"}, {0.0, "0"}});
  }
  return ticks;
}

}  // namespace

void DrawColourBar(Picture& picture, int x, int y, int h, HeatScale scale,
                   const std::string& title) {
  for (int i = 0; i < h; ++i)
    picture.Fill(x, y + i, kBarWidth, 1, HeatColor(1.0 - static_cast<double>(i) / (h - 1)));
  const Rgb ink{0, 0, 0};
  picture.Fill(x - 1, y - 1, kBarWidth + 2, 1, ink);
  picture.Fill(x - 1, y + h, kBarWidth + 2, 1, ink);
  picture.Fill(x - 1, y - 1, 1, h + 2, ink);
  picture.Fill(x + kBarWidth, y - 1, 1, h + 2, ink);
  for (const auto& [level, label] : BarTicks(scale)) {
    // This inverts the bar's own mapping, so a tick meets the row of its colour: with h = 101,
    // level 0.75 lies 25 rows down.
    const int ty = y + static_cast<int>(std::lround((1.0 - level) * (h - 1)));
    picture.Fill(x + kBarWidth, ty, 5, 1, ink);
    picture.Text(x + kBarWidth + 8, ty - 6, label);
  }
  if (scale == HeatScale::kLog) {
    // Below the bar, apart from it: the colour of everything under the last decade, and of nothing.
    const int sy = y + h + 14;
    // The ink rectangle goes first; the swatch painted over it leaves a one-pixel border.
    picture.Fill(x - 1, sy - 1, kBarWidth + 2, kSwatchHeight + 2, ink);
    picture.Fill(x, sy, kBarWidth, kSwatchHeight, HeatColor(0.0));
    picture.Text(x + kBarWidth + 8, sy - 1, "less");
  }
  picture.Text(x, y - 22, title);
}

int ColourBarWidth(const std::string& title) {
  int labels = 0;
  // Labels of both scales are measured, so the width does not depend on the scale shown.
  for (const auto& tick : BarTicks(HeatScale::kLog))
    labels = std::max(labels, Picture::TextWidth(tick.second));
  for (const auto& tick : BarTicks(HeatScale::kLinear))
    labels = std::max(labels, Picture::TextWidth(tick.second));
  return std::max(kBarWidth + 8 + labels, Picture::TextWidth(title));
}

void DrawAxes(Picture& picture, int x, int y, int w, int h, const AxisLayout& axes) {
  const Rgb ink{0, 0, 0};
  picture.Fill(x - 1, y + h, w + 2, 1, ink);  // frame
  picture.Fill(x - 1, y - 1, w + 2, 1, ink);
  picture.Fill(x - 1, y - 1, 1, h + 2, ink);
  picture.Fill(x + w, y - 1, 1, h + 2, ink);
  for (int i = 0; i < axes.ticks; ++i) {
    // A lone tick sits in the middle, which also avoids dividing by zero.
    const double f = axes.ticks > 1 ? static_cast<double>(i) / (axes.ticks - 1) : 0.5;
    if (axes.x_labels) {
      const int tx = x + static_cast<int>(std::lround(f * (w - 1)));
      picture.Fill(tx, y + h, 1, 5, ink);
      const std::string label =
          fmt::format("{:.{}f}", axes.x_low + f * (axes.x_high - axes.x_low), axes.decimals);
      picture.Text(tx - Picture::TextWidth(label) / 2, y + h + 8, label);
    }
    if (axes.y_labels) {
      const int ty = y + h - 1 - static_cast<int>(std::lround(f * (h - 1)));
      picture.Fill(x - 5, ty, 5, 1, ink);
      const std::string label =
          fmt::format("{:.{}f}", axes.y_low + f * (axes.y_high - axes.y_low), axes.decimals);
      picture.Text(x - 8 - Picture::TextWidth(label), ty - 6, label);
    }
  }
  if (!axes.x_title.empty()) {
    picture.Text(x + w / 2 - Picture::TextWidth(axes.x_title) / 2, y + h + 30, axes.x_title);
  }
  if (!axes.y_title.empty()) {
    // No rotated text: the vertical axis's title stands above the axis.
    picture.Text(std::max(0, x - Picture::TextWidth(axes.y_title) / 2), y - 22, axes.y_title);
  }
}

}  // namespace tabscatter::tool
