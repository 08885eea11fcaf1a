// tabscatter verify: for every node, rays traced through the library at the node's own incidence
// against the distribution that the node's tables imply.
//
// A traced direction d is turned back into coordinates in the frame about the incoming ray k
// (CoordinatesFromDirection) and counted in 16 x 16 coordinate cells; the expected probabilities
// of the cells are the tables' own, exactly (every one of the library's row draws), for the nodes
// the library's two draws can choose at that incidence (verification/node_comparison.h).
//
// With --against FILE or --model abg the same rays are held to the set's tables in the bins the
// fidelity is measured on, and the tables to the scatter data the set was made from
// (verify_against.h).
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "authoring/sources/source_files.h"
#include "scatter_model/checks.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"
#include "scatter_model/table_distribution.h"
#include "tools/commands/check_command.h"
#include "tools/commands/models.h"
#include "tools/commands/set_record.h"
#include "tools/commands/source_options.h"
#include "tools/commands/trace_runner.h"
#include "tools/commands/verify_against.h"
#include "tools/commands/verify_command.h"
#include "tools/report/verify_html.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"
#include "verification/coordinate_bins.h"
#include "verification/node_comparison.h"
#include "verification/statistics.h"

namespace tabscatter::tool {

namespace {

// The source of `verify --against FILE` or `verify --model NAME`.
std::unique_ptr<authoring::ScatterSource> OpenAgainstSource(const VerifyOptions& options) {
  // A model takes just the reflection word from the source options, since the others say how a
  // file is read; for a file all of options.source goes to OpenScatterFile. With use_model set,
  // `against` is not looked at.
  if (options.use_model) {
    auto model = ModelSource(options.model);
    model->SetReflection(options.source.reflection);
    return model;
  }
  // The message is handed along for a file whose density lies on the offset grid. Of the result
  // only the source is kept, and the caller owns it.
  return authoring::OpenScatterFile(
             options.against, options.source,
             "a density on the offset grid holds no scatter data in angle space to verify against "
             "(verify DIR alone checks the library against the set's own tables)")
      .source;
}

// Runs both tests against one source and returns 0 only when every node passes both. The question
// is printed before VerifyAgainst starts, the table grows as on_node receives verdicts, and the
// totals are taken from the returned vector.
int RunVerifyAgainst(const VerifyOptions& options) {
  const auto source = OpenAgainstSource(options);
  for (const std::string& warning : source->Warnings()) fmt::print("warning: {}\n", warning);
  // A set that says what it was made from (set_record.h) and data read the other way.
  std::string record_problem;
  const std::optional<SetRecord> record = ReadSetRecord(options.directory, record_problem);
  // A mismatch only warns: the comparison still runs, and the exit status does not depend on it.
  // Without a record there is nothing to compare, and no warning is printed.
  if (record && record->reflection != source->Reflection()) {
    fmt::print(
        "warning: the set's record says it was made from {}, and these data are read as {}{}\n",
        authoring::ScatterWordsFor(record->reflection).kind,
        authoring::ScatterWordsFor(source->Reflection()).kind,
        source->Reflection() ? "" : " (--reflection reads them as reflection)");
  }
  AgainstSettings settings;
  settings.directory = options.directory;
  settings.library = options.library;
  settings.private_library = options.private_library;
  settings.rays = options.rays;
  settings.alpha = options.alpha;
  settings.tolerance = options.tolerance;
  settings.threads = options.threads;
  // Slices are asked for only when a picture or a page is to be written.
  settings.slices = !options.png.empty() || !options.html.empty();
  bool first = true;
  // The callback refers to `first` and `options`, which both outlive the VerifyAgainst call below.
  // `first` is a plain bool, so calls must come one at a time.
  settings.on_node = [&](const NodeVerdict& v) {
    // The heading waits for the first verdict because the binning it names is read from that
    // verdict. The tolerance is a fraction printed as a percentage: 0.02 gives 2%.
    if (first) {
      fmt::print(
          "{} rays per node in {} (at the first node); a node fails when its tables lie further "
          "than {:.2g}% beyond the best the format holds from these data (fidelity, total "
          "variation: 'tables' against 'best', the table build would fit now) or the library's "
          "rays leave its tables (chi-square p < {})\n",
          options.rays, v.binning, 100.0 * options.tolerance, options.alpha);
      fmt::print("{}\n", VerdictHeader());
      first = false;
    }
    fmt::print("{}\n", VerdictLine(v));
  };
  fmt::print(
      "verify {} against {}: does the library sample the set's tables, and how far are the tables "
      "from the "
      "data?\n",
      options.directory, source->Name());
  const std::vector<NodeVerdict> verdicts = VerifyAgainst(*source, settings);

  // Two counts, because a node can fail either test alone: `off` is about the library's rays,
  // `far` about the tables' distance from the data. worst_p starts at 1, the largest a p-value can
  // be, and the maxima start at 0.
  int far = 0, off = 0;
  double worst_p = 1.0, largest_fidelity = 0.0, largest_best = 0.0;
  for (const auto& v : verdicts) {
    far += v.fidelity_ok ? 0 : 1;
    off += v.sampling_ok ? 0 : 1;
    worst_p = std::min(worst_p, v.test.p_value);
    largest_fidelity = std::max(largest_fidelity, v.fidelity);
    largest_best = std::max(largest_best, v.best);
  }
  // Picture and page are written before the verdicts are judged, so a failing run leaves them too.
  if (!options.png.empty()) {
    WriteVerifySheet(
        options.png, verdicts,
        fmt::format("{} against {}: BSDF slices through {}, {} rays per node", options.directory,
                    source->Name(), authoring::ScatterWordsFor(source->Reflection()).ray,
                    options.rays));
    fmt::print("picture {}\n", options.png);
  }
  if (!options.html.empty()) {
    WriteVerifyAgainstHtml(options, *source, verdicts);
    fmt::print("report {}\n", options.html);
  }
  // On success p has four decimals; on failure it has significant digits, since a p of 3e-7 would
  // otherwise show as 0.0000.
  if (off == 0) {
    fmt::print("ok: the library samples the set's tables at all {} nodes (smallest p {:.4f})\n",
               kTableCount, worst_p);
  } else {
    fmt::print(
        "FAILED: at {} of {} nodes the library's rays do not follow the set's tables (smallest p "
        "{:.3g}): a "
        "fault of the library, or of table files changed since they were read\n",
        off, kTableCount, worst_p);
  }
  // Independent of the verdict above, so a run can print ok there and FAILED here. The largest
  // best is shown beside the largest fidelity because the tolerance counts only the distance
  // beyond the best.
  if (far == 0) {
    fmt::print(
        "ok: the tables lie within {:.2g}% of {} at all {} nodes, beyond the best the format holds "
        "(largest {:.2f}%; the best, at most {:.2f}%)\n",
        100.0 * options.tolerance, source->Name(), kTableCount, 100.0 * largest_fidelity,
        100.0 * largest_best);
  } else {
    fmt::print(
        "FAILED: at {} of {} nodes the tables lie further than {:.2g}% from {} beyond the best the "
        "format holds (largest {:.2f}%; the best, at most {:.2f}%): the set was not built from "
        "these data\n",
        far, kTableCount, 100.0 * options.tolerance, source->Name(), 100.0 * largest_fidelity,
        100.0 * largest_best);
  }
  return off == 0 && far == 0 ? 0 : 1;
}

}  // namespace

// Chooses among three runs: each band of a file against its own set, one source against one set,
// or the library against the set's own tables. The first two go through RunVerifyAgainst. The
// result is 0 for a pass and 1 for failed nodes; options that do not fit together throw instead.
int RunVerify(const VerifyOptions& options) {
  if (!options.against.empty() && options.source.wavelength == "all") {
    // Every band's set, as build --wavelength all made them: DIR/<band>/ against that band.
    int status = 0;
    std::vector<std::pair<std::string, int>> verdicts;
    for (const std::string& band : BandsToRead(options.against, options.source)) {
      // Each band works on a copy, so changes made for one do not reach the next. Naming one band
      // in place of "all" turns the copy into an ordinary single-source run.
      VerifyOptions one = options;
      one.source.wavelength = band;
      // With a shared copy, the second band's rays would come from the first band's set.
      one.private_library = true;
      one.png = PathOfBand(options.png, band);
      one.html = PathOfBand(options.html, band);
      // The parts are joined as paths and turned back into UTF-8, the form in which `directory` is
      // held.
      one.directory =
          Utf8FromPath(PathFromUtf8(options.directory) / PathFromUtf8(FolderOfBand(band)));
      fmt::print("== band '{}': {}\n", band, one.directory);
      // A band with failed nodes does not stop the bands after it, but a thrown error ends the
      // loop before the summary.
      const int result = RunVerifyAgainst(one);
      verdicts.emplace_back(band, result);
      // Results are 0 or 1, so the maximum keeps a failure: bands giving 0, 1, 0 end with status
      // 1.
      status = std::max(status, result);
    }
    for (const auto& [band, result] : verdicts) {
      fmt::print("  {:<12} {}\n", band, result == 0 ? "ok" : "FAILED");
    }
    return status;
  }
  if (!options.against.empty() || options.use_model) return RunVerifyAgainst(options);
  // From here on there is neither a file nor a model, so --reflection and --png are refused rather
  // than silently ignored.
  if (options.source.reflection) {
    throw ToolError("--reflection says how data are read: it needs --against FILE or --model");
  }
  if (!options.png.empty()) throw ToolError("--png needs --against FILE or --model NAME");
  // Checked before the set is read and the library loaded, so a bad value is refused before that
  // work.
  CheckSamplingSettings(options.rays, options.alpha);
  const auto set = ReadTableSetOrThrow(options.directory);
  const HostLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library);

  int disagreeing = 0;
  std::vector<NodeVerdict> verdicts;  // for --html
  fmt::print("{} rays per node, {} x {} coordinate bins, a node fails at p < {}\n", options.rays,
             kSamplingCells, kSamplingCells, options.alpha);
  // The callback counts and prints each verdict as it arrives. It changes plain variables, so
  // calls must not overlap. Verdicts are kept only when the page needs them.
  VerifySampling(*set, library, options.directory, options.rays, options.alpha, options.threads,
                 [&](const NodeVerdict& v) {
                   if (!v.sampling_ok) ++disagreeing;
                   if (!options.html.empty()) verdicts.push_back(v);
                   fmt::print("{}\n", SamplingLine(v));
                 });
  if (!options.html.empty()) {
    WriteVerifyHtml(options, verdicts);
    fmt::print("report {}\n", options.html);
  }
  if (disagreeing == 0) {
    fmt::print("ok: the library's samples agree with the tables at all {} nodes\n", kTableCount);
    return 0;
  }
  fmt::print("FAILED: {} of {} nodes disagree with their tables\n", disagreeing, kTableCount);
  return 1;
}

// CLI11 keeps references to the bound fields and fills them while parsing, after this function has
// returned. The options therefore live in a shared_ptr that the returned action holds, so the
// action must be kept until parsing is done.
Command AddVerifyCommand(CLI::App& tool) {
  auto options = std::make_shared<VerifyOptions>();
  VerifyOptions& o = *options;
  CLI::App* verify = tool.add_subcommand(
      "verify", "Check that the library's samples follow the set's tables, node by node");
  verify->add_option("DIR", o.directory, "Table directory")->required();
  verify->add_option("--rays", o.rays, "Rays per node")->capture_default_str();
  verify->add_option("--alpha", o.alpha, "A node fails when its chi-square p-value is below this")
      ->capture_default_str();
  // CLI11 runs the range check on a value the user gives, so the default 0 gets through and stands
  // for one thread per core, while typing 0 is refused.
  verify
      ->add_option(
          "--threads", o.threads,
          fmt::format("Threads calling the library, 1..{} (default: one per core)", kMaxThreads))
      ->check(CLI::Range(1, kMaxThreads));
  AddLibraryOption(*verify, o.library);
  CLI::Option* against = verify->add_option(
      "--against", o.against,
      "Compare with the scatter data the set was made from: an angle table or an in-plane scan "
      "(CSV) or an LBNL BSDF XML file (Klems matrices or tensor trees)");
  CLI::Option* model =
      verify->add_option("--model", o.model.name, "Compare with a model instead: abg")
          ->check(CLI::IsMember({"abg"}));
  // Giving both is a parse error, so a command line cannot leave OpenAgainstSource with two
  // sources to choose from.
  against->excludes(model);
  for (CLI::Option* option : AddSourceOptions(*verify, o.source, /*grid=*/false)) {
    // Reflection is a word about a model as well as about a file; the others are a file's.
    if (option->get_name() != "--reflection") option->needs(against);
  }
  verify->add_option("--A", o.model.abg_a, "abg: A (1/sr)")->capture_default_str()->needs(model);
  verify->add_option("--B", o.model.abg_b, "abg: B")->capture_default_str()->needs(model);
  verify->add_option("--g", o.model.abg_g, "abg: g")->capture_default_str()->needs(model);
  verify
      ->add_option("--tolerance", o.tolerance,
                   "With --against or --model: a node fails when its tables lie further than this "
                   "from the data beyond the best the format holds from them (total variation, "
                   "0.02 = 2%)")
      ->capture_default_str();
  // There is no needs() here because several of them must all hold, while a picture is possible
  // with either source; RunVerify tests for one instead.
  verify->add_option("--png", o.png,
                     "With --against or --model: PNG of every node's BSDF against scatter angle, "
                     "source and library, in-plane and cross-plane");
  verify->add_option("--html", o.html,
                     "Write the report as one HTML page: verdicts, energy account, and per node "
                     "the BSDF slices (with --against or --model) and the density");
  // `model` points to an option owned by the CLI app, which must still exist when the action runs.
  // An option converts to true when it was given on the command line, so use_model can be set only
  // after parsing, and must be set before RunVerify reads it.
  return {verify, [options, model] {
            options->use_model = static_cast<bool>(*model);
            return RunVerify(*options);
          }};
}

}  // namespace tabscatter::tool
