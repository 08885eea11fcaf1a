/*
 * Fits one scatter model, or every model for auto, to points already taken from a source, and
 * gives the outcome as printed text, a picture and JSON. RunModelFits prints and writes files,
 * while ModelFitsJson returns the JSON text alone. Both begin with DocumentHead and extend it
 * through AddFit for a single model or AddChoice for auto, which keeps the layout of the document
 * in one place. The caller must have checked the model name, because it is turned into a kind here
 * without a test.
 */
#include "tools/commands/fit_models.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "authoring/fits/model_fits.h"
#include "authoring/reports/json_output.h"
#include "tools/drawing/models_picture.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

using authoring::JsonNumber;
using authoring::ModelFit;
using authoring::OrderedJson;

// The build command of a fit; of a BRDF's, as reflection (the model is the same about the
// specular ray).
std::string BuildLine(const ModelFit& fit, bool reflection) {
  return "tabscatter build " + authoring::ModelBuildOptions(fit.parameters) +
         (reflection ? " --reflection" : "") + " --out DIR";
}

// One model's fit as JSON: its parameters and their errors under their names.
OrderedJson FitObject(const ModelFit& fit, bool reflection) {
  OrderedJson object;
  object["model"] = authoring::ModelKindName(fit.parameters.kind);
  object["formula"] = authoring::ModelFormula(fit.parameters.kind);
  const std::vector<std::string>& names = authoring::ParameterNames(fit.parameters.kind);
  // Names, values and errors are paired by index. A fit whose values do not match the names in
  // number is written without parameters, so no index runs past the end; `sigmas` must be as long
  // as the values.
  if (fit.parameters.values.size() == names.size()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      object[names[i]] = JsonNumber(fit.parameters.values[i]);
      // A parameter named g gives the two keys g and sigma_g.
      object["sigma_" + names[i]] = JsonNumber(fit.sigmas[i]);
    }
  }
  object["rms_log10_residual"] = JsonNumber(fit.rms_log10_residual);
  object["bic"] = JsonNumber(fit.bic);
  object["points"] = fit.points;
  object["transmittance_normal_incidence"] = JsonNumber(fit.transmittance);
  object["physical"] = fit.physical;
  // An object carries either not_physical, with the reason, or build, never both, so a reader can
  // decide by `physical` which key to expect.
  if (!fit.physical) object["not_physical"] = fit.not_physical;
  if (fit.physical) object["build"] = BuildLine(fit, reflection);
  return object;
}

std::string ParametersText(const ModelFit& fit) {
  std::string text;
  const std::vector<std::string>& names = authoring::ParameterNames(fit.parameters.kind);
  // The loop runs over the values, not the names, so a fit without values gives an empty text.
  // Values 0.123456 and 2 for parameters A and B become "A=0.1235 B=2".
  for (std::size_t i = 0; i < fit.parameters.values.size(); ++i)
    text += fmt::format("{}{}={:.4g}", i ? " " : "", names[i], fit.parameters.values[i]);
  return text;
}

void WriteJson(const std::string& path, const OrderedJson& document) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out << authoring::JsonText(document);
  // Closing flushes what is still buffered, so the test after it also sees a failure of the final
  // write, and the success line is printed only after that.
  out.close();
  if (!out) throw ToolError(path + ": cannot write the file");
  fmt::print("fit written to {}\n", path);
}

// The head of every document: the file, how it was read, the zero values left out.
OrderedJson DocumentHead(const std::string& file, const std::string& format, bool reflection,
                         const authoring::AbgFitData& data) {
  // Nothing here depends on the model or its outcome, so the head can be made before fitting and
  // serves a single model and auto alike.
  OrderedJson document;
  document["file"] = file;
  document["format"] = format;
  document["scatter"] = authoring::ScatterWordsFor(reflection).kind;
  document["zero_values_left_out"] = data.zero_values;
  return document;
}

ModelFit FitOne(const std::string& file, authoring::ModelKind kind,
                const authoring::AbgFitData& data) {
  try {
    // The fitting code reports unusable data as invalid_argument without knowing where they came
    // from; the file's name is added on the way out.
    return authoring::FitModel(kind, data.points);
  } catch (const std::invalid_argument& e) {
    throw ToolError(file + ": " + e.what());
  }
}

authoring::ModelChoice ChooseFor(const std::string& file, const authoring::AbgFitData& data) {
  try {
    // Translated as in FitOne, so data that cannot be fitted give the same kind of error for auto
    // as for a single model.
    return authoring::ChooseModel(data.points);
  } catch (const std::invalid_argument& e) {
    throw ToolError(file + ": " + e.what());
  }
}

// One model's fit into the document.
void AddFit(OrderedJson& document, const ModelFit& fit, bool reflection) {
  // A single fit is spread over the top level of the document, while auto keeps its fits in an
  // array. Keys that already exist would be replaced, so FitObject must not use one that
  // DocumentHead sets, such as file or format.
  const OrderedJson object = FitObject(fit, reflection);
  for (auto it = object.begin(); it != object.end(); ++it) document[it.key()] = *it;
}

// Every model's fit and the choice into the document.
void AddChoice(OrderedJson& document, const authoring::ModelChoice& choice,
               const authoring::AbgFitData& data, bool reflection) {
  // `chosen` is an index into `fits`, so the choice must hold at least one fit and the index must
  // lie within it.
  const ModelFit& chosen = choice.fits[choice.chosen];
  document["points"] = data.points.size();
  // The array is filled through the reference before another key is added, as an insertion may
  // move the document's members.
  OrderedJson& models = document["models"] = OrderedJson::array();
  for (const ModelFit& fit : choice.fits) models.push_back(FitObject(fit, reflection));
  // The index can point to a fit that is not physical. The document then says null and has no
  // top-level build key, but still gives the reason and every fit.
  document["chosen"] = chosen.physical
                           ? OrderedJson(authoring::ModelKindName(chosen.parameters.kind))
                           : OrderedJson(nullptr);
  document["reason"] = choice.reason;
  if (chosen.physical) document["build"] = BuildLine(chosen, reflection);
}

int RunOne(const FitOptions& options, OrderedJson document, const authoring::AbgFitData& data) {
  const bool reflection = options.source.reflection;  // as the source was read
  // Dereferenced without a test: RunFit has refused unknown names, and RunModelFits keeps "auto",
  // which is no single kind, away from this function.
  const authoring::ModelKind kind = *authoring::ModelKindOf(options.model);
  const ModelFit fit = FitOne(options.file, kind, data);
  fmt::print("{}, {}, rho = |beta - beta0| in direction cosines, fitted in log10 BSDF:\n",
             options.model, authoring::ModelFormula(kind));
  const std::vector<std::string>& names = authoring::ParameterNames(kind);
  for (std::size_t i = 0; i < names.size(); ++i) {
    fmt::print("  {:<2} = {:.6g} +- {:.2g}\n", names[i], fit.parameters.values[i], fit.sigmas[i]);
  }
  fmt::print(
      "  rms residual {:.4f} in log10 BSDF (a factor {:.3f}) over {} values; BIC {:.1f}; "
      "{} at normal incidence {:.5f}\n",
      fit.rms_log10_residual, std::pow(10.0, fit.rms_log10_residual), fit.points, fit.bic,
      authoring::ScatterWordsFor(reflection).fraction, fit.transmittance);
  // A fit that is not physical is still a result: it is explained, gets its picture and JSON if
  // asked for, and the status stays 0. It just gets no build command.
  if (fit.physical) {
    fmt::print("tables of the fit: {}\n", BuildLine(fit, reflection));
  } else {
    fmt::print("the fit is not physical: {}\n", fit.not_physical);
  }
  if (!options.png.empty()) {
    // The picture function takes a choice, so the one fit is wrapped in one. Its reason stays
    // empty unless the fit is not physical.
    authoring::ModelChoice one;
    one.fits = {fit};
    one.reason = fit.physical ? "" : "not physical: " + fit.not_physical;
    WriteModelsPicture(
        options.png, data.points, one,
        fmt::format("{} fitted to {} ({} values)", options.model, options.file, fit.points));
    fmt::print("picture {}\n", options.png);
  }
  if (!options.json.empty()) {
    AddFit(document, fit, reflection);
    WriteJson(options.json, document);
  }
  return 0;
}

}  // namespace

std::string ModelFitsJson(const std::string& model, const std::string& file,
                          const std::string& format, const authoring::ScatterSource& source,
                          const authoring::AbgFitData& data) {
  OrderedJson document = DocumentHead(file, format, source.Reflection(), data);
  if (model == "auto") {
    // ChooseFor and FitOne may throw, in which case the head made above is simply dropped and no
    // partial document is returned.
    AddChoice(document, ChooseFor(file, data), data, source.Reflection());
  } else {
    AddFit(document, FitOne(file, *authoring::ModelKindOf(model), data), source.Reflection());
  }
  return authoring::JsonText(document);
}

int RunModelFits(const FitOptions& options, const std::string& format,
                 const authoring::ScatterSource& source, const authoring::AbgFitData& data) {
  // Printed before any fitting, so the user sees what was read even when the fit then fails.
  fmt::print(
      "read {} as {} data{}: {} values at {} incidences{}\n", options.file, format,
      source.Reflection() ? " (a BRDF, about the specular ray)" : "",
      data.points.size() + static_cast<std::size_t>(data.zero_values),
      source.MeasuredIncidences().size(),
      data.zero_values > 0
          ? fmt::format(" ({} values of 0 left out: they have no logarithm)", data.zero_values)
          : "");
  OrderedJson document = DocumentHead(options.file, format, source.Reflection(), data);
  if (options.model != "auto") return RunOne(options, document, data);

  const authoring::ModelChoice choice = ChooseFor(options.file, data);
  fmt::print("every model fitted in log10 BSDF, rho = |beta - beta0| in direction cosines:\n");
  fmt::print("  {:<12} {:>10} {:>10} {:>8}  {}\n", "model", "rms log10", "BIC", "k", "parameters");
  for (std::size_t m = 0; m < choice.fits.size(); ++m) {
    const ModelFit& fit = choice.fits[m];
    // The star follows the index alone. The k column is the number of parameters, 6 for two ABg
    // terms. In the usual form of the BIC each parameter adds ln n, about 6.9 for 1000 values, so
    // a larger model has to lower the residual enough to pay for its extra parameters.
    fmt::print("{} {:<12} {:>10.4f} {:>10.1f} {:>8}  {}{}\n", m == choice.chosen ? "*" : " ",
               authoring::ModelKindName(fit.parameters.kind), fit.rms_log10_residual, fit.bic,
               fit.parameters.values.size(), ParametersText(fit),
               fit.physical ? "" : " (not physical: " + fit.not_physical + ")");
  }
  const ModelFit& chosen = choice.fits[choice.chosen];
  const std::string name = authoring::ModelKindName(chosen.parameters.kind);
  // "none" is printed when even the chosen fit is not physical; the reason follows in both cases,
  // and the build line below is then left out.
  fmt::print("chosen: {}: {}\n", chosen.physical ? name : "none", choice.reason);
  if (chosen.physical)
    fmt::print("tables of the chosen fit: {}\n", BuildLine(chosen, source.Reflection()));
  if (!options.png.empty()) {
    WriteModelsPicture(
        options.png, data.points, choice,
        fmt::format("every model fitted to {} ({} values)", options.file, data.points.size()));
    fmt::print("picture {}\n", options.png);
  }
  if (!options.json.empty()) {
    // The document is made from the same `choice` as the table and the picture, so nothing is
    // fitted a second time.
    AddChoice(document, choice, data, source.Reflection());
    WriteJson(options.json, document);
  }
  return 0;
}

}  // namespace tabscatter::tool
