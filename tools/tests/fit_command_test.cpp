// tabscatter fit abg, and an in-plane scan through build and verify, run as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/fits/abg_fit.h"
#include "scatter_model/geometry.h"
#include "tools/drawing/fit_picture.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

// The number after "KEY": in a JSON text (the first such key), or NaN.
double JsonValue(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return std::nan("");
  return std::stod(json.substr(at + key.size() + 4, 30));
}

// An in-plane scan of ABg (A, B, g) plus `floor`, at the polar angles listed, theta_s -80..80 by
// `step`, each value times exp(noise N(0, 1)) (a fixed seed; Box-Muller on mt19937_64).
std::string AbgScan(const std::vector<double>& thetas, double step, double noise,
                    double floor = 0.0, double a = 0.02, double b = 0.003, double g = 2.0,
                    double low = -80.0, double high = 80.0) {
  std::mt19937_64 generator(2026);
  const auto uniform = [&] { return (static_cast<double>(generator() >> 11) + 0.5) * 0x1.0p-53; };
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : thetas) {
    const int steps = static_cast<int>(std::lround((high - low) / step));
    for (int k = 0; k <= steps; ++k) {
      const double theta_s = low + k * step;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      const double normal = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * kPi * uniform());
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", theta_i, theta_s,
                    (a / (b + std::pow(rho, g)) + floor) * std::exp(noise * normal));
      text += line;
    }
  }
  return text;
}

// A noisy scan of a known ABg, fitted from the command line: the printed parameters, the JSON
// object's (within 5 standard errors of the truth), a good fit in words, and the picture, whose
// fit line passes where the model says.
TEST(FitCommand, FitsAScanAndWritesItsJsonAndPicture) {
  const std::string scratch = ScratchDirectory("fit_scan");
  std::ofstream(scratch + "scan.csv") << AbgScan({0.0, 10.0, 20.0}, 0.5, 0.05);
  const ToolRun run = RunTool({"fit", "abg", scratch + "scan.csv", "--json", scratch + "fit.json",
                               "--png", scratch + "fit.png"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find("read " + scratch + "scan.csv as inplane data: 963 values at 3 incidences"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("verdict: a good fit"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tables of the fit: tabscatter build --model abg --A "), std::string::npos)
      << run.out;

  const std::string json = ReadText(scratch + "fit.json");
  const double a = JsonValue(json, "A"), b = JsonValue(json, "B"), g = JsonValue(json, "g");
  EXPECT_LT(std::fabs(std::log(a / 0.02)), 5.0 * JsonValue(json, "sigma_A") / a) << json;
  EXPECT_LT(std::fabs(std::log(b / 0.003)), 5.0 * JsonValue(json, "sigma_B") / b) << json;
  EXPECT_LT(std::fabs(g - 2.0), 5.0 * JsonValue(json, "sigma_g")) << json;
  EXPECT_NEAR(JsonValue(json, "rms_log10_residual"), 0.05 / std::log(10.0), 0.005) << json;
  EXPECT_NE(json.find("\"poor_fit\": false"), std::string::npos) << json;
  EXPECT_EQ(JsonValue(json, "points"), 963.0);

  // The fit line in the main panel at the knee rho = B^(1/g): black within two pixels of the
  // height the model gives there.
  const PngPixels picture = ReadPng(scratch + "fit.png");
  ASSERT_EQ(picture.width, 1400);
  std::vector<authoring::AbgFitPoint> points;  // the panel's range: rho 1e-3..2, as the data's
  points.push_back({0, 0.0, 0.0087, 1.0, true});
  points.push_back({0, 0.0, 1.2, 0.01, true});
  authoring::AbgFitResult fit;
  fit.a = a;
  fit.b = b;
  fit.g = g;
  const FitPanel panel = MainFitPanel(points, fit);
  EXPECT_EQ(panel.rho_low, 1e-3);
  EXPECT_EQ(panel.rho_high, 2.0);
  const double knee = std::pow(b, 1.0 / g);
  const int x = panel.x + static_cast<int>(std::lround(std::log10(knee / panel.rho_low) /
                                                       std::log10(panel.rho_high / panel.rho_low) *
                                                       (panel.width - 1)));
  const double expected_y = panel.y + panel.height - 1 -
                            (std::log10(a / (2.0 * b)) - panel.low_decade) /
                                (panel.high_decade - panel.low_decade) * (panel.height - 1);
  int black = 0;
  for (int y = static_cast<int>(expected_y) - 2; y <= static_cast<int>(expected_y) + 2; ++y) {
    const unsigned char* p = picture.At(x, y);
    black += p[0] < 40 && p[1] < 40 && p[2] < 40 ? 1 : 0;
  }
  EXPECT_GT(black, 0) << "no fit line at x " << x << " y " << expected_y;
}

// The printed build command makes tables of the fit as it stands.
TEST(FitCommand, PrintedParametersGoStraightIntoBuild) {
  const std::string scratch = ScratchDirectory("fit_to_build");
  std::ofstream(scratch + "scan.csv") << AbgScan({10.0}, 1.0, 0.05);
  const ToolRun fit = RunTool({"fit", "abg", scratch + "scan.csv"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  const std::string prefix = "tables of the fit: tabscatter ";
  const std::size_t at = fit.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << fit.out;
  std::istringstream words(
      fit.out.substr(at + prefix.size(), fit.out.find('\n', at) - at - prefix.size()));
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word == "DIR" ? scratch + "tables" : word);
  const ToolRun build = RunTool(args);
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_NE(build.out.find("built 35 tables from ABg A="), std::string::npos) << build.out;
}

// A Lambertian floor under a narrow peak: the fit is poor, and says so in words, in the JSON too.
TEST(FitCommand, PoorFitIsSaidInWords) {
  const std::string scratch = ScratchDirectory("fit_poor");
  std::ofstream(scratch + "floor.csv")
      << AbgScan({0.0, 10.0, 20.0}, 0.5, 0.05, 0.03, 0.001, 1e-5, 2.0);
  const ToolRun run =
      RunTool({"fit", "abg", scratch + "floor.csv", "--json", scratch + "fit.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("verdict: a poor fit: ABg does not describe these data"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(
                "a floor, such as a diffuse (Lambertian) part, that A / (B + rho^g) cannot make"),
            std::string::npos)
      << run.out;
  const std::string json = ReadText(scratch + "fit.json");
  EXPECT_NE(json.find("\"poor_fit\": true"), std::string::npos) << json;
  EXPECT_GT(JsonValue(json, "rms_log10_residual"), authoring::kPoorRmsLog10);
}

TEST(FitCommand, BadInputIsOneLineAndWritesNothing) {
  const std::string scratch = ScratchDirectory("fit_bad");
  std::ofstream(scratch + "grid.csv") << "grid_index,row,col,density\n101,0,0,1\n";
  std::ofstream(scratch + "scan.csv") << AbgScan({0.0}, 10.0, 0.0);
  std::ofstream(scratch + "few.csv") << "theta_i,theta_s,bsdf\n0,-10,1\n0,0,3\n0,10,1\n";
  std::ofstream(scratch + "unsorted.csv") << "theta_i,theta_s,bsdf\n0,-10,1\n0,10,3\n0,5,1\n";
  struct Bad {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Bad> bad = {
      {{"abg", scratch + "missing.csv"}, scratch + "missing.csv: no such file"},
      {{"abg", scratch + "grid.csv"}, "holds no BSDF values to fit ABg to"},
      {{"abg", scratch + "unsorted.csv"},
       scratch + "unsorted.csv: line 4: theta_s=5 after theta_s=10"},
      {{"abg", scratch + "few.csv"}, "at least 4 points at 3 distances are needed"},
      {{"abg", scratch + "scan.csv", "--format", "klems"}, scratch + "scan.csv"},
      {{"abg", scratch + "scan.csv", "--side", "back"},
       "apply to BSDF XML files, not in-plane scans"},
      {{"abg", scratch + "scan.csv", "--json", scratch + "no/fit.json"},
       "its directory does not exist"},
      {{"abg", scratch + "scan.csv", "--json", scratch + "scan.csv"},
       "--json would overwrite the input file"},
      {{"lambert", scratch + "scan.csv"}, "MODEL: lambert not in {abg,abg2,abg-lambert,abc,auto}"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args{"fit"};
    args.insert(args.end(), b.args.begin(), b.args.end());
    args.insert(args.end(), {"--png", scratch + "fit.png"});
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << b.expected;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(b.expected), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch + "fit.png")) << b.expected;
  }
}

// A scan of ABg through build and verify, as a user runs them: build finds the scan by its
// header, verify --against the same file passes, and against the ABg it was made from the tables
// come as close as tables built from the model itself. At the scanned polar angles (0, 10, 20) the
// nodes are the model's to 0.02%; between them (5, 15) the blend of the two scans' patterns in the
// frame that moves with the ray adds under 0.1%, the difference of a pattern moved in offsets
// from one moved in direction cosines.
TEST(ScanBuild, BuildsAndVerifiesAgainstTheScanAndTheModel) {
  const std::string scratch = ScratchDirectory("scan_build");
  std::ofstream(scratch + "scan.csv")
      << AbgScan({0.0, 10.0, 20.0}, 0.25, 0.0, 0.0, 0.02, 0.003, 2.0, -89.0, 89.0);
  const ToolRun build = RunTool({"build", "--from", scratch + "scan.csv", "--out",
                                 scratch + "scan_set", "--report", scratch + "report.json"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.out.substr(0, build.out.find('\n')),
            "reading " + scratch + "scan.csv as inplane data");
  const std::string report = ReadText(scratch + "report.json");
  EXPECT_NE(report.find("\"source\": \"measured\""), std::string::npos);
  EXPECT_NE(report.find("\"source\": \"interpolated\""), std::string::npos);
  EXPECT_EQ(report.find("extrapolated"), std::string::npos);

  const ToolRun against = RunTool(
      {"verify", scratch + "scan_set", "--against", scratch + "scan.csv", "--rays", "5000"});
  EXPECT_EQ(against.status, 0) << against.out << against.err;
  EXPECT_NE(
      against.out.find("ok: the tables lie within 2% of " + scratch + "scan.csv at all 35 nodes"),
      std::string::npos)
      << against.out;

  const ToolRun model_build = RunTool({"build", "--model", "abg", "--A", "0.02", "--B", "0.003",
                                       "--g", "2", "--out", scratch + "model_set"});
  ASSERT_EQ(model_build.status, 0) << model_build.err;
  const std::vector<std::string> abg = {"--model", "abg", "--A", "0.02",   "--B",
                                        "0.003",   "--g", "2",   "--rays", "2000"};
  std::vector<std::string> args = {"verify", scratch + "scan_set"};
  args.insert(args.end(), abg.begin(), abg.end());
  const ToolRun scan_verify = RunTool(args);
  args[1] = scratch + "model_set";
  const ToolRun model_verify = RunTool(args);
  EXPECT_EQ(scan_verify.status, 0) << scan_verify.out;
  EXPECT_EQ(model_verify.status, 0) << model_verify.out;
  const std::map<int, double> scan = NodeFidelities(scan_verify.out),
                              model = NodeFidelities(model_verify.out);
  ASSERT_EQ(scan.size(), 35u) << scan_verify.out;
  ASSERT_EQ(model.size(), 35u) << model_verify.out;
  for (const auto& [node, fidelity] : scan) {
    const bool scanned = (node / 100 - 1) % 2 == 0;  // polar nodes 0, 10, 20
    EXPECT_LE(fidelity, model.at(node) + (scanned ? 0.0002 : 0.001)) << "node " << node;
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
