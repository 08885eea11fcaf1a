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

#include "scatter_model.h"
#include "table_choice.h"
#include "tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Occurrences(const std::string& text, const std::string& word) {
  int count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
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
        csv << theta_i << ",0," << 0.5 * t << "," << 10 * p << "," << 4.0 * std::exp(-gamma * gamma / (2 * width * width))
            << "\n";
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
      {{"--from", table, "--isotropic"}, "reading " + table + " as angles data", {"measured", "interpolated"}},
      {{"--model", "abg", "--A", "0.02", "--B", "0.003", "--g", "2"}, "fitting 35 tables to ABg A=0.02 B=0.003 g=2", {"model"}},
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
  const std::size_t line = static_cast<std::size_t>(std::count(bad.begin(), bad.begin() + bad.find(",-"), '\n')) + 1;
  WriteNpy(scratch + "grid.npy", std::vector<double>(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 1.0),
           "(35, 128, 128)");
  std::ofstream(scratch + "lobe.csv") << LobeTable();

  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"--from", scratch + "negative.csv"}, "line " + std::to_string(line)},
      {{"--from", scratch + "grid.npy"}, "--report, --side, --wavelength and --isotropic apply to scatter data"},
      {{"--model", "abg", "--B", "0"}, "--B 0 must be above 0"},
      {{"--model", "abg", "--isotropic"}, "apply to scatter data files, not to a model"},
      {{"--from", scratch + "lobe.csv", "--side", "back"}, "apply to Klems XML files, not angle tables"},
      {{"--from", scratch + "lobe.csv", "--format", "klems"}, scratch + "lobe.csv"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"build", "--out", scratch + "set", "--report", scratch + "report.json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << c.expected;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch + "set")) << c.expected;
    EXPECT_FALSE(fs::exists(scratch + "report.json")) << c.expected;
  }
  // A report in a directory that does not exist is refused before any work.
  const ToolRun run = RunTool({"build", "--model", "abg", "--out", scratch + "set", "--report", scratch + "no/r.json"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("its directory does not exist"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(scratch + "set"));
}

}  // namespace
}  // namespace tabscatter::tool::test
