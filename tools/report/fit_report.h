// The HTML report of `tabscatter fit abg FILE --html OUT`: the fit's verdict in words, its
// parameters with their standard errors, the Harvey plot (log BSDF against log rho, the data by
// polar angle of incidence and the fitted ABg), the residuals log10(data / fit) against log rho,
// the transmittance the fit implies against the data's, and every measured value as a table.
#pragma once

#include <string>
#include <vector>

#include "authoring/fits/abg_fit.h"

namespace tabscatter::tool {

struct FitReport {
  std::string file, format, build;  // the data file, its format, the build command of the fit
  const authoring::AbgFitData* data = nullptr;
  const authoring::AbgFitResult* fit = nullptr;
  const authoring::AbgFitAssessment* assessment = nullptr;
  const std::vector<authoring::PolarTransmittance>* transmittances = nullptr;
};

std::string FitReportPage(const FitReport& report, const std::string& written);

// Writes the page to `path`; throws ToolError when it cannot.
void WriteFitReport(const std::string& path, const FitReport& report);

}  // namespace tabscatter::tool
