// tabscatter: make, check, picture, trace and verify table sets for the scatter library, and fit
// scatter models to measured data. Each command's options and its work live beside it in
// tools/commands/; here the command line is parsed, the command given is run, and a failure is
// printed as one line.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host_interface/tabscatter_version.h"
#include "tools/commands/build_command.h"
#include "tools/commands/check_command.h"
#include "tools/commands/command.h"
#include "tools/commands/fit_command.h"
#include "tools/commands/params_command.h"
#include "tools/commands/show_command.h"
#include "tools/commands/trace_command.h"
#include "tools/commands/verify_command.h"
#include "tools/report/command_line.h"
#include "tools/support/platform.h"

using namespace tabscatter::tool;

int main(int argc, char** argv) {
  // On Windows the arguments arrive in UTF-8 through the manifest's code page (platform.h).
  if (const std::string problem = PrepareProcess(argc, argv); !problem.empty()) {
    fmt::print(stderr, "tabscatter: error: {}\n", problem);
    return 2;
  }
  RememberCommandLine(argc, argv);

  CLI::App app{
      "tabscatter: make, check, picture, trace and verify table sets for the tabulated scatter "
      "library"};
  app.name("tabscatter");
  app.set_version_flag("--version", "tabscatter " TABSCATTER_VERSION,
                       "Print the tool's version and exit");
  app.require_subcommand(1);
  const std::vector<Command> commands = {
      AddBuildCommand(app),  AddCheckCommand(app), AddShowCommand(app),   AddTraceCommand(app),
      AddVerifyCommand(app), AddFitCommand(app),   AddParamsCommand(app),
  };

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

  // Every failure of a command, the tool's own and the data's alike, is one line naming what is
  // wrong; no command wraps another's error.
  try {
    for (const Command& command : commands) {
      if (*command.parser) return command.run();
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "tabscatter: error: {}\n", e.what());
    return 1;
  }
  return 1;
}
