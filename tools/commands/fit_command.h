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

// What `fit MODEL FILE --json` writes, without printing or writing anything: `model` ("abg",
// "abg2", "abg-lambert", "abc" or "auto") fitted to `source`, read from `file` as `format` (its
// SourceFormatName). ToolError naming `file` where the data cannot be fitted (too few values, a
// tensor tree) and for a model that is none.
std::string FitJsonOf(const std::string& model, const std::string& file, const std::string& format,
                      const authoring::ScatterSource& source);

// A ToolError naming `file` when `source` holds no measured values to fit (a tensor tree).
void CheckFittable(const std::string& file, const authoring::ScatterSource& source);

// `fit` on the tool's command line.
Command AddFitCommand(CLI::App& tool);

}  // namespace tabscatter::tool
