// tabscatter build: a table set from a model, densities or measured scatter data.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>

#include "tools/commands/models.h"

namespace tabscatter::tool {

struct BuildOptions {
  ModelOptions model;
  bool use_model = false;
  std::string from;
  std::string out;
  bool force = false;
  // Scatter data files (--from): the format ("" detects it from the content) and what selects
  // their data; the energy report's JSON file ("" for none).
  std::string format;
  std::string side = "front";
  std::string wavelength;
  bool isotropic = false;
  std::string report;
};
int RunBuild(const BuildOptions& options);

}  // namespace tabscatter::tool
