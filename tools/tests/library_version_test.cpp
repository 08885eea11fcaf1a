// Versions: the tool's own (--version) and the library's, which params reads from the library file
// it loads: the what(1) text "@(#)tabscatter <version>" that the library carries in its data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_interface/tabscatter_version.h"
#include "tools/support/host_library.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

TEST(Version, TheToolSaysItsVersion) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"--version", "build"}}) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "tabscatter " TABSCATTER_VERSION "\n");
    EXPECT_EQ(run.err, "");
  }
}

// params names the library it loaded and the version in that file, for the library this build
// made (marked) and for one without a marker (a test library of the same two entry points).
TEST(Version, ParamsPrintsTheLoadedLibrarysVersion) {
  const ToolRun ours = RunTool({"params", "--library", TABSCATTER_LIBRARY});
  EXPECT_EQ(ours.status, 0) << ours.err;
  EXPECT_EQ(
      ours.out.substr(0, ours.out.find('\n') + 1),
      std::string("library  ") + TABSCATTER_LIBRARY + " (tabscatter " TABSCATTER_VERSION ")\n");
  EXPECT_NE(ours.out.find("1  \"Transmission\"\n"), std::string::npos) << ours.out;

  const ToolRun unmarked = RunTool({"params", "--library", TABSCATTER_UNMARKED_LIBRARY});
  EXPECT_EQ(unmarked.status, 0) << unmarked.err;
  EXPECT_EQ(unmarked.out.substr(0, unmarked.out.find('\n') + 1),
            std::string("library  ") + TABSCATTER_UNMARKED_LIBRARY + " (version unknown)\n");
}

// The search reads the file in pieces of 64 KiB: a marker anywhere, across two pieces too, is
// found; the text ends at the first byte that is not printable.
TEST(Version, TheMarkerIsFoundAnywhereInTheFile) {
  const std::string scratch = ScratchDirectory("library_version");
  struct Case {
    const char* name;
    std::size_t at;        // where the marker starts
    std::string text;      // the identification after the marker
    std::string expected;  // what LibraryVersion returns
  };
  const std::string marker = std::string("@(#)") + "tabscatter ";
  const Case cases[] = {
      {"start", 0, "1.2.3", "tabscatter 1.2.3"},
      {"across two pieces", 65536 - 7, "0.2.0", "tabscatter 0.2.0"},
      {"text across two pieces", 65536 - marker.size() - 2, "10.20.30", "tabscatter 10.20.30"},
      {"end of the file", 200000, "4.5.6", "tabscatter 4.5.6"},
      {"no marker", std::string::npos, "", ""},
  };
  for (const Case& c : cases) {
    std::string bytes(200000, '\x01');
    if (c.at != std::string::npos) {
      const std::string what = marker + c.text;
      bytes.resize(std::max(bytes.size(), c.at + what.size()), '\x01');
      bytes.replace(c.at, what.size(), what);
      if (c.at + what.size() < bytes.size()) bytes[c.at + what.size()] = '\0';
    }
    // A lone "@(#)" and another program's marker are not ours.
    bytes.replace(1000, 20, "@(#)otherprogram 9.9");
    const std::string path = scratch + "library.bin";
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(LibraryVersion(path), c.expected) << c.name;
  }
  EXPECT_EQ(LibraryVersion(scratch + "missing.so"), "");
}

}  // namespace
}  // namespace tabscatter::tool::test
