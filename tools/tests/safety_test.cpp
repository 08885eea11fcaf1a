// What the tool must never do with a user's files and data: remove anything but a table set,
// hang or crash on a file that is not what it seems, call a set built when the library would not
// load it, or report a trace of nothing as a success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <vector>

#include "scatter_model.h"
#include "tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::string Table305(const fs::path& dir) { return Slurp(dir / "QLM" / "HOV4417WT305.bin"); }

TEST(BuildForce, RefusesADirectoryHoldingAnythingButATableSet) {
  const fs::path scratch = ScratchDirectory("force_foreign");
  const std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 1.0);

  // The user's project folder: their notes and the source file itself. A mistaken --out naming it
  // must leave both, with or without --force, and must not suggest --force.
  const fs::path project = scratch / "project";
  fs::create_directories(project / ".git");
  Write(project / "notes.txt", "my notes\n");
  WriteNpy((project / "measured.npy").string(), density, "(35, 128, 128)");
  const std::string source = Slurp(project / "measured.npy");
  for (const bool force : {false, true}) {
    std::vector<std::string> args{"build", "--from", (project / "measured.npy").string(), "--out", project.string()};
    if (force) args.push_back("--force");
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << force;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("holds more than a table set (.git, measured.npy, notes.txt)"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("--force replaces"), std::string::npos) << run.err;
    EXPECT_EQ(Names(project), (std::set<std::string>{".git", "measured.npy", "notes.txt"}));
    EXPECT_EQ(Slurp(project / "notes.txt"), "my notes\n");
    EXPECT_EQ(Slurp(project / "measured.npy"), source);
  }

  // A set with something of the user's inside QLM is not only a set either.
  const fs::path set = scratch / "set";
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--out", set.string()}).status, 0);
  Write(set / "QLM" / "readme.txt", "calibration of 2026-03\n");
  const ToolRun inside = RunTool({"build", "--model", "lobe", "--out", set.string(), "--force"});
  EXPECT_NE(inside.status, 0);
  EXPECT_NE(inside.err.find("QLM/readme.txt"), std::string::npos) << inside.err;
  EXPECT_TRUE(fs::exists(set / "QLM" / "readme.txt"));
  EXPECT_EQ(Names(set / "QLM").size(), 36u);
}

TEST(BuildForce, ReplacesASetInPlaceAndNeverTheCurrentDirectory) {
  const fs::path scratch = ScratchDirectory("force_set");
  const fs::path here = scratch / "here";
  fs::create_directories(here);
  const std::string in_here = "cd '" + here.string() + "' && ";

  // "--out ." in an empty current directory builds there; again with --force replaces the set.
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--out", "."}, in_here).status, 0);
  const std::string cone = Table305(here);
  ASSERT_EQ(cone.size(), kTableFileBytes);
  const ToolRun again = RunTool({"build", "--model", "lobe", "--out", "."}, in_here);
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("a table set is there already"), std::string::npos) << again.err;
  EXPECT_EQ(Table305(here), cone);
  const ToolRun forced = RunTool({"build", "--model", "lobe", "--out", ".", "--force"}, in_here);
  ASSERT_EQ(forced.status, 0) << forced.err;
  const std::string lobe = Table305(here);
  EXPECT_NE(lobe, cone);
  EXPECT_EQ(lobe.size(), kTableFileBytes);
  // Nothing is left behind: no staging directory, no old set, beside the set or inside it.
  EXPECT_EQ(Names(here), std::set<std::string>{"QLM"});
  EXPECT_EQ(Names(scratch), std::set<std::string>{"here"});
  EXPECT_EQ(Names(here / "QLM").size(), 35u);
  EXPECT_EQ(RunTool({"check", here.string()}).status, 0);

  // From inside QLM, replacing the set would remove the current directory: refused, kept whole.
  const ToolRun from_qlm = RunTool({"build", "--model", "cone", "--out", "..", "--force"},
                                   "cd '" + (here / "QLM").string() + "' && ");
  EXPECT_NE(from_qlm.status, 0);
  EXPECT_NE(from_qlm.err.find("is the current directory or holds it"), std::string::npos) << from_qlm.err;
  EXPECT_EQ(Table305(here), lobe);

  // A failed build over a set leaves the old set exactly as it was.
  const ToolRun failed = RunTool({"build", "--model", "lobe", "--sigma-a", "-1", "--out", here.string(), "--force"});
  EXPECT_NE(failed.status, 0);
  EXPECT_EQ(Table305(here), lobe);
  EXPECT_EQ(Names(here), std::set<std::string>{"QLM"});

  // A missing parent is created; a file where the directory should be is named with its reason.
  EXPECT_EQ(RunTool({"build", "--model", "cone", "--out", (scratch / "a" / "b" / "set").string()}).status, 0);
  EXPECT_EQ(Table305(scratch / "a" / "b" / "set"), cone);
  Write(scratch / "file", "x");
  const ToolRun blocked = RunTool({"build", "--model", "cone", "--out", (scratch / "file" / "set").string()});
  EXPECT_NE(blocked.status, 0);
  EXPECT_NE(blocked.err.find("Not a directory"), std::string::npos) << blocked.err;
}

// A density at either end of the range of doubles has a perfectly good shape: the set is built,
// and what build calls built the library loads.
TEST(BuildExtremes, HugeAndDenormalDensitiesGiveSetsTheLibraryLoads) {
  const fs::path scratch = ScratchDirectory("extremes");
  const ToolRun huge = RunTool({"build", "--model", "lobe", "--peak", "1e308", "--out", (scratch / "huge").string()});
  ASSERT_EQ(huge.status, 0) << huge.err;
  EXPECT_EQ(huge.out.find("inf"), std::string::npos) << huge.out;
  EXPECT_EQ(RunTool({"check", (scratch / "huge").string()}).status, 0);

  std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 1.0);
  std::fill(density.begin(), density.begin() + GridSize * GridSize, 0.0);  // node 101
  density[60 * GridSize + 0] = density[60 * GridSize + 1] = std::numeric_limits<double>::denorm_min();
  WriteNpy((scratch / "denormal.npy").string(), density, "(35, 128, 128)");
  const ToolRun tiny = RunTool({"build", "--from", (scratch / "denormal.npy").string(), "--out",
                                (scratch / "tiny").string()});
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  EXPECT_EQ(RunTool({"check", (scratch / "tiny").string()}).status, 0);
}

}  // namespace
}  // namespace tabscatter::tool::test
