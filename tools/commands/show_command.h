// tabscatter show: a picture of the density a set's tables imply.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>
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

// The heat map `show --node` draws: the density node `grid_index`'s tables imply, each of the
// 128 x 128 coordinate cells drawn `cell` pixels wide, with offset axes and the colour bar of
// `scale`.
Picture NodeDensityPicture(const ScatterTableSet& set, int grid_index, int cell = 4,
                           HeatScale scale = HeatScale::kLog);

// `show` on the tool's command line.
Command AddShowCommand(CLI::App& tool);

}  // namespace tabscatter::tool
