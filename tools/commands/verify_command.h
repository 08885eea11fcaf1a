// tabscatter verify: the library's rays held to the set's tables, and the tables to the data.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>

#include "authoring/sources/source_files.h"
#include "tools/commands/command.h"
#include "tools/commands/models.h"

namespace tabscatter::tool {

struct VerifyOptions {
  std::string directory;
  long long rays = 20000;
  double alpha = 1e-4;
  double tolerance = 0.02;  // with --against or --model: the largest fidelity a node may have
  std::string library;
  int threads = 0;
  // Against the scatter data the set was made from, instead of the set's own tables: a file
  // (`against`, read as `build --from` reads it) or a model (`model`, e.g. "abg").
  std::string against;
  authoring::SourceOptions source;  // how `against` is read
  ModelOptions model;               // used when use_model: a model given as a BSDF (abg)
  bool use_model = false;
  std::string png;   // with --against or --model: BSDF slices of every node
  std::string html;  // the report as one HTML page (tools/report/verify_report.h)
  // Load a private copy of the library (the library keeps the first set it loads for the life of
  // the process): for a process that verifies several sets, the bands of --wavelength all.
  bool private_library = false;
};
int RunVerify(const VerifyOptions& options);

// `verify` on the tool's command line.
Command AddVerifyCommand(CLI::App& tool);

}  // namespace tabscatter::tool
