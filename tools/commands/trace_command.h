// tabscatter trace: rays traced through the library as a host traces them, summarised.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>
#include <vector>
#include "tools/commands/command.h"
#include "tools/commands/trace_runner.h"

namespace tabscatter::tool {

struct TraceOptions {
  std::string tables;
  double theta = 0.0;
  double phi = 0.0;
  long long rays = 100000;
  double transmission = 1.0;
  std::string seeds = "random";
  int threads = 0;  // 0: one per hardware thread, else 1..kMaxThreads
  std::vector<double> normal{0.0, 0.0, 1.0};
  std::string library;
  std::string png;
  bool linear = false;  // the picture on a linear colour scale instead of the log one
  std::string csv;
  bool allow_refusal = false;  // trace inputs the library refuses every ray of, and exit 0
};
int RunTrace(const TraceOptions& options);

// The trace `options` ask for, checked as trace checks them before tracing: the counts, the seeds
// (seeds "array" leaves them to the caller, TraceSetup::seeds), finite angles, a normal that is a
// direction, inputs the library refuses every ray of (unless allow_refusal; `by_design` then says
// why, and is empty when the library takes them) and a table set the library loads. Throws
// ToolError naming the first fault. The setup reports no progress.
TraceSetup CheckedTraceSetup(const TraceOptions& options, std::string& by_design);

// What trace says when every ray came back refused, given `by_design` of CheckedTraceSetup.
std::string WhyEveryRayRefused(const std::string& by_design);

// `trace` on the tool's command line.
Command AddTraceCommand(CLI::App& tool);

}  // namespace tabscatter::tool
