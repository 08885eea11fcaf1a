// tabscatter fit abg FILE: the ABg model fitted to measured scatter data (an in-plane scan, an
// angle table or a Klems file), its parameters with their standard errors, the rms residual in
// log10 BSDF, the transmittance the fit implies against the data's at each polar angle of
// incidence, whether the fit is good (in words), and the build command that makes tables of it.
// The fit itself is authoring/abg_fit.h; the picture tools/fit_picture.h.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/fits/abg_fit.h"
#include "authoring/fits/scatter_models.h"
#include "authoring/reports/json_output.h"
#include "authoring/sources/source_files.h"
#include "tools/commands/fit_command.h"
#include "tools/commands/fit_models.h"
#include "tools/commands/source_options.h"
#include "tools/drawing/fit_picture.h"
#include "tools/report/fit_report.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

namespace fs = std::filesystem;

using authoring::JsonNumber;
using authoring::OrderedJson;

// An output file named by an option: its directory must exist, and it must be neither a
// directory nor the input file.
void CheckOutputPath(const std::string& option, const std::string& path, const std::string& input) {
  // Normalizing first makes spellings such as out/. and out/ end the same way, with an empty file
  // name, so both are refused here. A path like a/../fit.json becomes fit.json before its
  // directory is looked at.
  const fs::path p = PathFromUtf8(path).lexically_normal();
  if (p.filename().empty()) throw ToolError(path + ": " + option + " needs a file name");
  // With an error_code the filesystem calls below return false on trouble instead of throwing
  // filesystem_error. A parent that cannot be looked up is therefore reported as a ToolError like
  // any missing one.
  std::error_code ec;
  // A bare name such as fit.json has an empty parent path, which is_directory would not accept, so
  // the current directory stands in for it.
  const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (!fs::is_directory(parent, ec)) throw ToolError(path + ": its directory does not exist");
  if (fs::exists(p, ec)) {
    if (fs::is_directory(p, ec)) throw ToolError(path + ": is a directory");
    // equivalent compares the files themselves, not their names, so a link to the input or another
    // spelling of its path is caught too. It matters because the outputs are opened with
    // truncation, which would destroy the data.
    if (fs::equivalent(p, PathFromUtf8(input), ec))
      throw ToolError(path + ": " + option + " would overwrite the input file");
  }
}

// RunFit and FitJsonOf both get their ABg document here, so a key added or renamed changes the
// file written by --json and the text returned to callers together.
std::string FitJson(const std::string& file, const std::string& format, bool reflection,
                    const authoring::AbgFitData& data, const authoring::AbgFitResult& fit,
                    const authoring::AbgFitAssessment& assessment,
                    const std::vector<authoring::PolarTransmittance>& transmittances,
                    const std::string& build) {
  OrderedJson document;
  document["file"] = file;
  document["format"] = format;
  document["scatter"] = authoring::ScatterWordsFor(reflection).kind;
  document["model"] = "ABg: BSDF = A / (B + rho^g)";
  document["A"] = JsonNumber(fit.a);
  document["B"] = JsonNumber(fit.b);
  document["g"] = JsonNumber(fit.g);
  document["sigma_A"] = JsonNumber(fit.sigma_a);
  document["sigma_B"] = JsonNumber(fit.sigma_b);
  document["sigma_g"] = JsonNumber(fit.sigma_g);
  // The reference points into the document, so the rows are filled in before the next key is
  // added; an insertion may move the members. The matrix is in ln A, ln B and g, so its first two
  // variances are relative ones: to first order a variance of 0.01 in ln A at A = 2 is an error of
  // about 2 * 0.1 = 0.2 in A.
  OrderedJson& covariance = document["covariance_lnA_lnB_g"] = OrderedJson::array();
  for (int r = 0; r < 3; ++r) {
    covariance.push_back({JsonNumber(fit.covariance[r][0]), JsonNumber(fit.covariance[r][1]),
                          JsonNumber(fit.covariance[r][2])});
  }
  document["rms_log10_residual"] = JsonNumber(fit.rms_log10_residual);
  document["noise_log10"] = JsonNumber(assessment.noise_log10);
  document["points"] = fit.points;
  // Values of 0 have no logarithm and take no part in the fit; the count lets a reader tell how
  // many values were read from how many were fitted.
  document["zero_values_left_out"] = data.zero_values;
  document["knee_held"] = fit.knee_held;
  document["poor_fit"] = assessment.poor;
  document["verdict"] = assessment.verdict;
  document["findings"] = assessment.findings;
  document["cautions"] = assessment.cautions;
  // As with the covariance, the array is completed through its reference before the build key is
  // added below.
  OrderedJson& incidences = document["incidences"] = OrderedJson::array();
  for (const authoring::PolarTransmittance& t : transmittances) {
    OrderedJson incidence;
    incidence["theta_i"] = JsonNumber(t.theta);
    // One entry stands for a polar angle, so this inner count says how many measured incidences
    // share that angle; it is a number, unlike the outer array of the same name.
    incidence["incidences"] = t.incidences;
    incidence["points"] = t.points;
    incidence["mean_log10_residual"] = JsonNumber(t.mean_residual);
    incidence["transmittance_data"] = JsonNumber(t.data);
    incidence["transmittance_fit"] = JsonNumber(t.fit);
    incidences.push_back(std::move(incidence));
  }
  document["build"] = build;
  return authoring::JsonText(document);
}

// ABg fitted to `data` of `source` (read from `file`), assessed and held to the data's
// transmittances, with the build line of its tables.
struct AbgOutcome {
  authoring::AbgFitResult fit;
  authoring::AbgFitAssessment assessment;
  std::vector<authoring::PolarTransmittance> transmittances;
  std::string build;
};

// The fit comes first because the assessment and the transmittances are both worked out from it.
// RunFit and FitJsonOf share this function, so the printed figures and the returned JSON rest on
// the same steps.
AbgOutcome FitAbgTo(const std::string& file, const authoring::ScatterSource& source,
                    const authoring::AbgFitData& data) {
  AbgOutcome outcome;
  try {
    // FitAbg sees the points alone and cannot name the file, so its invalid_argument is turned
    // into a ToolError that does. Exceptions of other types pass through unchanged.
    outcome.fit = authoring::FitAbg(data.points);
  } catch (const std::invalid_argument& e) {
    throw ToolError(file + ": " + e.what());
  }
  const authoring::AbgFitResult& fit = outcome.fit;
  outcome.assessment = authoring::AssessAbgFit(data.points, fit, source.Reflection());
  outcome.transmittances = authoring::CompareTransmittances(source, data.points, fit);
  // Six significant digits are written, so A = 0.0123456789 appears as 0.0123457 and tables built
  // from this line use the rounded parameters. DIR is left for the user to replace.
  outcome.build =
      fmt::format("tabscatter build --model abg --A {:.6g} --B {:.6g} --g {:.6g}{} --out DIR",
                  fit.a, fit.b, fit.g, source.Reflection() ? " --reflection" : "");
  return outcome;
}

}  // namespace

void CheckFittable(const std::string& file, const authoring::ScatterSource& source) {
  // Both conditions are needed. A source with measured incidences passes, and so does one that has
  // none but does not call itself measured; a source that claims measurement without any incidence
  // is the one refused.
  if (source.MeasuredIncidences().empty() && source.Measured()) {
    throw ToolError(file +
                    ": a tensor tree holds cells of a variable-resolution BSDF, not measured "
                    "points to fit a model to; fit the scan or the table it was made from, or "
                    "build the tables from the tree itself");
  }
}

// Takes the same steps as RunFit after the file is open, but returns the text. The caller has
// already read the source, so `file` and `format` serve just as labels in the document and the
// errors.
std::string FitJsonOf(const std::string& model, const std::string& file, const std::string& format,
                      const authoring::ScatterSource& source) {
  // "auto" is let through by name because it asks for a choice among kinds and is not looked up as
  // one. For other names this test guarantees that ModelKindOf holds a value, which ModelFitsJson
  // relies on when it dereferences the result.
  if (model != "auto" && !authoring::ModelKindOf(model))
    throw ToolError("fit: unknown model '" + model +
                    "' (models: abg, abg2, abg-lambert, abc, auto)");
  // Checked before the points are taken, so that a tensor tree gets its own explanation and not a
  // complaint about the fit.
  CheckFittable(file, source);
  const authoring::AbgFitData data = authoring::AbgFitPoints(source);
  // Plain abg keeps its own path, with the assessment and the comparison of transmittances; the
  // other models and auto share the one in fit_models.cpp.
  if (model != "abg") return ModelFitsJson(model, file, format, source, data);
  const AbgOutcome o = FitAbgTo(file, source, data);
  return FitJson(file, format, source.Reflection(), data, o.fit, o.assessment, o.transmittances,
                 o.build);
}

// Checks come first, then reading, fitting and printing, and last the picture, the HTML page and
// the JSON, in that order. A failure in one output leaves those before it on disk. Success returns
// 0, and failures leave as exceptions.
int RunFit(const FitOptions& options) {
  if (options.source.wavelength == "all") {
    // Every band of a BSDF XML file, one fit each, its files named with the band.
    for (const std::string& band : BandsToRead(options.file, options.source)) {
      // Each band works on its own copy, whose wavelength names that band in place of "all"; this
      // is what takes the nested call past this branch.
      FitOptions one = options;
      one.source.wavelength = band;
      // Without a path of its own, each band would truncate the file the band before it had
      // written.
      one.json = PathOfBand(options.json, band);
      one.png = PathOfBand(options.png, band);
      one.html = PathOfBand(options.html, band);
      fmt::print("== band '{}'\n", band);
      // The returned status needs no test because failure throws. An exception in one band ends
      // the loop, so later bands are not fitted while the files of earlier ones remain.
      RunFit(one);
    }
    return 0;
  }
  // The command line already restricts the names, but FitOptions can also be filled in directly.
  // RunOne dereferences ModelKindOf without a test and depends on this one.
  if (options.model != "auto" && !authoring::ModelKindOf(options.model))
    throw ToolError("fit: unknown model '" + options.model +
                    "' (models: abg, abg2, abg-lambert, abc, auto)");
  // The input and the outputs are looked at before anything is read.
  authoring::RegularFileSize(options.file);
  // An empty path means that the output was not asked for. It has to be skipped here, since
  // CheckOutputPath would refuse it for lacking a file name.
  if (!options.json.empty()) CheckOutputPath("--json", options.json, options.file);
  if (!options.png.empty()) CheckOutputPath("--png", options.png, options.file);
  if (!options.html.empty()) CheckOutputPath("--html", options.html, options.file);

  const authoring::OpenedFile opened =
      authoring::OpenScatterFile(options.file, options.source,
                                 "a density on the offset grid holds no BSDF values to fit ABg to");
  const authoring::SourceFormat format = opened.format;
  // This is a reference into `opened`, which owns the source, so `opened` has to stay alive for as
  // long as the source is used below.
  const std::unique_ptr<authoring::ScatterSource>& source = opened.source;
  CheckFittable(options.file, *source);
  const authoring::AbgFitData data = authoring::AbgFitPoints(*source);
  if (options.model != "abg")
    return RunModelFits(options, authoring::SourceFormatName(format), *source, data);
  const AbgOutcome outcome = FitAbgTo(options.file, *source, data);
  const authoring::AbgFitResult& fit = outcome.fit;
  const authoring::AbgFitAssessment& assessment = outcome.assessment;
  const std::vector<authoring::PolarTransmittance>& transmittances = outcome.transmittances;

  const std::size_t incidences = source->MeasuredIncidences().size();
  for (const std::string& warning : source->Warnings()) fmt::print("warning: {}\n", warning);
  // The number read is the fitted points plus the zeros left out: 980 points and 20 zeros are
  // reported as 1000 values.
  fmt::print("read {} as {} data{}: {} values at {} incidences\n", options.file,
             authoring::SourceFormatName(format),
             source->Reflection() ? " (a BRDF, about the specular ray)" : "",
             data.points.size() + static_cast<std::size_t>(data.zero_values), incidences);
  fmt::print(
      "ABg, BSDF = A / (B + rho^g), rho = |beta - beta0| in direction cosines, fitted in log10 "
      "BSDF{}:\n",
      data.zero_values > 0
          ? fmt::format(" ({} values of 0 left out: they have no logarithm)", data.zero_values)
          : "");
  fmt::print("  A = {:.6g} +- {:.2g} /sr\n", fit.a, fit.sigma_a);
  fmt::print("  B = {:.6g} +- {:.2g}\n", fit.b, fit.sigma_b);
  fmt::print("  g = {:.6g} +- {:.2g}\n", fit.g, fit.sigma_g);
  // A residual in log10 becomes a factor as a power of ten: an rms of 0.05 is a typical deviation
  // by a factor of 10^0.05 = 1.122.
  fmt::print("  rms residual {:.4f} in log10 BSDF (a factor {:.3f}) over {} values; noise {:.4f}\n",
             fit.rms_log10_residual, std::pow(10.0, fit.rms_log10_residual), fit.points,
             assessment.noise_log10);
  // The wording depends on whether the data are a BRDF, so the column heading and the ray named
  // below suit reflection as well as transmission.
  const authoring::ScatterWords& words = authoring::ScatterWordsFor(source->Reflection());
  fmt::print("{:>8} {:>11} {:>7} {:>22} {:>13} {:>12} {:>9}\n", "theta_i", "incidences", "values",
             "mean log10(data/fit)", words.fraction, "of the fit", "fit/data");
  for (const authoring::PolarTransmittance& t : transmittances) {
    // The two comparisons have opposite signs. The mean residual is log10(data/fit), positive
    // where the data lie above the fit, while the last column is positive where the fit gives
    // more: data 0.80 and fit 0.84 print as +5.0%.
    fmt::print("{:>8.4g} {:>11} {:>7} {:>+22.4f} {:>13.5f} {:>12.5f} {:>+8.1f}%\n", t.theta,
               t.incidences, t.points, t.mean_residual, t.data, t.fit,
               100.0 * (t.fit / t.data - 1.0));
  }
  fmt::print("verdict: {}\n", assessment.verdict);
  for (const std::string& finding : assessment.findings) fmt::print("  - {}\n", finding);
  for (const std::string& caution : assessment.cautions) fmt::print("caution: {}\n", caution);
  const std::string& build = outcome.build;
  // With g below 0, rho^g shrinks as rho grows, so the BSDF rises outward: for g = -1 it is 10 at
  // rho = 0.1 but 2 at rho = 0.5. ModelSource refuses a negative --g, so printing the build line
  // would offer a command that fails.
  if (fit.g < 0.0) {
    fmt::print("g is negative: the data rise away from {}, and build --model abg takes no such g\n",
               words.ray);
  } else {
    fmt::print("tables of the fit: {}\n", build);
  }

  if (!options.png.empty()) {
    WriteFitPicture(options.png, data.points, fit, assessment,
                    fmt::format("ABg fitted to {} ({} values)", options.file, fit.points));
    fmt::print("picture {}\n", options.png);
  }
  if (!options.html.empty()) {
    // The report receives pointers to locals of this function, which are valid until RunFit
    // returns.
    WriteFitReport(options.html, {.file = options.file,
                                  .format = authoring::SourceFormatName(format),
                                  .build = build,
                                  .data = &data,
                                  .fit = &fit,
                                  .assessment = &assessment,
                                  .transmittances = &transmittances});
    fmt::print("report {}\n", options.html);
  }
  if (!options.json.empty()) {
    // Binary mode keeps line ends as JsonText made them on every platform, and truncation replaces
    // an earlier file of that name.
    std::ofstream out(PathFromUtf8(options.json), std::ios::binary | std::ios::trunc);
    out << FitJson(options.file, authoring::SourceFormatName(format), source->Reflection(), data,
                   fit, assessment, transmittances, build);
    // Output is buffered, so an error such as a full disk may show only when the stream is
    // flushed. Closing before the test makes it cover that last write.
    out.close();
    if (!out) throw ToolError(options.json + ": cannot write the file");
    fmt::print("fit written to {}\n", options.json);
  }
  return 0;
}

Command AddFitCommand(CLI::App& tool) {
  // CLI11 keeps references to the fields bound below and fills them in when the command line is
  // parsed, after this function has returned. The callback's copy of the shared pointer keeps the
  // options alive until then; a plain local would leave those references dangling.
  auto options = std::make_shared<FitOptions>();
  FitOptions& o = *options;
  CLI::App* fit = tool.add_subcommand(
      "fit",
      "Fit a scatter model (abg, abg2, abg-lambert, abc, or auto for all and the choice among "
      "them) to measured data: an in-plane scan, an angle table or a Klems file");
  // Since MODEL is required, the default "abg" in FitOptions matters just to code that fills in
  // the struct itself.
  fit->add_option(
         "MODEL", o.model,
         "The model: abg, A / (B + rho^g); abg2, two ABg terms; abg-lambert, ABg + L / pi; "
         "abc, A / (1 + (B rho)^2)^(C / 2); auto, every model and the simplest the data "
         "support")
      ->required()
      ->check(CLI::IsMember({"abg", "abg2", "abg-lambert", "abc", "auto"}));
  fit->add_option("FILE", o.file, "The data, format by content as for build --from")->required();
  AddSourceOptions(*fit, o.source, /*grid=*/false);
  fit->add_option("--json", o.json,
                  "Write the fit (A, B, g, their errors, rms_log10_residual, verdict, ...) as a "
                  "JSON object to this file");
  fit->add_option("--png", o.png,
                  "Draw log BSDF against log rho: the data and the fit, per polar angle of "
                  "incidence, and the residuals");
  fit->add_option("--html", o.html,
                  "Write the fit as one HTML page: the verdict, the parameters, the Harvey plot "
                  "and the residuals, every value as a table");
  return {fit, [options] { return RunFit(*options); }};
}

}  // namespace tabscatter::tool
