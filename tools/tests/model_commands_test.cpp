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

// An in-plane scan of `bsdf(rho)` at 0, 10 and 20 degrees, theta_s -80..80 by 0.25, each value
// times exp(0.05 N(0, 1)) (a fixed seed).
std::string ScanOf(double (*bsdf)(double rho)) {
  std::mt19937_64 generator(31);
  std::normal_distribution<double> normal;
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    for (int k = 0; k <= 640; ++k) {
      const double theta_s = -80.0 + 0.25 * k;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      std::snprintf(line, sizeof line, "%g,%g,%.10g\n", theta_i, theta_s,
                    bsdf(rho) * std::exp(0.05 * normal(generator)));
      text += line;
    }
  }
  return text;
}

double OneAbg(double rho) { return 0.02 / (0.003 + std::pow(rho, 2.3)); }
double CoreAndHaze(double rho) {
  return 8e-4 / (8e-6 + std::pow(rho, 3.0)) + 0.045 / (0.09 + rho * rho);
}

// fit auto from the command line: one line per model, the choice and why, the chosen model's
// build line, the JSON with every model's parameters under their names and "chosen", and the
// picture. The build line it prints builds.
TEST(ModelCommands, FitAutoChoosesAndSaysWhy) {
  const std::string scratch = ScratchDirectory("fit_auto");
  struct Case {
    double (*bsdf)(double);
    std::string chosen, why;
  };
  const std::vector<Case> cases = {
      {OneAbg, "abg", "chosen: abg: one ABg suffices"},
      {CoreAndHaze, "abg2", "chosen: abg2: a second term is needed: "},
  };
  for (const Case& c : cases) {
    const std::string scan = scratch + c.chosen + ".csv", json = scratch + c.chosen + ".json",
                      png = scratch + c.chosen + ".png";
    std::ofstream(scan) << ScanOf(c.bsdf);
    const ToolRun run = RunTool({"fit", "auto", scan, "--json", json, "--png", png});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* model : {"abg ", "abc ", "abg-lambert ", "abg2 "})
      EXPECT_NE(run.out.find(model), std::string::npos) << model << run.out;
    EXPECT_NE(run.out.find(c.why), std::string::npos) << run.out;
    const std::string build_line = "tables of the chosen fit: tabscatter build --model " + c.chosen;
    EXPECT_NE(run.out.find(build_line + " "), std::string::npos) << run.out;
    const std::string text = ReadText(json);
    EXPECT_NE(text.find("\"chosen\": \"" + c.chosen + "\""), std::string::npos) << text;
    for (const std::string name : {"A", "B", "g", "C", "L", "A1", "B1", "g1", "A2", "B2", "g2"})
      EXPECT_NE(text.find("\"" + name + "\": "), std::string::npos) << name;
    EXPECT_GT(ReadPng(png).width, 0);

    // The printed build line, run with its --out.
    const std::size_t at = run.out.find(build_line);
    std::string options = run.out.substr(at + build_line.size(),
                                         run.out.find(" --out DIR", at) - at - build_line.size());
    std::vector<std::string> args = {"build", "--out", scratch + c.chosen + "_set", "--model",
                                     c.chosen};
    for (std::size_t p = options.find_first_not_of(' '); p != std::string::npos;) {
      const std::size_t end = options.find(' ', p);
      args.push_back(options.substr(p, end - p));
      p = end == std::string::npos ? end : options.find_first_not_of(' ', end);
    }
    EXPECT_EQ(RunTool(args).status, 0);
  }
}

// Each model alone, as fit abg fits ABg: its parameters with errors, and a fit that is not physical
// said so (an ABg far brighter than any surface, A / B = 10^6 over a wide knee).
TEST(ModelCommands, FitOneModelAndSayWhenItIsNotPhysical) {
  const std::string scratch = ScratchDirectory("fit_one");
  std::ofstream(scratch + "two.csv") << ScanOf(CoreAndHaze);
  const ToolRun two = RunTool({"fit", "abg2", scratch + "two.csv", "--json", scratch + "two.json"});
  ASSERT_EQ(two.status, 0) << two.err;
  for (const char* line : {"  A1 = ", "  g2 = ",
                           "tables of the fit: tabscatter build "
                           "--model abg2 --A1 "})
    EXPECT_NE(two.out.find(line), std::string::npos) << line << two.out;
  EXPECT_NE(ReadText(scratch + "two.json").find("\"sigma_B2\": "), std::string::npos);

  std::ofstream(scratch + "bright.csv")
      << ScanOf([](double rho) { return 100.0 / (1e-4 + rho * rho); });
  const ToolRun bright = RunTool({"fit", "abc", scratch + "bright.csv"});
  ASSERT_EQ(bright.status, 0) << bright.err;
  EXPECT_NE(bright.out.find("the fit is not physical: it transmits"), std::string::npos)
      << bright.out;
  EXPECT_EQ(bright.out.find("tables of the fit"), std::string::npos) << bright.out;
  const ToolRun all =
      RunTool({"fit", "auto", scratch + "bright.csv", "--json", scratch + "all.json"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("chosen: none: no model made a physical fit"), std::string::npos)
      << all.out;
  EXPECT_EQ(all.out.find("tables of the chosen fit"), std::string::npos) << all.out;
  EXPECT_NE(ReadText(scratch + "all.json").find("\"chosen\": null"), std::string::npos);
}

}  // namespace
}  // namespace tabscatter::tool::test
