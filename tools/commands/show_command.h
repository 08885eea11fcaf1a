// tabscatter show: a picture of the density a set's tables imply.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>
#include "tools/commands/command.h"

namespace tabscatter::tool {

struct ShowOptions {
  std::string directory;
  int node = 0;  // a grid index, or 0 for the sheet of all nodes
  std::string png;
};
int RunShow(const ShowOptions& options);

// `show` on the tool's command line.
Command AddShowCommand(CLI::App& tool);

}  // namespace tabscatter::tool
