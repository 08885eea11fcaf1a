// tabscatter: make, check, picture, trace and verify table sets for the scatter library, and fit
// scatter models to measured data.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "host_interface/tabscatter_version.h"
#include "tools/commands/build_command.h"
#include "tools/commands/check_command.h"
#include "tools/commands/fit_command.h"
#include "tools/commands/params_command.h"
#include "tools/commands/show_command.h"
#include "tools/commands/trace_command.h"
#include "tools/commands/trace_runner.h"
#include "tools/commands/verify_command.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

using namespace tabscatter::tool;

namespace {

void AddLibraryOption(CLI::App* command, std::string& library) {
  command->add_option("--library", library,
                      "Path of the scatter library to load (default: the one beside this tool, "
                      "else the one this build made)");
}

}  // namespace

int main(int argc, char** argv) {
  // On Windows the arguments arrive in UTF-8 through the manifest's code page (platform.h).
  if (const std::string problem = PrepareProcess(argc, argv); !problem.empty()) {
    fmt::print(stderr, "tabscatter: error: {}\n", problem);
    return 2;
  }

  CLI::App app{
      "tabscatter: make, check, picture, trace and verify table sets for the tabulated "
      "scatter library"};
  app.name("tabscatter");
  app.set_version_flag("--version", "tabscatter " TABSCATTER_VERSION,
                       "Print the tool's version and exit");
  app.require_subcommand(1);

  BuildOptions build;
  auto* build_cmd = app.add_subcommand("build",
                                       "Write the 35 table files of a set, from a model, your "
                                       "densities or your measured scatter data");
  auto* model_opt = build_cmd->add_option(
      "--model", build.model.name,
      "Analytic model: lobe (anisotropic Gaussian lobe about the incoming ray), "
      "cone (uniform cone about the incoming ray) or abg (the ABg BSDF, resampled "
      "like measured data)");
  auto* from_opt = build_cmd->add_option(
      "--from", build.from,
      "Input file, format by content: a density grid (.npy of shape (35,128,128) or "
      "(5,7,128,128), or CSV grid_index,row,col,density), an angle table (CSV "
      "theta_i,phi_i,theta_s,phi_s,bsdf or ...,dsf), an in-plane scan (CSV "
      "theta_i,theta_s,bsdf or ...,dsf) or a Klems Full BSDF XML file");
  model_opt->excludes(from_opt);
  build_cmd
      ->add_option("--format", build.format, "Read --from as this format instead of detecting it")
      ->check(CLI::IsMember({"grid", "angles", "klems", "inplane"}));
  build_cmd->add_option("--side", build.side, "klems: the transmission block, front or back")
      ->check(CLI::IsMember({"front", "back"}))
      ->capture_default_str();
  build_cmd->add_option("--wavelength", build.wavelength,
                        "klems: the wavelength block by name (default: the visible/photopic one)");
  build_cmd->add_flag(
      "--isotropic", build.isotropic,
      "angles: the data are rotationally symmetric about the normal; an incidence measured at "
      "one azimuth serves every azimuth");
  build_cmd->add_option("--report", build.report,
                        "Write the energy report (per node: hemispherical, in_grid, "
                        "outside, source, warnings) to this JSON file");
  build_cmd
      ->add_option("--out", build.out, "Directory of the new set (QLM/HOV4417WT<g>.bin under it)")
      ->required();
  build_cmd->add_flag("--force", build.force, "Replace a set that is already there");
  build_cmd
      ->add_option("--sigma-a", build.model.sigma_a,
                   "lobe: width along offset a at normal incidence")
      ->capture_default_str();
  build_cmd
      ->add_option("--sigma-b", build.model.sigma_b,
                   "lobe: width along offset b at normal incidence")
      ->capture_default_str();
  build_cmd
      ->add_option("--twist", build.model.twist,
                   "lobe: turn of the lobe's axes per degree of azimuth")
      ->capture_default_str();
  build_cmd->add_option("--cutoff", build.model.cutoff, "lobe: density 0 beyond this many widths")
      ->capture_default_str();
  build_cmd->add_option("--radius", build.model.radius, "cone: offset radius at normal incidence")
      ->capture_default_str();
  build_cmd
      ->add_option("--growth", build.model.growth,
                   "lobe, cone: relative growth of the widths or radius per degree of polar angle")
      ->capture_default_str();
  build_cmd
      ->add_option("--peak", build.model.peak,
                   "lobe, cone: density at the centre or inside the cone")
      ->capture_default_str();
  build_cmd->add_option("--A", build.model.abg_a, "abg: A (1/sr)")->capture_default_str();
  build_cmd->add_option("--B", build.model.abg_b, "abg: B")->capture_default_str();
  build_cmd->add_option("--g", build.model.abg_g, "abg: g")->capture_default_str();

  CheckOptions check;
  auto* check_cmd = app.add_subcommand(
      "check", "Report every problem of a table set and whether the library will load it");
  check_cmd->add_option("DIR", check.directory, "Table directory")->required();
  check_cmd->add_flag("--json", check.json, "Print the report as JSON");

  ShowOptions show;
  auto* show_cmd = app.add_subcommand("show", "Heat map of the density a set's quantiles imply");
  show_cmd->add_option("DIR", show.directory, "Table directory")->required();
  show_cmd->add_option("--node", show.node,
                       "Grid index of one node (101..507); without it, a sheet of all 35");
  show_cmd->add_option("--png", show.png, "PNG file to write")->required();

  TraceOptions trace;
  auto* trace_cmd = app.add_subcommand(
      "trace", "Trace rays through the library as a host does and summarise them");
  trace_cmd->add_option("--tables", trace.tables, "Table directory passed to the library")
      ->required();
  trace_cmd->add_option("--theta", trace.theta, "Polar angle of incidence, degrees")->required();
  trace_cmd->add_option("--phi", trace.phi, "Azimuth of incidence, degrees")->required();
  trace_cmd->add_option("--rays", trace.rays, "Number of rays")->capture_default_str();
  trace_cmd
      ->add_option("--transmission", trace.transmission, "The Transmission parameter (slot 51)")
      ->capture_default_str();
  trace_cmd
      ->add_option("--seeds", trace.seeds,
                   "random (fixed pseudo-random stream) or sequential (0, 1, 2, ...)")
      ->capture_default_str()
      ->check(CLI::IsMember({"random", "sequential"}));
  trace_cmd
      ->add_option(
          "--threads", trace.threads,
          fmt::format("Threads calling the library, 1..{} (default: one per core)", kMaxThreads))
      ->check(CLI::Range(1, kMaxThreads));
  trace_cmd->add_option("--normal", trace.normal, "Surface normal X,Y,Z (default 0,0,1)")
      ->delimiter(',')
      ->expected(3);
  AddLibraryOption(trace_cmd, trace.library);
  trace_cmd->add_option("--png", trace.png,
                        "PNG heat map of the scattered directions in direction cosines");
  trace_cmd->add_option("--csv", trace.csv, "CSV file with one row per ray: l,m,n,result");
  trace_cmd->add_flag(
      "--allow-refusal", trace.allow_refusal,
      "Trace even when the library refuses every ray by its rules (a normal not along +z, "
      "an incidence beyond the tables), and exit 0 when every ray is refused");

  VerifyOptions verify;
  auto* verify_cmd = app.add_subcommand(
      "verify", "Check that the library's samples follow the set's tables, node by node");
  verify_cmd->add_option("DIR", verify.directory, "Table directory")->required();
  verify_cmd->add_option("--rays", verify.rays, "Rays per node")->capture_default_str();
  verify_cmd
      ->add_option("--alpha", verify.alpha,
                   "A node fails when its chi-square p-value is below this")
      ->capture_default_str();
  verify_cmd
      ->add_option(
          "--threads", verify.threads,
          fmt::format("Threads calling the library, 1..{} (default: one per core)", kMaxThreads))
      ->check(CLI::Range(1, kMaxThreads));
  AddLibraryOption(verify_cmd, verify.library);
  auto* against_opt = verify_cmd->add_option("--against", verify.against,
                                             "Compare with the scatter data the set was made from: "
                                             "an angle table or an in-plane scan (CSV) or a Klems "
                                             "BSDF XML file");
  auto* verify_model_opt =
      verify_cmd->add_option("--model", verify.model.name, "Compare with a model instead: abg")
          ->check(CLI::IsMember({"abg"}));
  against_opt->excludes(verify_model_opt);
  verify_cmd
      ->add_option("--format", verify.format,
                   "Format of the --against file (default: by its content)")
      ->check(CLI::IsMember({"angles", "klems", "inplane"}))
      ->needs(against_opt);
  verify_cmd->add_option("--side", verify.side, "Klems: which transmission block")
      ->capture_default_str()
      ->check(CLI::IsMember({"front", "back"}))
      ->needs(against_opt);
  verify_cmd
      ->add_option("--wavelength", verify.wavelength,
                   "Klems: the wavelength block (default: the visible one)")
      ->needs(against_opt);
  verify_cmd
      ->add_flag("--isotropic", verify.isotropic,
                 "Angle table: the data are symmetric about the normal")
      ->needs(against_opt);
  verify_cmd->add_option("--A", verify.model.abg_a, "abg: A (1/sr)")
      ->capture_default_str()
      ->needs(verify_model_opt);
  verify_cmd->add_option("--B", verify.model.abg_b, "abg: B")
      ->capture_default_str()
      ->needs(verify_model_opt);
  verify_cmd->add_option("--g", verify.model.abg_g, "abg: g")
      ->capture_default_str()
      ->needs(verify_model_opt);
  verify_cmd
      ->add_option("--tolerance", verify.tolerance,
                   "With --against or --model: a node fails when its tables lie further than this "
                   "from the data "
                   "(total variation, 0.02 = 2%)")
      ->capture_default_str();
  verify_cmd->add_option(
      "--png", verify.png,
      "With --against or --model: PNG of every node's BSDF against scatter angle, source and "
      "library, in-plane and cross-plane");

  FitOptions fit;
  auto* fit_cmd =
      app.add_subcommand("fit",
                         "Fit a scatter model (abg) to measured data: an in-plane scan, an angle "
                         "table or a Klems file");
  fit_cmd->add_option("MODEL", fit.model, "The model: abg, BSDF = A / (B + rho^g)")
      ->required()
      ->check(CLI::IsMember({"abg"}));
  fit_cmd->add_option("FILE", fit.file, "The data, format by content as for build --from")
      ->required();
  fit_cmd->add_option("--format", fit.format, "Read FILE as this format instead of detecting it")
      ->check(CLI::IsMember({"angles", "klems", "inplane"}));
  fit_cmd->add_option("--side", fit.side, "klems: the transmission block, front or back")
      ->check(CLI::IsMember({"front", "back"}))
      ->capture_default_str();
  fit_cmd->add_option("--wavelength", fit.wavelength,
                      "klems: the wavelength block by name (default: the visible one)");
  fit_cmd->add_option("--json", fit.json,
                      "Write the fit (A, B, g, their errors, rms_log10_residual, verdict, ...) "
                      "as a JSON object to this file");
  fit_cmd->add_option("--png", fit.png,
                      "Draw log BSDF against log rho: the data and the fit, per polar angle of "
                      "incidence, and the residuals");

  ParamsOptions params;
  auto* params_cmd = app.add_subcommand(
      "params", "The library's version and the names it gives for parameter numbers 0..8");
  AddLibraryOption(params_cmd, params.library);

  // CLI11 would only say that a subcommand is required; name the word it did not know.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string word = argv[1];
    const auto known =
        app.get_subcommands([&](const CLI::App* s) { return s->get_name() == word; });
    if (known.empty()) {
      fmt::print(stderr,
                 "tabscatter: error: unknown subcommand '{}' (build, check, show, trace, verify, "
                 "fit, params)\n",
                 word);
      return 2;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    fmt::print(stderr, "tabscatter: error: {} (see --help)\n", e.what());
    return e.get_exit_code() != 0 ? e.get_exit_code() : 2;
  }

  try {
    if (*build_cmd) {
      if (!*model_opt && !*from_opt)
        throw ToolError("build: --model NAME or --from FILE is needed");
      build.use_model = static_cast<bool>(*model_opt);
      return RunBuild(build);
    }
    if (*check_cmd) return RunCheck(check);
    if (*show_cmd) return RunShow(show);
    if (*trace_cmd) return RunTrace(trace);
    if (*verify_cmd) {
      verify.use_model = static_cast<bool>(*verify_model_opt);
      return RunVerify(verify);
    }
    if (*fit_cmd) return RunFit(fit);
    if (*params_cmd) return RunParams(params);
  } catch (const ToolError& e) {
    fmt::print(stderr, "tabscatter: error: {}\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    fmt::print(stderr, "tabscatter: error: {}\n", e.what());
    return 1;
  }
  return 1;
}
