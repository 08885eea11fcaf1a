// build from an in-plane scan: what the scan does not cover (authoring/fits/scan_reach.h), said in
// the energy report, and with --extend-tail the scan's tail continued with the fit fit auto
// chooses.
#pragma once

#include <memory>
#include <string>

#include "authoring/fits/scan_reach.h"
#include "authoring/reports/energy_report.h"
#include "authoring/sources/scatter_source.h"

namespace tabscatter::tool {

struct ScanTail {
  bool scan = false;      // the source is an in-plane scan
  bool angles = false;    // the source is an angle table
  bool extended = false;  // its tail was continued
  authoring::ScanReach reach;
  authoring::AngleReach angle_reach;
  // What continues the tail: "the fit abg --A ..." or the last decade's power law.
  std::string shape;
};

// For an in-plane scan or an angle table: its reach against the chosen fit and, with `extend`,
// the data with their tail continued in their place. Any other source is returned as it is;
// `extend` for one is a ToolError (--extend-tail continues scans and angle tables).
std::unique_ptr<authoring::ScatterSource> ReviewScanReach(
    std::unique_ptr<authoring::ScatterSource> source, bool extend, ScanTail& tail);

// The same without continuing the tail, for a source the caller keeps: its reach into `tail`.
void ReviewScanReach(const authoring::ScatterSource& source, ScanTail& tail);

// The reach in the report: the warning when the tail was not continued; when it was, each node's
// extended share (that of the measured polar angle nearest the node's) and a line for the set
// that names what continued it.
void AddReachToReport(const ScanTail& tail, authoring::EnergyReport& report);

}  // namespace tabscatter::tool
