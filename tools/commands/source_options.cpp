#include "tools/commands/source_options.h"

#include <CLI/CLI.hpp>

#include <string>

namespace tabscatter::tool {

std::vector<CLI::Option*> AddSourceOptions(CLI::App& command, authoring::SourceOptions& options,
                                           bool grid) {
  std::vector<std::string> formats = {"angles", "klems", "inplane"};
  if (grid) formats.insert(formats.begin(), "grid");
  return {
      command
          .add_option("--format", options.format,
                      "Read the file as this format instead of recognising it by its content")
          ->check(CLI::IsMember(formats)),
      command.add_option("--side", options.side, "klems: the transmission block, front or back")
          ->check(CLI::IsMember({"front", "back"}))
          ->capture_default_str(),
      command.add_option("--wavelength", options.wavelength,
                         "klems: the wavelength block by name (default: the visible/photopic one)"),
      command.add_flag("--isotropic", options.isotropic,
                       "angles: the data are rotationally symmetric about the normal; an incidence "
                       "measured at one azimuth serves every azimuth"),
  };
}

}  // namespace tabscatter::tool
