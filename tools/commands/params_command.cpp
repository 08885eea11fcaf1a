// tabscatter params: the library's file and version, and the names it gives parameters 0..8.
#include "tools/commands/params_command.h"

#include <CLI/CLI.hpp>

#include <fmt/format.h>

#include "tools/support/host_library.h"
#include "tools/support/platform.h"

namespace tabscatter::tool {

// The version is looked up from the path as given or defaulted, while the printed path is the one
// the library object reports. An empty version prints as "version unknown" and is no failure.
int RunParams(const ParamsOptions& options) {
  const std::string path = options.library.empty() ? DefaultLibraryPath() : options.library;
  const HostLibrary library(path);
  const std::string version = LibraryVersion(path);
  fmt::print("library  {} ({})\n", Utf8FromPath(library.path()),
             version.empty() ? "version unknown" : version);
  for (int number = 0; number <= 8; ++number) {
    fmt::print("{}  \"{}\"\n", number, library.ParamName(number));
  }
  return 0;
}

Command AddParamsCommand(CLI::App& tool) {
  // The parser fills these options only after this function has returned, so they live on the heap
  // and the callback's copy of the pointer keeps them alive until the command runs.
  auto options = std::make_shared<ParamsOptions>();
  CLI::App* params = tool.add_subcommand(
      "params", "The library's version and the names it gives for parameter numbers 0..8");
  AddLibraryOption(*params, options->library);
  return {params, [options] { return RunParams(*options); }};
}

}  // namespace tabscatter::tool
