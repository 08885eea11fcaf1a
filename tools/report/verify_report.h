// The HTML report of `tabscatter verify --html FILE`: one page that shows what verify found.
//
//   top        the verdicts in words (the library against the set's tables; with data, the tables
//              against the data), the set, the source, its band and side, the tool's version and
//              the command line;
//   energy     per node the source's transmittance over the hemisphere, the part inside the
//              tables' grid (the node's Transmission), the part outside, the Transmission to give
//              the host (the mean of the in-grid parts), as a table and as the 5 x 7 grid of
//              incidences (polar angle 0..20 down, azimuth 0..90 across) coloured by the
//              quantity the reader picks: in-grid share, fidelity or the chi-square p;
//   per node   chosen on the grid or from a list: the BSDF against scatter angle in the plane of
//              incidence and across it, on a log scale, the source's, the tables' (exact) and the
//              library's (rays, with their Poisson error bars), and the node's density as the
//              heat map `show --node` draws; every plot's figures as a table beside it.
// Without data (verify SET --html) the page holds the library's sampling against the tables, the
// in-grid parts the tables carry and the densities.
#pragma once

#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/verify_against.h"

namespace tabscatter::tool {

struct VerifyReport {
  std::string set_directory;
  // With data: the file (or the model's description), how it was read, and its name as the
  // source gives it. All empty for verify without data.
  std::string source_file, source_name, format, band, side;
  // The data are reflected light (ScatterSource::Reflection): the page says reflectance and
  // names the specular ray.
  bool reflection = false;
  long long rays = 0;
  double alpha = 0.0, tolerance = 0.0;
  int threads = 0;
  // One verdict per node in slot order. Without data only the sampling figures, theta, phi and
  // in_grid (the tables' scalar) are set; fidelity is NaN.
  std::vector<NodeVerdict> verdicts;
  // With data: the source's transmittance over the hemisphere at each node (slot order).
  std::vector<double> hemispherical;
};

// The source's transmittance over the hemisphere at each node, as the energy report finds it:
// a model's at the node's incidence, measured data's as the node's blend of the measured
// incidences' (authoring/reports/energy_report.h).
std::vector<double> NodeHemispherical(const authoring::ScatterSource& source, int threads);

// The page's text. `set` is the table set verified (for the densities); `written` the date line.
std::string VerifyReportPage(const VerifyReport& report, const ScatterTableSet& set,
                             const std::string& written);

// Reads the set and writes the page to `path`; throws ToolError when it cannot.
void WriteVerifyReport(const std::string& path, const VerifyReport& report);

}  // namespace tabscatter::tool
