// The one way build, fit and verify open a scatter-data file: whatever the command and the format
// (recognised or named), a file that holds nothing, or that is no regular file, is refused in one
// line that names it, before anything is written and without waiting on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

TEST(ScatterInput, EveryCommandAndFormatRefusesWhatHoldsNoData) {
  const fs::path scratch = ScratchDirectory("scatter_input");
  const std::string set = (scratch / "set").string();
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--out", set}).status, 0);

  struct Input {
    const char* name;
    std::string path;
    const char* said;
  };
  const std::string empty = (scratch / "empty.csv").string();
  std::ofstream(empty, std::ios::binary).close();
  const std::string bom = (scratch / "bom.xml").string();
  std::ofstream(bom, std::ios::binary) << "\xEF\xBB\xBF\r\n\n  \t\r\n";
  const std::string fifo = (scratch / "fifo.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = (scratch / "directory.xml").string();
  fs::create_directory(directory);
  const std::vector<Input> inputs = {
      {"empty", empty, "the file is empty"},
      {"byte order mark and blank lines", bom, "the file is empty"},
      {"FIFO", fifo, "is a FIFO; only a regular file is read"},
      {"directory", directory, "is a directory; only a regular file is read"},
      {"device", "/dev/zero", "is a character device; only a regular file is read"},
  };

  struct Command {
    const char* name;
    std::vector<const char*> formats;  // "" recognises the format by content
  };
  const std::vector<Command> commands = {
      {"build", {"", "grid", "angles", "klems", "inplane"}},
      {"fit", {"", "angles", "klems", "inplane"}},
      {"verify", {"", "angles", "klems", "inplane"}},
  };
  int run = 0;
  for (const Command& command : commands) {
    for (const char* format : command.formats) {
      for (const Input& input : inputs) {
        const std::string what =
            std::string(command.name) + " --format '" + format + "' " + input.name;
        // What each command would write if it got as far.
        const fs::path out = scratch / ("out" + std::to_string(run));
        const fs::path json = scratch / ("fit" + std::to_string(run) + ".json");
        const fs::path png = scratch / ("picture" + std::to_string(run) + ".png");
        ++run;
        std::vector<std::string> args;
        if (command.name == std::string("build")) {
          args = {"build", "--from", input.path, "--out", out.string()};
        } else if (command.name == std::string("fit")) {
          args = {"fit", "abg", input.path, "--json", json.string(), "--png", png.string()};
        } else {
          args = {"verify", set, "--against", input.path, "--png", png.string(), "--rays", "100"};
        }
        if (*format != '\0') {
          args.push_back("--format");
          args.push_back(format);
        }
        // A reader that opened the FIFO would wait for a writer: the run is cut at 20 s.
        const ToolRun result = RunTool(args, "timeout 20 ");
        EXPECT_NE(result.status, 124) << what << ": hung";
        EXPECT_NE(result.status, 0) << what;
        EXPECT_EQ(result.err, "tabscatter: error: " + input.path + ": " + input.said + "\n")
            << what;
        EXPECT_FALSE(fs::exists(out)) << what;
        EXPECT_FALSE(fs::exists(json)) << what;
        EXPECT_FALSE(fs::exists(png)) << what;
      }
    }
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
