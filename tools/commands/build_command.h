// tabscatter build: a table set from a model, densities or measured scatter data.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>

#include "authoring/sources/source_files.h"
#include "tools/commands/command.h"
#include "tools/commands/models.h"

namespace tabscatter::tool {

struct BuildOptions {
  ModelOptions model;
  bool use_model = false;
  std::string from;
  std::string out;
  bool force = false;
  // Scatter data files (--from): how the file is read; the energy report's JSON file ("" for none).
  authoring::SourceOptions source;
  std::string report;
  bool extend_tail = false;  // an in-plane scan's tail continued with its fit (scan_tail.h)
};
int RunBuild(const BuildOptions& options);

// `build` on the tool's command line.
Command AddBuildCommand(CLI::App& tool);

}  // namespace tabscatter::tool
