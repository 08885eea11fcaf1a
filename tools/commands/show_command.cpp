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

namespace {

// The density one table implies, as the probabilities of bins x bins coordinate cells (from 32 row
// lines a percentile, a few parts in 10^5 from the library's exact figures), in display order:
// offset b (from the column coordinate, b = 0.5 - col / 127) grows to the right and offset a (from
// the row coordinate) upward, so a pattern at normal incidence looks as it does in direction
// cosines (l = b, m = a).
std::vector<double> DisplayCells(const ScatterTable& table, int bins) {
  const std::vector<double> probability = TableDistribution(table).BinProbabilities(
      verification::CoordinateGridBins(bins), RowSampling::PerPercentile(32));
  std::vector<double> cells(probability.size());
  for (int r = 0; r < bins; ++r) {
    for (int c = 0; c < bins; ++c) cells[r * bins + (bins - 1 - c)] = probability[r * bins + c];
  }
  return cells;
}

}  // namespace

Picture NodeDensityPicture(const ScatterTableSet& set, int grid_index, int cell) {
  const int plot = GridSize * cell;
  const int left = 80, top = 64;
  Picture picture(left + plot + 40, top + plot + 70);
  const int theta = 5 * (grid_index / 100 - 1), phi = 15 * (grid_index % 100 - 1);
  picture.Text(left, 12, fmt::format("node {}: theta {} deg, phi {} deg", grid_index, theta, phi));
  DrawHeatMap(picture, left, top, cell, DisplayCells(TableAt(set, TableSlot(grid_index)), GridSize),
              GridSize, GridSize);
  AxisLayout axes;
  axes.x_low = axes.y_low = -0.5;
  axes.x_high = axes.y_high = 0.5;
  axes.x_title = "offset b (columns)";
  axes.y_title = "offset a (rows)";
  DrawAxes(picture, left, top, plot, plot, axes);
  return picture;
}

namespace {

void ShowNode(const ScatterTableSet& set, int grid_index, const std::string& png) {
  NodeDensityPicture(set, grid_index).WritePng(png);
}

void ShowSheet(const ScatterTableSet& set, const std::string& png) {
  constexpr int kTile = GridSize;  // one pixel per grid cell
  constexpr int kGap = 48;         // room for the tick labels of neighbouring tiles
  const int left = 170, top = 70;
  const int width = left + kPhiNodes * (kTile + kGap) + 30;
  const int height = top + kThetaNodes * (kTile + kGap) + 70;
  Picture picture(width, height);
  picture.Text(12, 12, "implied density of every node (each tile scaled to its own peak)");
  for (int p = 0; p < kPhiNodes; ++p) {
    picture.Text(left + p * (kTile + kGap) + 30, top - 22, fmt::format("phi {}", 15 * p));
  }
  for (int t = 0; t < kThetaNodes; ++t) {
    const int y = top + t * (kTile + kGap);
    picture.Text(12, y + kTile / 4, fmt::format("theta {}", 5 * t));  // between two ticks
    for (int p = 0; p < kPhiNodes; ++p) {
      const int x = left + p * (kTile + kGap);
      DrawHeatMap(picture, x, y, 1, DisplayCells(TableAt(set, t * kPhiNodes + p), GridSize),
                  GridSize, GridSize);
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
  picture.Text(left, height - 26, "tile axes: offset b (right), offset a (up)");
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
  if (options.node != 0)
    ShowNode(*set, options.node, options.png);
  else
    ShowSheet(*set, options.png);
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
  return {show, [options] { return RunShow(*options); }};
}

}  // namespace tabscatter::tool
