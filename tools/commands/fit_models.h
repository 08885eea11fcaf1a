// tabscatter fit abg2|abg-lambert|abc|auto FILE: the models of authoring/fits/scatter_models.h
// fitted to measured data as fit abg fits ABg; auto fits every model, prints one line each and
// chooses the simplest the data support (model_fits.h), saying why.
#pragma once

#include <string>

#include "authoring/fits/abg_fit.h"
#include "authoring/sources/scatter_source.h"
#include "tools/commands/fit_command.h"

namespace tabscatter::tool {

// The fit of options.model (or every model, for auto) to `data`, read from options.file as
// `format`: printed, and written to options.json and options.png when asked.
int RunModelFits(const FitOptions& options, const std::string& format,
                 const authoring::ScatterSource& source, const authoring::AbgFitData& data);

// The JSON document RunModelFits writes for `model` (any but abg, or auto), computed alone.
std::string ModelFitsJson(const std::string& model, const std::string& file,
                          const std::string& format, const authoring::ScatterSource& source,
                          const authoring::AbgFitData& data);

}  // namespace tabscatter::tool
