// verify's options and findings as the HTML report takes them (verify_report.h): the calls
// verify --html makes.
#pragma once

#include <vector>

#include "authoring/sources/scatter_source.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/trace_runner.h"
#include "tools/commands/verify_against.h"
#include "tools/commands/verify_command.h"
#include "verification/statistics.h"

namespace tabscatter::tool {

// verify --against FILE (or --model) --html: the page of `verdicts` against `source`.
void WriteVerifyAgainstHtml(const VerifyOptions& options, const authoring::ScatterSource& source,
                            const std::vector<NodeVerdict>& verdicts);

// A node's sampling figures as the page takes them, for verify without data: the node's chi-square
// against its tables, its rays, and `agrees` (verify's verdict on it); in_grid the set's scalar.
NodeVerdict SamplingVerdict(const ScatterTableSet& set, int slot,
                            const verification::ChiSquareResult& test, const TraceResult& traced,
                            bool agrees);

// verify DIR --html: the page of the sampling verdicts alone.
void WriteVerifyHtml(const VerifyOptions& options, const std::vector<NodeVerdict>& verdicts);

}  // namespace tabscatter::tool
