// What the tool must never do with a user's files and data: remove anything but a table set,
// hang or crash on a file that is not what it seems, call a set built when the library would not
// load it, or report a trace of nothing as a success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/table_fixtures.h"
#include "tools/commands/trace_runner.h"
#include "tools/support/host_library.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

std::string Table305(const fs::path& dir) {
  return Slurp(tabscatter::testing::TableFileOf(dir.string(), 305));
}

TEST(BuildForce, RefusesADirectoryHoldingAnythingButATableSet) {
  const fs::path scratch = ScratchDirectory("force_foreign");
  const std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize,
                                    1.0);

  // The user's project folder: their notes and the source file itself. A mistaken --out naming it
  // must leave both, with or without --force, and must not suggest --force.
  const fs::path project = scratch / "project";
  fs::create_directories(project / ".git");
  Write(project / "notes.txt", "my notes\n");
  WriteNpy((project / "measured.npy").string(), density, "(35, 128, 128)");
  const std::string source = Slurp(project / "measured.npy");
  for (const bool force : {false, true}) {
    std::vector<std::string> args{"build", "--from", (project / "measured.npy").string(), "--out",
                                  project.string()};
    if (force) args.push_back("--force");
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << force;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("holds more than a table set (.git, measured.npy, notes.txt)"),
              std::string::npos)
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
  EXPECT_EQ(Names(set / "QLM").size(), 37u);  // the tables, the set's record and the readme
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
  EXPECT_EQ(Names(here / "QLM").size(), 36u);  // the tables and the set's record
  EXPECT_EQ(RunTool({"check", here.string()}).status, 0);

  // From inside QLM, replacing the set would remove the current directory: refused, kept whole.
  const ToolRun from_qlm = RunTool({"build", "--model", "cone", "--out", "..", "--force"},
                                   "cd '" + (here / "QLM").string() + "' && ");
  EXPECT_NE(from_qlm.status, 0);
  EXPECT_NE(from_qlm.err.find("is the current directory or holds it"), std::string::npos)
      << from_qlm.err;
  EXPECT_EQ(Table305(here), lobe);

  // A failed build over a set leaves the old set exactly as it was.
  const ToolRun failed =
      RunTool({"build", "--model", "lobe", "--sigma-a", "-1", "--out", here.string(), "--force"});
  EXPECT_NE(failed.status, 0);
  EXPECT_EQ(Table305(here), lobe);
  EXPECT_EQ(Names(here), std::set<std::string>{"QLM"});

  // A missing parent is created; a file where the directory should be is named with its reason.
  EXPECT_EQ(
      RunTool({"build", "--model", "cone", "--out", (scratch / "a" / "b" / "set").string()}).status,
      0);
  EXPECT_EQ(Table305(scratch / "a" / "b" / "set"), cone);
  Write(scratch / "file", "x");
  const ToolRun blocked =
      RunTool({"build", "--model", "cone", "--out", (scratch / "file" / "set").string()});
  EXPECT_NE(blocked.status, 0);
  EXPECT_NE(blocked.err.find("Not a directory"), std::string::npos) << blocked.err;
}

TEST(BuildForce, AReaderNeverFindsTheSetMissingWhileItIsReplaced) {
  const fs::path scratch = ScratchDirectory("force_atomic");
  const std::string set = (scratch / "set").string();
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--out", set}).status, 0);
  std::atomic<bool> building{true};
  std::atomic<int> reads{0}, failures{0};
  std::thread reader([&] {
    auto tables = std::make_unique<ScatterTableSet>();
    while (building.load()) {
      failures += ReadTableSet(set.c_str(), *tables).fault != TableFault::kNone;
      ++reads;
    }
  });
  for (const char* model : {"lobe", "cone", "lobe"}) {
    EXPECT_EQ(RunTool({"build", "--model", model, "--out", set, "--force"}).status, 0) << model;
  }
  building.store(false);
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(failures.load(), 0) << "of " << reads.load() << " reads";
}

// A density at either end of the range of doubles has a perfectly good shape: the set is built,
// and what build calls built the library loads.
TEST(BuildExtremes, HugeAndDenormalDensitiesGiveSetsTheLibraryLoads) {
  const fs::path scratch = ScratchDirectory("extremes");
  const ToolRun huge = RunTool(
      {"build", "--model", "lobe", "--peak", "1e308", "--out", (scratch / "huge").string()});
  ASSERT_EQ(huge.status, 0) << huge.err;
  EXPECT_EQ(huge.out.find("inf"), std::string::npos) << huge.out;
  EXPECT_EQ(RunTool({"check", (scratch / "huge").string()}).status, 0);

  std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 1.0);
  std::fill(density.begin(), density.begin() + GridSize * GridSize, 0.0);  // node 101
  density[60 * GridSize + 0] = density[60 * GridSize + 1] =
      std::numeric_limits<double>::denorm_min();
  WriteNpy((scratch / "denormal.npy").string(), density, "(35, 128, 128)");
  const ToolRun tiny = RunTool({"build", "--from", (scratch / "denormal.npy").string(), "--out",
                                (scratch / "tiny").string()});
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  EXPECT_EQ(RunTool({"check", (scratch / "tiny").string()}).status, 0);
}

// Sanitizer runtimes reserve terabytes of address space; a limit on it stops them, not the tool.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(NotRegularFiles, AreRefusedByEveryCommandAndByTheLibrary) {
  const fs::path scratch = ScratchDirectory("fifo_tables");
  const fs::path set = scratch / "set";
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--out", set.string()}).status, 0);
  const fs::path table = tabscatter::testing::TableFileOf(set.string(), 305);
  fs::remove(table);
  ASSERT_EQ(::mkfifo(table.c_str(), 0600), 0);
  // Every reader, the library's included (show reads with it, trace and verify load it), stops at
  // once with the file named; none waits for a writer.
  const std::vector<std::vector<std::string>> commands = {
      {"check", set.string()},
      {"show", set.string(), "--png", (scratch / "x.png").string()},
      {"trace", "--tables", set.string(), "--theta", "1", "--phi", "0", "--rays", "100"},
      {"verify", set.string(), "--rays", "100"},
  };
  for (const auto& args : commands) {
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << args[0];
    EXPECT_NE(run.status, 124) << args[0] << ": hung";
    EXPECT_NE((run.out + run.err).find(table.string()), std::string::npos) << args[0] << "\n"
                                                                           << run.out << run.err;
  }
  EXPECT_NE(RunTool({"check", set.string()}).out.find("not a regular file"), std::string::npos);
}

TEST(Trace, RefusesToReportSuccessOnNothing) {
  const fs::path scratch = ScratchDirectory("trace_nothing");
  const std::string set = (scratch / "set").string();
  ASSERT_EQ(RunTool({"build", "--model", "lobe", "--out", set}).status, 0);
  const std::string bad = (scratch / "bad").string();
  ASSERT_EQ(RunTool({"build", "--model", "lobe", "--out", bad}).status, 0);
  fs::resize_file(tabscatter::testing::TableFileOf(bad, 203), 1000);

  struct Case {
    std::vector<std::string> args;  // after trace --rays 1000
    std::string expected;
  };
  const Case cases[] = {
      {{"--tables", (scratch / "nowhere").string(), "--theta", "1", "--phi", "0"},
       "HOV4417WT101.bin: cannot be opened"},
      {{"--tables", bad, "--theta", "1", "--phi", "0"},
       "HOV4417WT203.bin: is shorter than 104240 bytes"},
      {{"--tables", set, "--theta", "nan", "--phi", "0"},
       "the angles of incidence must be finite numbers"},
      {{"--tables", set, "--theta", "1", "--phi", "inf"},
       "the angles of incidence must be finite numbers"},
      {{"--tables", set, "--theta", "1", "--phi", "0", "--normal", "0,0,0"},
       "--normal 0,0,0 is not a direction"},
      {{"--tables", set, "--theta", "1", "--phi", "0", "--normal", "0.1,0,0.99"}, "is not along z"},
      {{"--tables", set, "--theta", "1", "--phi", "0", "--normal", "0,0,-1"},
       "the normal points to -z"},
      {{"--tables", set, "--theta", "30", "--phi", "0"}, "30 deg, lies beyond the tables"},
      {{"--tables", set, "--theta", "1", "--phi", "0", "--threads", "100000"},
       "--threads: Value 100000 not in range 1 to 1024"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"trace", "--rays", "1000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << c.expected;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("refused"), std::string::npos) << run.out;
  }

  // Asked for on purpose, the run traces, says why nothing came back, and succeeds.
  const ToolRun asked =
      RunTool({"trace", "--rays", "1000", "--tables", set, "--theta", "1", "--phi", "0", "--normal",
               "0.1,0,0.99", "--allow-refusal", "--png", (scratch / "none.png").string()});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_NE(asked.out.find("refused           1000 (100.0000%)"), std::string::npos) << asked.out;
  EXPECT_NE(asked.out.find("every ray was refused: the normal (0.1, 0, 0.99) is not along z"),
            std::string::npos)
      << asked.out;
  EXPECT_FALSE(fs::exists(scratch / "none.png"));
}

TEST(Trace, AThreadThatCannotStartIsAnErrorAndMemoryStaysBounded) {
  if (kSanitized) GTEST_SKIP() << "address-space limits stop the sanitizer runtime";
  const fs::path scratch = ScratchDirectory("trace_limits");
  const std::string set = (scratch / "set").string();
  ASSERT_EQ(RunTool({"build", "--model", "lobe", "--out", set}).status, 0);

  // 1000 threads of 8 MiB stacks do not fit in 2 GB of address space: some start, the rest cannot.
  const ToolRun threads = RunTool({"trace", "--tables", set, "--theta", "1", "--phi", "0", "--rays",
                                   "100000", "--threads", "1000"},
                                  "ulimit -s 8192; ulimit -v 2000000; ");
  EXPECT_EQ(threads.status, 1) << threads.err;
  EXPECT_EQ(LineCount(threads.err), 1) << threads.err;
  EXPECT_NE(threads.err.find("of 1000: Resource temporarily unavailable; try fewer --threads"),
            std::string::npos)
      << threads.err;

  // The picture takes the rays as they come: 20 million rays (640 MB if every ray were held) fit
  // in a 600 MB address space.
  const ToolRun many =
      RunTool({"trace", "--tables", set, "--theta", "1", "--phi", "0", "--rays", "20000000",
               "--threads", "2", "--png", (scratch / "many.png").string()},
              "ulimit -v 600000; ");
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_TRUE(fs::exists(scratch / "many.png"));
}

TEST(Trace, ShowsProgressAsLinesWhenStderrIsNotATerminal) {
  const fs::path scratch = ScratchDirectory("trace_progress");
  const std::string set = (scratch / "set").string();
  ASSERT_EQ(RunTool({"build", "--model", "lobe", "--out", set}).status, 0);
  const HostLibrary library(DefaultLibraryPath());
  TraceSetup setup;
  setup.tables = set;
  setup.k = DirectionFromAngles(1.0, 0.0);
  setup.rays = 4000000;
  setup.threads = 2;
  setup.progress = true;
  setup.progress_line_seconds = 0.01;    // the tool's 5 s, shortened so that a short run shows it
  ::testing::internal::CaptureStderr();  // a file: not a terminal
  const TraceResult result = TraceRays(library, setup);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.refused, 0);
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  if (result.seconds >
      0.2) {  // always so on two cores; a machine fast enough to finish sooner shows nothing
    EXPECT_GE(LineCount(err), 2) << err;
    EXPECT_EQ(err.rfind("tracing: ", 0), 0u) << err;
    EXPECT_NE(err.find(" of 4000000 rays, "), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
