// tabscatter fit: a scatter model fitted to measured data.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>

#include "authoring/sources/source_files.h"
#include "tools/commands/command.h"

namespace tabscatter::tool {

struct FitOptions {
  std::string model = "abg";
  std::string file;
  authoring::SourceOptions source;  // how `file` is read
  std::string json;                 // the fit as a JSON object ("" for none)
  std::string png;                  // the fit's picture ("" for none)
  std::string html;                 // the fit's report as one HTML page ("" for none)
};
int RunFit(const FitOptions& options);

// `fit` on the tool's command line.
Command AddFitCommand(CLI::App& tool);

}  // namespace tabscatter::tool
