// build --model abg2, abg-lambert and abc, and fit with each model and with auto, run as a user
// runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

std::unique_ptr<ScatterTableSet> BuildModel(const std::string& out,
                                            const std::vector<std::string>& model) {
  std::vector<std::string> args = {"build", "--out", out};
  args.insert(args.end(), model.begin(), model.end());
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  auto set = std::make_unique<ScatterTableSet>();
  EXPECT_EQ(ReadTableSet(out.c_str(), *set).fault, TableFault::kNone) << out;
  return set;
}

// Each new model built where it equals an ABg: abg2 without its haze, abg-lambert without its
// floor, and abc at C = 2, A / (1 + B^2 rho^2) = (A / B^2) / (1 / B^2 + rho^2). The sets must hold
// the same tables as the ABg's, so each model's options reach its BSDF under their own names.
TEST(ModelCommands, BuildEachModelWhereItIsAnAbg) {
  const std::string scratch = ScratchDirectory("model_build");
  const std::vector<std::string> abg = {"--model", "abg",    "--A", "0.02",
                                        "--B",     "0.0025", "--g", "2"};
  const auto reference = BuildModel(scratch + "abg", abg);
  const std::vector<std::vector<std::string>> equal = {
      {"--model", "abg2", "--A1", "0.02", "--B1", "0.0025", "--g1", "2", "--A2", "0", "--B2", "0.1",
       "--g2", "1"},
      {"--model", "abg-lambert", "--A", "0.02", "--B", "0.0025", "--g", "2", "--L", "0"},
      {"--model", "abc", "--A", "8", "--B", "20", "--C", "2"},
  };
  int index = 0;
  for (const std::vector<std::string>& model : equal) {
    const auto set = BuildModel(scratch + "m" + std::to_string(index++), model);
    for (int slot = 0; slot < kTableCount; ++slot) {
      EXPECT_NEAR(set->table_scalar[slot], reference->table_scalar[slot],
                  1e-6 * reference->table_scalar[slot])
          << model[1] << " slot " << slot;
      for (int q = 0; q < 101; q += 10) {
        EXPECT_NEAR(set->row_quantiles[slot][q], reference->row_quantiles[slot][q], 1e-4)
            << model[1] << " slot " << slot << " quantile " << q;
      }
    }
  }
  // And where it is not: a floor adds light in the grid.
  const auto floor = BuildModel(scratch + "floor", {"--model", "abg-lambert", "--A", "0.02", "--B",
                                                    "0.0025", "--g", "2", "--L", "0.1"});
  EXPECT_GT(floor->table_scalar[0], reference->table_scalar[0] + 0.01);
}

TEST(ModelCommands, BuildRefusesParametersThatMakeNoBsdf) {
  const std::string scratch = ScratchDirectory("model_build_bad");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--model", "abg2", "--B1", "0"}, "--B1 0 must be above 0"},
      {{"--model", "abg2", "--g2", "-1"}, "--g2 -1 must not be negative"},
      {{"--model", "abg-lambert", "--L", "-0.1"}, "--L -0.1 must not be negative"},
      {{"--model", "abc", "--A", "0"}, "--A 0 must be above 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"build", "--out", scratch + "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
