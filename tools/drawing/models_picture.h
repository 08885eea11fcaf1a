// The picture of fit auto: every model fitted, on one Harvey plot (log BSDF against log rho). The
// measured values in grey, each model a line in its own colour, the chosen one thicker; under it
// each model's parameters and residual, and the choice in words.
#pragma once

#include <string>
#include <vector>

#include "authoring/fits/model_fits.h"

namespace tabscatter::tool {

// Writes the picture; `title` heads it. Throws ToolError when the file cannot be written.
void WriteModelsPicture(const std::string& path, const std::vector<authoring::AbgFitPoint>& points,
                        const authoring::ModelChoice& choice, const std::string& title);

}  // namespace tabscatter::tool
