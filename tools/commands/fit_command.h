// tabscatter fit: a scatter model fitted to measured data.
// Returns the process's exit status and reports failures by throwing ToolError.
#pragma once

#include <string>

namespace tabscatter::tool {

struct FitOptions {
  std::string model = "abg";
  std::string file;
  std::string format;  // empty: recognised by content
  std::string side = "front";
  std::string wavelength;
  std::string json;  // the fit as a JSON object ("" for none)
  std::string png;   // the fit's picture ("" for none)
};
int RunFit(const FitOptions& options);

}  // namespace tabscatter::tool
