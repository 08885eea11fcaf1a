// One subcommand of the tool: its parser, which holds its options, and what it runs once they are
// parsed. Each command's file adds its own (AddBuildCommand, AddCheckCommand, ...); main parses
// the command line and runs the one given.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace tabscatter::tool {

struct Command {
  CLI::App* parser = nullptr;
  // Runs the command with the options as parsed: the process's exit status. A failure is an
  // exception whose what() is the one line main prints.
  std::function<int()> run;
};

// --library PATH, for the commands that load the scatter library (trace, verify, params).
void AddLibraryOption(CLI::App& command, std::string& library);

}  // namespace tabscatter::tool
