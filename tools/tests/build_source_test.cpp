// build from scatter data, run as a user runs it: an angle table found by its content, the ABg
// model, the energy report on screen and in JSON, and bad input that writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/sources/tests/source_fixtures.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

int Occurrences(const std::string& text, const std::string& word) {
  int count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

// A Gaussian lobe (5 degrees) about the straight-through ray, measured at theta_i = 0, 10 and 20
// degrees (phi_i = 0) on a regular grid of theta_s 0..40 by 0.5 and phi_s 0..350 by 10 degrees.
std::string LobeTable() {
  std::ostringstream csv;
  csv << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    const Direction k = DirectionFromAngles(theta_i, 0.0);
    for (int t = 0; t <= 80; ++t) {
      for (int p = 0; p < 36; ++p) {
        if (t == 0 && p > 0) continue;
        const Direction s = DirectionFromAngles(0.5 * t, 10.0 * p);
        const double gamma = std::acos(std::min(1.0, k.l * s.l + k.m * s.m + k.n * s.n));
        const double width = 5.0 / kDegreesPerRadian;
        csv << theta_i << ",0," << 0.5 * t << "," << 10 * p << ","
            << 4.0 * std::exp(-gamma * gamma / (2 * width * width)) << "\n";
      }
    }
  }
  return csv.str();
}

TEST(BuildSource, AnglesByContentAndAbgModelWriteTheSetAndTheReport) {
  const std::string scratch = ScratchDirectory("build_source");
  // The extension says nothing: the header tells the format.
  const std::string table = scratch + "lobe.txt";
  std::ofstream(table) << LobeTable();

  struct Case {
    std::vector<std::string> args;
    std::string first_line;
    std::vector<std::string> sources;  // node origins the report must name
  };
  const std::vector<Case> cases = {
      {{"--from", table, "--isotropic"},
       "reading " + table + " as angles data",
       {"measured", "interpolated"}},
      {{"--model", "abg", "--A", "0.02", "--B", "0.003", "--g", "2"},
       "fitting 35 tables to ABg A=0.02 B=0.003 g=2",
       {"model"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string out = scratch + "set" + std::to_string(index);
    const std::string report = scratch + "report" + std::to_string(index++) + ".json";
    std::vector<std::string> args = {"build", "--out", out, "--report", report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first_line);
    EXPECT_NE(run.out.find("Transmission to give the host"), std::string::npos) << run.out;

    // The set loads, and every node's TableScalar is the report's in_grid.
    auto set = std::make_unique<ScatterTableSet>();
    ASSERT_EQ(ReadTableSet(out.c_str(), *set).fault, TableFault::kNone);
    const std::string json = ReadText(report);
    EXPECT_EQ(Occurrences(json, "\"grid_index\""), kTableCount);
    for (const std::string& origin : c.sources) {
      EXPECT_NE(json.find("\"source\": \"" + origin + "\""), std::string::npos) << origin;
    }
    std::size_t at = 0;
    for (int slot = 0; slot < kTableCount; ++slot) {
      at = json.find("\"in_grid\": ", at);
      ASSERT_NE(at, std::string::npos);
      at += 11;
      const double in_grid = std::stod(json.substr(at, 20));
      EXPECT_NEAR(in_grid, set->table_scalar[slot], 1e-8 * set->table_scalar[slot]) << slot;
    }
  }
}

// Each failure is one line naming what is wrong, a non-zero exit, and neither a set nor a report.
TEST(BuildSource, RefusesBadInputAndWritesNothing) {
  const std::string scratch = ScratchDirectory("build_source_bad");
  std::string bad = LobeTable();
  bad.replace(bad.find("\n10,0,0,0,") + 1, 9, "10,0,0,0,-");  // a negative BSDF at the normal
  std::ofstream(scratch + "negative.csv") << bad;
  const std::size_t line =
      static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + bad.find(",-"), '\n')) + 1;
  WriteNpy(scratch + "grid.npy",
           std::vector<double>(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 1.0),
           "(35, 128, 128)");
  std::ofstream(scratch + "lobe.csv") << LobeTable();

  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"--from", scratch + "negative.csv"}, "line " + std::to_string(line)},
      {{"--from", scratch + "grid.npy"},
       "--report, --side, --wavelength, --reciprocal and --isotropic apply to scatter data"},
      {{"--model", "abg", "--B", "0"}, "--B 0 must be above 0"},
      {{"--model", "abg", "--isotropic"}, "apply to scatter data files, not to a model"},
      {{"--from", scratch + "lobe.csv", "--side", "back"},
       "apply to BSDF XML files, not angle tables"},
      {{"--from", scratch + "lobe.csv", "--format", "klems"}, scratch + "lobe.csv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"build", "--out", scratch + "set", "--report",
                                     scratch + "report.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << c.expected;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch + "set")) << c.expected;
    EXPECT_FALSE(fs::exists(scratch + "report.json")) << c.expected;
  }
}

// --report into a directory that does not exist yet makes it, with its parents, as --out does; a
// build that fails, before the writing or while putting the set in place, leaves no directory.
TEST(BuildSource, ReportMakesItsDirectoryAndAFailedBuildLeavesNone) {
  const std::string scratch = ScratchDirectory("build_source_report");
  std::ofstream(scratch + "lobe.csv") << LobeTable();
  std::ofstream(scratch + "file") << "not a directory";
  std::string bad = LobeTable();
  bad.replace(bad.find("\n10,0,0,0,") + 1, 9, "10,0,0,0,-");
  std::ofstream(scratch + "negative.csv") << bad;

  const ToolRun made =
      RunTool({"build", "--from", scratch + "lobe.csv", "--isotropic", "--out", scratch + "new/set",
               "--report", scratch + "reports/lobe/report.json"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::is_regular_file(scratch + "reports/lobe/report.json"));
  EXPECT_NE(made.out.find("report written to " + scratch + "reports/lobe/report.json\n"),
            std::string::npos);
  // Only the report: no temporary file beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(scratch + "reports/lobe"), fs::directory_iterator()), 1);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string report;    // under the scratch directory
    std::string expected;  // in the one line on stderr
  };
  const std::vector<Case> cases = {
      {"bad input",
       {"--from", scratch + "negative.csv", "--isotropic", "--out", scratch + "set1"},
       "r1/a/report.json",
       "is negative"},
      // The set cannot be put in place: /proc takes no new directory, so the way to the set cannot
      // be made, after the report's directories were.
      {"set not placed",
       {"--from", scratch + "lobe.csv", "--isotropic", "--out", "/proc/tabscatter-none/set"},
       "r2/a/report.json",
       "/proc/tabscatter-none: cannot create directory"},
      {"a file on the way",
       {"--model", "abg", "--out", scratch + "set3"},
       "file/a/report.json",
       scratch + "file is not a directory"},
      {"inside the set",
       {"--model", "abg", "--out", scratch + "set4"},
       "set4/report.json",
       "lies inside --out " + scratch + "set4"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"build", "--report", scratch + c.report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_EQ(LineCount(run.err), 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
    const std::string top = c.report.substr(0, c.report.find('/'));
    EXPECT_EQ(fs::exists(scratch + top), top == "file") << c.name;
  }
  for (const char* set : {"set1", "set3", "set4"}) EXPECT_FALSE(fs::exists(scratch + set)) << set;
}

// A file that is empty (no bytes, only a byte order mark, only blank lines) is reported as empty by
// every reader build --from and verify --against have, whatever format it was named or asked for,
// not as a header it lacks or XML that is not well-formed.
TEST(BuildSource, EmptyFilesAreReportedAsEmpty) {
  const std::string scratch = ScratchDirectory("build_source_empty");
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--out", scratch + "set"}).status, 0);
  const std::string contents[] = {"", "\xEF\xBB\xBF", "\n\r\n \t\n", "\xEF\xBB\xBF\r\n\r\n"};
  // The file's name and the --format asked for: each reader in turn.
  struct Reader {
    const char* file;
    const char* format;  // "" detects it from the content
    bool verify;         // verify --against reads scatter data only
  };
  const Reader readers[] = {
      {"density.csv", "", false},    {"density.npy", "", false},   {"density.csv", "grid", false},
      {"table.csv", "angles", true}, {"shade.xml", "klems", true}, {"data.txt", "", true},
  };
  int index = 0;
  for (const std::string& content : contents) {
    for (const Reader& r : readers) {
      const std::string file = scratch + std::to_string(index++) + r.file;
      std::ofstream(file, std::ios::binary) << content;
      std::vector<std::vector<std::string>> runs = {
          {"build", "--from", file, "--out", scratch + "out"}};
      if (r.verify) runs.push_back({"verify", scratch + "set", "--against", file});
      for (std::vector<std::string> args : runs) {
        if (*r.format) args.insert(args.end(), {"--format", r.format});
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 1) << args[0] << " " << file;
        EXPECT_EQ(run.err, "tabscatter: error: " + file + ": the file is empty\n")
            << args[0] << " " << r.format;
        EXPECT_FALSE(fs::exists(scratch + "out"));
      }
    }
  }
}

}  // namespace
}  // namespace tabscatter::tool::test

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

// Every band of a BSDF XML file: one set each under OUT/<band>/, each with its own report, a line
// each saying what it holds; verify --wavelength all checks each set against its own band, and a
// set held to the other band fails.
TEST(BuildBands, EveryBandItsOwnSetReportAndVerdict) {
  const std::string scratch = ScratchDirectory("bands");
  authoring::testing::KlemsFileContent file =
      authoring::testing::SingleBlockFile(authoring::testing::DiffuseMatrix(0.6));
  file.bands.push_back(file.bands.front());
  file.bands.back().wavelength = "solar";
  file.bands.back().detector = "none";
  file.bands.back().blocks.front().matrix = authoring::testing::ClearPaneMatrix();
  const std::string xml = scratch + "two bands.xml";
  std::ofstream(xml, std::ios::binary) << authoring::testing::KlemsXml(file);

  const std::string out = scratch + "sets";
  const ToolRun build = RunTool({"build", "--from", xml, "--wavelength", "all", "--out", out,
                                 "--report", scratch + "reports/energy.json"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_NE(build.out.find("2 bands of " + xml), std::string::npos) << build.out;
  EXPECT_NE(build.out.find("Visible      hemispherical at normal incidence 0.6000"),
            std::string::npos)
      << build.out;
  EXPECT_NE(build.out.find("solar        hemispherical at normal incidence 1.0000"),
            std::string::npos)
      << build.out;
  for (const std::string band : {"Visible", "solar"}) {
    EXPECT_TRUE(fs::exists(out + "/" + band + "/QLM/HOV4417WT101.bin")) << band;
    EXPECT_TRUE(fs::exists(scratch + "reports/energy-" + band + ".json")) << band;
  }
  const ToolRun verify =
      RunTool({"verify", out, "--against", xml, "--wavelength", "all", "--rays", "2000"});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  const ToolRun crossed = RunTool(
      {"verify", out + "/solar", "--against", xml, "--wavelength", "Visible", "--rays", "2000"});
  EXPECT_EQ(crossed.status, 1) << crossed.out;
  EXPECT_NE(crossed.out.find("FAILED: at 35 of 35 nodes the tables lie further than 2%"),
            std::string::npos)
      << crossed.out;
}

}  // namespace
}  // namespace tabscatter::tool::test
