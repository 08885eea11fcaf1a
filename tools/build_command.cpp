// tabscatter build: a table set from a model or from the user's densities, checked as the library
// loads it and put in place atomically (set_output.h).
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "density_input.h"
#include "scatter_model.h"
#include "set_output.h"
#include "table_builder.h"
#include "tool_error.h"

namespace tabscatter::tool {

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
      case DensityFault::kIntegralTooLarge:
        throw ToolError(fmt::format("{}: node {}: the integrated density exceeds the largest number a "
                                    "table file holds; scale the density down", source, g));
    }
  }
  return set;
}

}  // namespace

int RunBuild(const BuildOptions& options) {
  // Everything that can fail on the output or the input fails before anything is written.
  const SetTarget target =
      PrepareSetTarget(options.out, options.force,
                       options.use_model ? std::vector<std::string>{} : std::vector<std::string>{options.from});
  const std::string source = options.use_model ? "model " + options.model.name : options.from;
  const DensitySet density = options.use_model ? ModelDensity(options.model) : ReadDensityFile(options.from);
  const auto set = BuildSet(density, source);
  PublishTableSet(target, *set);

  const std::string out_text = target.directory.string();
  const auto [low, high] = std::minmax_element(set->table_scalar, set->table_scalar + kTableCount);
  fmt::print("built {} tables from {} into {}\n", kTableCount, source, out_text);
  fmt::print("integrated density (TableScalar) per node: {:.6g} .. {:.6g}\n", *low, *high);
  return 0;
}

}  // namespace tabscatter::tool
