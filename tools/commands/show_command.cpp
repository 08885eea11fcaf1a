// tabscatter show: the density a node's quantiles imply, as a heat map in offset units.
#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include "scatter_model/scatter_model.h"
#include "scatter_model/table_distribution.h"
#include "tools/commands/check_command.h"
#include "tools/commands/show_command.h"
#include "tools/drawing/picture.h"
#include "tools/support/tool_error.h"
#include "verification/coordinate_bins.h"

namespace tabscatter::tool {

std::vector<double> DisplayCells(const ScatterTable& table, int bins) {
  const std::vector<double> probability = TableDistribution(table).BinProbabilities(
      verification::CoordinateGridBins(bins), RowSampling::PerPercentile(32));
  std::vector<double> cells(probability.size());
  for (int r = 0; r < bins; ++r) {
    for (int c = 0; c < bins; ++c) cells[r * bins + (bins - 1 - c)] = probability[r * bins + c];
  }
  return cells;
}

// The key beside every density picture: P is a cell's probability, and every cell is the same
// 1/128 x 1/128 of the offset square, so P over the peak's is also the density over the peak's.
constexpr const char* kDensityBarTitle = "P / peak";

Picture NodeDensityPicture(const ScatterTableSet& set, int grid_index, int cell, HeatScale scale) {
  const int plot = GridSize * cell;
  const int left = 80, top = 64, bar = left + plot + kColourBarGap;
  Picture picture(bar + ColourBarWidth(kDensityBarTitle) + 16, top + plot + 94);
  const int theta = 5 * (grid_index / 100 - 1), phi = 15 * (grid_index % 100 - 1);
  const double peak = DrawHeatMap(picture, left, top, cell,
                                  DisplayCells(TableAt(set, TableSlot(grid_index)), GridSize),
                                  GridSize, GridSize, scale);
  picture.Text(left, 12,
               fmt::format("node {}: theta {} deg, phi {} deg; peak P {:.3g}", grid_index, theta,
                           phi, peak));
  AxisLayout axes;
  axes.x_low = axes.y_low = -0.5;
  axes.x_high = axes.y_high = 0.5;
  axes.x_title = "offset b (columns)";
  axes.y_title = "offset a (rows)";
  DrawAxes(picture, left, top, plot, plot, axes);
  DrawColourBar(picture, bar, top, plot, scale, kDensityBarTitle);
  picture.Text(left, top + plot + 56, "P: probability of a 1/128 x 1/128 offset cell");
  return picture;
}

namespace {

void ShowNode(const ScatterTableSet& set, int grid_index, HeatScale scale, const std::string& png) {
  NodeDensityPicture(set, grid_index, 4, scale).WritePng(png);
}

void ShowSheet(const ScatterTableSet& set, HeatScale scale, const std::string& png) {
  constexpr int kTile = GridSize;  // one pixel per grid cell
  constexpr int kGap = 48;         // room for the tick labels of neighbouring tiles
  const int left = 170, top = 70;
  const int bar = left + kPhiNodes * (kTile + kGap) + 10;
  const int width = bar + ColourBarWidth(kDensityBarTitle) + 16;
  const int height = top + kThetaNodes * (kTile + kGap) + 70;
  Picture picture(width, height);
  // Every tile is drawn against its own peak, so one bar is the key to all of them; on the log
  // scale a floor is as visible under a bright node as under a dim one.
  picture.Text(12, 12,
               scale == HeatScale::kLog
                   ? fmt::format("implied density of every node: log scale, {} decades below "
                                 "each tile's own peak (one bar for all)",
                                 kLogDecades)
                   : std::string("implied density of every node: linear scale, each tile from 0 "
                                 "to its own peak (one bar for all)"));
  for (int p = 0; p < kPhiNodes; ++p) {
    picture.Text(left + p * (kTile + kGap) + 30, top - 22, fmt::format("phi {}", 15 * p));
  }
  for (int t = 0; t < kThetaNodes; ++t) {
    const int y = top + t * (kTile + kGap);
    picture.Text(12, y + kTile / 4, fmt::format("theta {}", 5 * t));  // between two ticks
    for (int p = 0; p < kPhiNodes; ++p) {
      const int x = left + p * (kTile + kGap);
      DrawHeatMap(picture, x, y, 1, DisplayCells(TableAt(set, t * kPhiNodes + p), GridSize),
                  GridSize, GridSize, scale);
      // Offsets are marked on the outer tiles only: every tile spans -0.5..0.5 on both axes.
      AxisLayout axes;
      axes.x_low = axes.y_low = -0.5;
      axes.x_high = axes.y_high = 0.5;
      axes.ticks = 3;
      axes.decimals = 1;
      axes.x_labels = t == kThetaNodes - 1;
      axes.y_labels = p == 0;
      DrawAxes(picture, x, y, kTile, kTile, axes);
    }
  }
  DrawColourBar(picture, bar, top, 2 * kTile + kGap, scale, kDensityBarTitle);
  picture.Text(left, height - 26,
               "tile axes: offset b (right), offset a (up); P: probability of a 1/128 x 1/128 "
               "offset cell");
  picture.WritePng(png);
}

}  // namespace

int RunShow(const ShowOptions& options) {
  if (options.node != 0) {
    const int t = options.node / 100 - 1, p = options.node % 100 - 1;
    if (t < 0 || t >= kThetaNodes || p < 0 || p >= kPhiNodes) {
      throw ToolError(
          fmt::format("--node {} is not a grid index (101..107, ..., 501..507)", options.node));
    }
  }
  const auto set = ReadTableSetOrThrow(options.directory);
  const HeatScale scale = options.linear ? HeatScale::kLinear : HeatScale::kLog;
  if (options.node != 0)
    ShowNode(*set, options.node, scale, options.png);
  else
    ShowSheet(*set, scale, options.png);
  fmt::print("picture {}\n", options.png);
  return 0;
}

Command AddShowCommand(CLI::App& tool) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = tool.add_subcommand("show", "Heat map of the density a set's quantiles imply");
  show->add_option("DIR", options->directory, "Table directory")->required();
  show->add_option("--node", options->node,
                   "Grid index of one node (101..507); without it, a sheet of all 35");
  show->add_option("--png", options->png, "PNG file to write")->required();
  show->add_flag(
      "--linear", options->linear,
      fmt::format("Colour linearly, from 0 to the peak, instead of on the default log scale "
                  "({} decades below the peak)",
                  kLogDecades));
  return {show, [options] { return RunShow(*options); }};
}

}  // namespace tabscatter::tool
