/*
 * Registers --library so that CLI11 writes its value into the caller's string, which must
 * therefore outlive parsing.
 */
#include "tools/commands/command.h"

#include <CLI/CLI.hpp>

namespace tabscatter::tool {

void AddLibraryOption(CLI::App& command, std::string& library) {
  command.add_option("--library", library,
                     "Path of the scatter library to load (default: the one beside this tool, "
                     "else the one this build made)");
}

}  // namespace tabscatter::tool
