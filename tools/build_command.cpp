// tabscatter build: a table set from a model or from the user's densities, written atomically.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "commands.h"
#include "density_input.h"
#include "platform.h"
#include "scatter_model.h"
#include "table_builder.h"
#include "table_writer.h"
#include "tool_error.h"

namespace tabscatter::tool {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<ScatterTableSet> BuildSet(const DensitySet& density, const std::string& source) {
  auto set = std::make_unique<ScatterTableSet>();
  const std::size_t node_values = static_cast<std::size_t>(GridSize) * GridSize;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const int g = GridIndexOfSlot(slot);
    const DensityReport report =
        BuildTableFromDensity(density.data() + slot * node_values, set->row_quantiles[slot],
                              set->table_scalar[slot], set->column_quantiles[slot]);
    switch (report.fault) {
      case DensityFault::kNone: break;
      case DensityFault::kNotFinite:
        throw ToolError(fmt::format("{}: node {} row {} col {}: density {} is not a finite number",
                                    source, g, report.row, report.col, report.value));
      case DensityFault::kNegative:
        throw ToolError(fmt::format("{}: node {} row {} col {}: density {} is negative", source, g,
                                    report.row, report.col, report.value));
      case DensityFault::kAllZero:
        throw ToolError(fmt::format("{}: node {}: density is zero everywhere", source, g));
    }
  }
  return set;
}

// A fresh directory beside `target`, so that renaming it into place never crosses file systems.
fs::path MakeSiblingDirectory(const fs::path& target, const std::string& tag) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = target.parent_path() /
        fmt::format(".{}.{}-{:08x}", Utf8FromPath(target.filename()), tag, entropy());
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec) throw ToolError(Utf8FromPath(candidate) + ": cannot create directory: " + ec.message());
  }
  throw ToolError(Utf8FromPath(target) + ": cannot find a free temporary name beside it");
}

bool IsEmptyDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && fs::is_empty(p, ec);
}

}  // namespace

int RunBuild(const BuildOptions& options) {
  fs::path out = PathFromUtf8(options.out).lexically_normal();
  if (out.filename().empty()) out = out.parent_path();  // "dir/" names dir
  if (out.empty()) throw ToolError("--out: an output directory is needed");
  const std::string out_text = Utf8FromPath(out);
  if (out_text.size() > kMaxDirectoryLength) {
    throw ToolError(fmt::format("{}: the library takes table directories of at most {} characters",
                                out_text, kMaxDirectoryLength));
  }
  std::error_code ec;
  const bool exists = fs::exists(out, ec);
  if (exists && !fs::is_directory(out, ec)) throw ToolError(out_text + ": exists and is not a directory");
  if (exists && !IsEmptyDirectory(out) && !options.force) {
    throw ToolError(out_text + ": a table set is there already; --force replaces it");
  }

  // Everything that can fail on the input fails before anything is written.
  const std::string source = options.use_model ? "model " + options.model.name : options.from;
  const DensitySet density = options.use_model ? ModelDensity(options.model) : ReadDensityFile(options.from);
  const auto set = BuildSet(density, source);

  // Write into a temporary directory beside the target and rename it into place: a reader of the
  // target sees the old set or the new one whole, and a failed build leaves the target untouched.
  if (!out.parent_path().empty()) {
    fs::create_directories(out.parent_path(), ec);
    if (ec) throw ToolError(Utf8FromPath(out.parent_path()) + ": cannot create directory: " + ec.message());
  }
  // From here to the rename an interrupt waits, so that it never leaves a staging directory behind.
  const InterruptsHeldOff hold_interrupts;
  const fs::path staging = MakeSiblingDirectory(out, "building");
  std::string error;
  if (!WriteTableSet(Utf8FromPath(staging), *set, error)) {
    fs::remove_all(staging, ec);
    throw ToolError(error);
  }
  fs::path old;
  if (exists && !IsEmptyDirectory(out)) {
    old = MakeSiblingDirectory(out, "replaced");
    fs::remove(old, ec);
    fs::rename(out, old, ec);
    if (ec) {
      fs::remove_all(staging, ec);
      throw ToolError(out_text + ": cannot move the old set aside: " + ec.message());
    }
  }
  fs::rename(staging, out, ec);
  if (ec) {
    const std::string why = ec.message();
    if (!old.empty()) fs::rename(old, out, ec);
    fs::remove_all(staging, ec);
    throw ToolError(out_text + ": cannot move the new set into place: " + why);
  }
  if (!old.empty()) fs::remove_all(old, ec);

  const auto [low, high] = std::minmax_element(set->table_scalar, set->table_scalar + kTableCount);
  fmt::print("built {} tables from {} into {}\n", kTableCount, source, out_text);
  fmt::print("integrated density (TableScalar) per node: {:.6g} .. {:.6g}\n", *low, *high);
  return 0;
}

}  // namespace tabscatter::tool
