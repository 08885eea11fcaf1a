// tabscatter build: a table set from a model, densities or measured scatter data.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/density_grid.h"
#include "authoring/sources/source_files.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/command.h"
#include "tools/commands/models.h"
#include "tools/commands/scan_tail.h"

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

// What build makes of scatter data: the 35 tables fitted to the source and the energy report,
// with what `tail` (ReviewScanReach) says of a scan's or a table's reach. `progress` (may be
// empty) takes the lines build prints as it goes, from the calling thread or from a worker, one
// at a time; `threads` 0 is one per hardware thread.
struct ScatterBuild {
  std::unique_ptr<ScatterTableSet> set;
  std::unique_ptr<authoring::EnergyReport> report;
};
ScatterBuild FitScatterSource(const authoring::ScatterSource& source, const ScanTail& tail,
                              int threads, const std::function<void(const std::string&)>& progress);

// The set of densities already on the grid (a grid file, lobe, cone), every node checked: a
// ToolError names `source` and the node (and row and column) of a density that is not finite, is
// negative, is zero everywhere or integrates beyond what a table holds.
std::unique_ptr<ScatterTableSet> TableSetFromDensity(const authoring::DensitySet& density,
                                                     const std::string& source);

// What a file is read as, for the build's line and the set's record: its format, and for a BSDF
// XML file which of its blocks ("BSDF XML data (Klems matrix, Transmission Front, band
// 'Visible')"), since a file holds several (sides, bands) and one the user did not mean is easily
// taken.
std::string WhatIsRead(authoring::SourceFormat format, const authoring::ScatterSource& source);

// `build` on the tool's command line.
Command AddBuildCommand(CLI::App& tool);

}  // namespace tabscatter::tool
