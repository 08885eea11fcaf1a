// tabscatter build: a table set from a model, from the user's densities or from scatter data (an
// angle table, an in-plane scan, a Klems XML file, the ABg model), checked as the library loads
// it and put in place atomically (set_output.h).
//
// Scatter data go through the resampling onto the 35 nodes (resampling.h) and the energy report
// (energy_report.h), printed and, with --report, written as JSON. The report file is written
// under a temporary name beside its place before the set is published and renamed into place
// after it, so a failed build leaves neither the set nor the report changed.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/bsdf_xml.h"
#include "authoring/sources/density_grid.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/tensor_tree_source.h"
#include "authoring/tables/grid_table_fitting.h"
#include "authoring/tables/set_fitting.h"
#include "host_interface/tabscatter_version.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/build_command.h"
#include "tools/commands/scan_tail.h"
#include "tools/commands/set_output.h"
#include "tools/commands/set_record.h"
#include "tools/commands/source_options.h"
#include "tools/support/atomic_file.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

std::unique_ptr<ScatterTableSet> TableSetFromDensity(const authoring::DensitySet& density,
                                                     const std::string& source) {
  auto set = std::make_unique<ScatterTableSet>();
  const std::size_t node_values = static_cast<std::size_t>(GridSize) * GridSize;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const int g = GridIndexOfSlot(slot);
    const authoring::DensityReport report = authoring::BuildTableFromDensity(
        density.data() + slot * node_values, set->row_quantiles[slot], set->table_scalar[slot],
        set->column_quantiles[slot]);
    switch (report.fault) {
      case authoring::DensityFault::kNone:
        break;
      case authoring::DensityFault::kNotFinite:
        throw ToolError(fmt::format("{}: node {} row {} col {}: density {} is not a finite number",
                                    source, g, report.row, report.col, report.value));
      case authoring::DensityFault::kNegative:
        throw ToolError(fmt::format("{}: node {} row {} col {}: density {} is negative", source, g,
                                    report.row, report.col, report.value));
      case authoring::DensityFault::kAllZero:
        throw ToolError(fmt::format("{}: node {}: density is zero everywhere", source, g));
      case authoring::DensityFault::kIntegralTooLarge:
        throw ToolError(
            fmt::format("{}: node {}: the integrated density exceeds the largest number a "
                        "table file holds; scale the density down",
                        source, g));
    }
  }
  return set;
}

std::string WhatIsRead(authoring::SourceFormat format, const authoring::ScatterSource& source) {
  const auto* tree = dynamic_cast<const authoring::TensorTreeSource*>(&source);
  const auto* klems = dynamic_cast<const authoring::KlemsSource*>(&source);
  if (tree == nullptr && klems == nullptr) {
    return fmt::format("{} data{}", authoring::SourceFormatName(format),
                       source.Reflection() ? ", a BRDF about the specular ray" : "");
  }
  const std::string& side = tree != nullptr ? tree->Side() : klems->Side();
  const bool reciprocal = tree != nullptr ? tree->Reciprocal() : klems->Reciprocal();
  const auto block = [&](const std::string& s) {
    return authoring::BsdfXml::DirectionName(s, source.Reflection());
  };
  return fmt::format(
      "BSDF XML data ({}, {}{}, band '{}')",
      tree != nullptr ? fmt::format("TensorTree{}", tree->Tree().Dimensions()) : "Klems matrix",
      block(side),
      reciprocal
          ? fmt::format(" made from {} by reciprocity", block(side == "back" ? "front" : "back"))
          : "",
      tree != nullptr ? tree->Wavelength() : klems->Wavelength());
}

ScatterBuild FitScatterSource(const authoring::ScatterSource& source, const ScanTail& tail,
                              int threads,
                              const std::function<void(const std::string&)>& progress) {
  authoring::SetFittingOptions fit;
  fit.threads = threads;
  fit.progress = progress;
  // The 35 fitted tables take 3.6 MB: they live on the heap, and the one temporary the fit
  // returns is the only copy on the stack (see the stack reserve in tools/CMakeLists.txt).
  const auto tables = std::make_unique<authoring::FittedSet>(authoring::FitTableSet(source, fit));
  if (progress) {
    progress(fmt::format("integrating the {} at each node",
                         authoring::ScatterWordsFor(source.Reflection()).fraction));
  }
  ScatterBuild built;
  built.report = std::make_unique<authoring::EnergyReport>(
      authoring::MakeEnergyReport(source, *tables, threads));
  AddReachToReport(tail, *built.report);
  built.set = authoring::TableSetOf(*tables);
  return built;
}

namespace {

namespace fs = std::filesystem;

// The scatter source --from or --model names, or null for densities (a grid file, lobe, cone).
// `unrecognised` is set when the file's content matched no format: it is then read as a density
// grid, as before scatter data were accepted, and that reader's error names what is wrong.
std::unique_ptr<authoring::ScatterSource> OpenSource(const BuildOptions& options,
                                                     bool& unrecognised, std::string& read_as) {
  unrecognised = false;
  if (options.use_model) {
    auto model = ModelSource(options.model);
    if (model && options.source.reflection) {
      model->SetReflection(true);
      fmt::print(
          "{} is defined about the specular ray: the same tables serve a reflecting surface, "
          "scattering about the mirror-reflected ray the host passes\n",
          model->Name());
    }
    return model;
  }
  authoring::OpenedFile opened = authoring::OpenScatterFile(options.from, options.source);
  unrecognised = !opened.recognised;
  if (opened.source) {
    read_as = WhatIsRead(opened.format, *opened.source);
    fmt::print("reading {} as {}\n", options.from, read_as);
  }
  return std::move(opened.source);
}

// The report's JSON file, written whole under a temporary name beside `path` (atomic_file.h);
// Commit renames it into place, and a report never committed is removed.
class PendingReport {
 public:
  PendingReport(const fs::path& path, const std::string& text) : path_(Utf8FromPath(path)) {
    try {
      file_ = std::make_unique<AtomicFile>(path_);
      file_->Write(text);
      file_->Close();
    } catch (const AtomicFile::Error&) {
      file_.reset();
      throw ToolError(path_ + ": cannot write the report");
    }
  }
  void Commit() {
    try {
      file_->Commit();
    } catch (const AtomicFile::Error& e) {
      throw ToolError(
          path_ + ": the tables are built, but the report cannot be put in place: " + e.reason());
    }
  }

 private:
  std::string path_;
  std::unique_ptr<AtomicFile> file_;
};

// Checks --report before any work: a file name, not a directory, not the input itself, not inside
// the set's directory (which holds the set alone). Its directory need not exist: it is made, with
// its parents, when the report is written (NewDirectories), but whatever part of the way exists
// must be directories.
fs::path CheckReportPath(const BuildOptions& options, const SetTarget& target) {
  const fs::path path = PathFromUtf8(options.report).lexically_normal();
  if (path.filename().empty()) throw ToolError(options.report + ": --report needs a file name");
  std::error_code ec;
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    const fs::file_status status = fs::status(p, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status))
        throw ToolError(options.report + ": " + Utf8FromPath(p) + " is not a directory");
      break;
    }
    if (p == p.parent_path()) break;
  }
  if (LiesWithin(path, target.directory)) {
    throw ToolError(options.report + ": lies inside --out " + Utf8FromPath(target.directory) +
                    ", which holds the table set alone; write the report beside it");
  }
  if (fs::exists(path, ec)) {
    if (!fs::is_regular_file(path, ec))
      throw ToolError(options.report + ": exists and is not a regular file");
    if (!options.from.empty() && fs::equivalent(path, options.from, ec)) {
      throw ToolError(options.report + ": --report would overwrite the input file");
    }
    if (!options.force) throw ToolError(options.report + ": exists already; --force replaces it");
  }
  return path;
}

// What a build made of one band, for --wavelength all's summary.
struct BuiltBand {
  double normal_hemispherical = 0.0;  // node 101's transmittance
  double transmission = 0.0;          // the Transmission to give the host
};

int BuildOne(const BuildOptions& options, BuiltBand* built) {
  // Everything that can fail on the output or the input fails before anything is written.
  const SetTarget target = PrepareSetTarget(
      options.out, options.force,
      options.use_model ? std::vector<std::string>{} : std::vector<std::string>{options.from});
  const fs::path report_path =
      options.report.empty() ? fs::path() : CheckReportPath(options, target);
  bool unrecognised = false;
  ScanTail tail;
  std::string read_as;
  auto scatter = OpenSource(options, unrecognised, read_as);
  if (scatter) scatter = ReviewScanReach(std::move(scatter), options.extend_tail, tail);
  const bool file_options = options.source.isotropic || options.source.side != "front" ||
                            !options.source.wavelength.empty() || options.source.reciprocal;
  if (!scatter && (!options.report.empty() || file_options)) {
    throw ToolError(
        "--report, --side, --wavelength, --reciprocal and --isotropic apply to scatter data "
        "(angles, klems, inplane) and --model abg, not to densities");
  }
  if (options.use_model && file_options) {
    throw ToolError(
        "--side, --wavelength, --reciprocal and --isotropic apply to scatter data files, not to a "
        "model");
  }
  const std::string source = scatter             ? scatter->Name()
                             : options.use_model ? "model " + options.model.name
                                                 : options.from;

  std::unique_ptr<ScatterTableSet> set;
  std::unique_ptr<authoring::EnergyReport> report;
  if (scatter) {
    ScatterBuild built = FitScatterSource(*scatter, tail, 0, [](const std::string& line) {
      fmt::print("{}\n", line);
      std::fflush(stdout);
    });
    report = std::move(built.report);
    set = std::move(built.set);
  } else {
    authoring::DensitySet density;
    try {
      density = options.use_model ? ModelDensity(options.model)
                                  : authoring::ReadDensityFile(options.from);
    } catch (const std::runtime_error& e) {
      if (!unrecognised) throw;
      throw ToolError(std::string(e.what()) +
                      " (nor is it an angle table, an in-plane scan or a Klems XML file)");
    }
    set = TableSetFromDensity(density, source);
  }
  // The report's directory is made only now, when nothing but writing is left; if the set cannot
  // be put in place after all, the pending report and then the directories made for it go again.
  // An interrupt waits until all that is done or undone (platform.h).
  const bool write_report = report && !report_path.empty();
  {
    const InterruptsHeldOff hold_interrupts;
    std::unique_ptr<NewDirectories> report_directories;
    std::unique_ptr<PendingReport> pending;
    if (write_report) {
      report_directories = std::make_unique<NewDirectories>(report_path.parent_path());
      pending = std::make_unique<PendingReport>(report_path, authoring::EnergyReportJson(*report));
    }
    SetRecord record{.made_by = "tabscatter " TABSCATTER_VERSION,
                     .source = source,
                     .read_as = read_as,
                     .reflection = scatter ? scatter->Reflection() : options.source.reflection,
                     .transmission = std::nullopt};
    if (report) record.transmission = report->transmission;
    PublishTableSet(target, *set, SetRecordJson(record));
    if (pending) pending->Commit();
    if (report_directories) report_directories->Keep();
  }

  const std::string out_text = Utf8FromPath(target.directory);
  const auto [low, high] = std::minmax_element(set->table_scalar, set->table_scalar + kTableCount);
  if (report) fmt::print("{}", authoring::FormatEnergyReport(*report));
  fmt::print("built {} tables from {} into {}\n", kTableCount, source, out_text);
  fmt::print("integrated density (TableScalar) per node: {:.6g} .. {:.6g}\n", *low, *high);
  if (write_report) fmt::print("report written to {}\n", Utf8FromPath(report_path));
  if (built != nullptr && report) {
    built->normal_hemispherical = report->nodes[0].hemispherical;
    built->transmission = report->transmission;
  }
  return 0;
}

}  // namespace

int RunBuild(const BuildOptions& options) {
  if (options.use_model || options.source.wavelength != "all") return BuildOne(options, nullptr);
  // Every band of a BSDF XML file: one set each, OUT/<band>/, with its own report.
  const std::vector<std::string> bands = BandsToRead(options.from, options.source);
  struct Row {
    std::string band, out;
    BuiltBand built;
  };
  std::vector<Row> rows;
  for (const std::string& band : bands) {
    BuildOptions one = options;
    one.source.wavelength = band;
    one.out = Utf8FromPath(PathFromUtf8(options.out) / PathFromUtf8(FolderOfBand(band)));
    if (!options.report.empty()) {
      const fs::path report = PathFromUtf8(options.report);
      one.report =
          Utf8FromPath(report.parent_path() /
                       PathFromUtf8(Utf8FromPath(report.stem()) + "-" + FolderOfBand(band) +
                                    Utf8FromPath(report.extension())));
    }
    fmt::print("== band '{}' into {}\n", band, one.out);
    Row row{band, one.out, {}};
    BuildOne(one, &row.built);
    rows.push_back(row);
  }
  fmt::print("{} band{} of {}:\n", rows.size(), rows.size() == 1 ? "" : "s", options.from);
  for (const Row& row : rows) {
    fmt::print(
        "  {:<12} hemispherical at normal incidence {:.4f}, Transmission to give the host "
        "{:.4f}: {}\n",
        row.band, row.built.normal_hemispherical, row.built.transmission, row.out);
  }
  return 0;
}

Command AddBuildCommand(CLI::App& tool) {
  auto options = std::make_shared<BuildOptions>();
  BuildOptions& o = *options;
  CLI::App* build = tool.add_subcommand(
      "build",
      "Write the 35 table files of a set, from a model, your densities or your measured scatter "
      "data");
  CLI::Option* model = build->add_option(
      "--model", o.model.name,
      "Analytic model: lobe (anisotropic Gaussian lobe about the incoming ray), cone (uniform cone "
      "about the incoming ray), abg (the ABg BSDF, resampled like measured data), abg2, "
      "abg-lambert "
      "or abc (the other BSDFs fit fits)");
  CLI::Option* from = build->add_option(
      "--from", o.from,
      "Input file, format by content: a density grid (.npy of shape (35,128,128) or "
      "(5,7,128,128), or CSV grid_index,row,col,density), an angle table (CSV "
      "theta_i,phi_i,theta_s,phi_s,bsdf or ...,dsf), an in-plane scan (CSV theta_i,theta_s,bsdf or "
      "...,dsf) or an LBNL BSDF XML file (Klems matrices or tensor trees)");
  model->excludes(from);
  AddSourceOptions(*build, o.source, /*grid=*/true);
  build->add_option("--report", o.report,
                    "Write the energy report (per node: hemispherical, in_grid, outside, source, "
                    "warnings) to this JSON file");
  build->add_option("--out", o.out, "Directory of the new set (QLM/HOV4417WT<g>.bin under it)")
      ->required();
  build->add_flag("--force", o.force, "Replace a set that is already there");
  build->add_flag("--extend-tail", o.extend_tail,
                  "In-plane scans and angle tables: continue each incidence's data beyond its last "
                  "measured point with the tail of the fit fit auto chooses, matched at the "
                  "junction");
  build->add_option("--sigma-a", o.model.sigma_a, "lobe: width along offset a at normal incidence")
      ->capture_default_str();
  build->add_option("--sigma-b", o.model.sigma_b, "lobe: width along offset b at normal incidence")
      ->capture_default_str();
  build->add_option("--twist", o.model.twist, "lobe: turn of the lobe's axes per degree of azimuth")
      ->capture_default_str();
  build->add_option("--cutoff", o.model.cutoff, "lobe: density 0 beyond this many widths")
      ->capture_default_str();
  build->add_option("--radius", o.model.radius, "cone: offset radius at normal incidence")
      ->capture_default_str();
  build
      ->add_option("--growth", o.model.growth,
                   "lobe, cone: relative growth of the widths or radius per degree of polar angle")
      ->capture_default_str();
  build->add_option("--peak", o.model.peak, "lobe, cone: density at the centre or inside the cone")
      ->capture_default_str();
  build->add_option("--A", o.model.abg_a, "abg, abg-lambert, abc: A (1/sr)")->capture_default_str();
  build->add_option("--B", o.model.abg_b, "abg, abg-lambert, abc: B")->capture_default_str();
  build->add_option("--g", o.model.abg_g, "abg, abg-lambert: g")->capture_default_str();
  AddFittedModelOptions(*build, o.model);
  return {build, [options, model, from] {
            if (!*model && !*from) throw ToolError("build: --model NAME or --from FILE is needed");
            options->use_model = static_cast<bool>(*model);
            return RunBuild(*options);
          }};
}

}  // namespace tabscatter::tool
