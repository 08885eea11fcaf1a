// tabscatter params: the library's version and the names it gives its parameters.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>
#include "tools/commands/command.h"

namespace tabscatter::tool {

struct ParamsOptions {
  std::string library;
};
int RunParams(const ParamsOptions& options);

// `params` on the tool's command line.
Command AddParamsCommand(CLI::App& tool);

}  // namespace tabscatter::tool
