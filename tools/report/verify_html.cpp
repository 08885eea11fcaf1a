/*
 * Turns the options and node verdicts of a verify run into the VerifyReport that WriteVerifyReport
 * renders. Both writers start from ReportOf, which leaves source_name empty; the one with a source
 * then fills it in, with the tolerance, the hemispherical values and how the file was read.
 * Whether source_name is set decides which of the two pages comes out.
 */
#include "tools/report/verify_html.h"

#include <fmt/format.h>

#include <cmath>

#include "tools/report/verify_report.h"

namespace tabscatter::tool {

namespace {

VerifyReport ReportOf(const VerifyOptions& options, const std::vector<NodeVerdict>& verdicts) {
  VerifyReport report;
  report.set_directory = options.directory;
  report.rays = options.rays;
  report.alpha = options.alpha;
  report.threads = options.threads;
  report.verdicts = verdicts;
  return report;
}

// The facts the report gives about how the data were read: the format, and a BSDF XML file's
// band and side (and whether the side was made by reciprocity).
void DescribeSourceOptions(const VerifyOptions& options, VerifyReport& report) {
  // A model is not read from a data file, so format, band and side stay as they are and the page
  // leaves out their lines when they are empty.
  if (options.use_model) return;
  const authoring::SourceFormat format =
      options.source.format.empty() ? authoring::DetectSourceFormat(options.against)
                                    : authoring::SourceFormatFromName(options.source.format);
  report.format = authoring::SourceFormatName(format);
  if (format == authoring::SourceFormat::kKlems) {
    report.band = options.source.wavelength.empty() ? "visible" : options.source.wavelength;
    report.side = options.source.side;
    // The block named is the opposite one: side "back" becomes "back, made from the Transmission
    // Front block by reciprocity".
    if (options.source.reciprocal) {
      report.side += fmt::format(", made from the Transmission {} block by reciprocity",
                                 options.source.side == "back" ? "Front" : "Back");
    }
  }
}

}  // namespace

NodeVerdict SamplingVerdict(const ScatterTableSet& set, int slot,
                            const verification::ChiSquareResult& test, const TraceResult& traced,
                            bool agrees) {
  NodeVerdict v;
  v.grid_index = GridIndexOfSlot(slot);
  // Integer division: slots run through the azimuths first, so slot kPhiNodes is theta 5, phi 0.
  v.theta = 5.0 * (slot / kPhiNodes);
  v.phi = 15.0 * (slot % kPhiNodes);
  v.in_grid = set.table_scalar[slot];
  // Not a number stands for not measured. With no data there is nothing to be far from, so
  // fidelity_ok is true and the node is not counted as far.
  v.fidelity = std::nan("");
  v.fidelity_ok = true;
  v.test = test;
  v.rays = traced.rays;
  v.refused = traced.refused;
  v.sampling_ok = agrees;
  return v;
}

void WriteVerifyAgainstHtml(const VerifyOptions& options, const authoring::ScatterSource& source,
                            const std::vector<NodeVerdict>& verdicts) {
  VerifyReport report = ReportOf(options, verdicts);
  // For a model both names are the same, and the page then drops its "read as" line.
  report.source_file = options.use_model ? source.Name() : options.against;
  report.source_name = source.Name();
  report.tolerance = options.tolerance;
  report.hemispherical = NodeHemispherical(source, options.threads);
  report.reflection = source.Reflection();
  DescribeSourceOptions(options, report);
  WriteVerifyReport(options.html, report);
}

void WriteVerifyHtml(const VerifyOptions& options, const std::vector<NodeVerdict>& verdicts) {
  WriteVerifyReport(options.html, ReportOf(options, verdicts));
}

}  // namespace tabscatter::tool
