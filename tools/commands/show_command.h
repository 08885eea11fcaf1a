// tabscatter show: a picture of the density a set's tables imply.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>
#include <vector>

#include "scatter_model/scatter_model.h"
#include "tools/commands/command.h"
#include "tools/drawing/picture.h"

namespace tabscatter::tool {

struct ShowOptions {
  std::string directory;
  int node = 0;  // a grid index, or 0 for the sheet of all nodes
  std::string png;
  bool linear = false;  // colour on a linear scale instead of the log one
};
int RunShow(const ShowOptions& options);

// The density one table implies, as the probabilities of bins x bins coordinate cells (from 32 row
// lines a percentile, a few parts in 10^5 from the library's exact figures), in display order,
// cell [i][j] at cells[i * bins + j]: i counts offset a (from the row coordinate) upward, from
// a = -0.5, and j offset b (from the column coordinate, b = 0.5 - col / 127) to the right, from
// b = -0.5, so a pattern at normal incidence looks as it does in direction cosines (l = b, m = a).
std::vector<double> DisplayCells(const ScatterTable& table, int bins);

// The heat map `show --node` draws: the density node `grid_index`'s tables imply, each of the
// 128 x 128 coordinate cells drawn `cell` pixels wide, with offset axes and the colour bar of
// `scale`.
Picture NodeDensityPicture(const ScatterTableSet& set, int grid_index, int cell = 4,
                           HeatScale scale = HeatScale::kLog);

// `show` on the tool's command line.
Command AddShowCommand(CLI::App& tool);

}  // namespace tabscatter::tool
