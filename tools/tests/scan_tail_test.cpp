// A scan or an angle table that ends before the tables' reach, built as a user builds it: the warning that says how
// much light the tables miss, and --extend-tail, measured against the ABg the scan was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scatter_model/geometry.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

// ABg (A = 0.002, B = 2e-4, g = 2.2 unless given) scanned at 0, 10 and 20 degrees from
// theta_i - reach to theta_i + reach by 0.25, noise-free.
std::string ShortScan(double reach, double a = 0.002, double b = 2e-4) {
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    const int steps = static_cast<int>(std::lround(2.0 * reach / 0.25));
    for (int k = 0; k <= steps; ++k) {
      const double theta_s = theta_i - reach + 0.25 * k;
      const double rho =
          std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
      std::snprintf(line, sizeof line, "%g,%g,%.12g\n", theta_i, theta_s,
                    a / (b + std::pow(rho, 2.2)));
      text += line;
    }
  }
  return text;
}

// At normal incidence the offsets are the direction cosines beta themselves and the density is
// the BSDF: the in-grid light beyond rho = 0.5 is the integral of ABg over the parts of the rings
// r = 0.5..0.707 inside the square, 2 pi - 8 acos(0.5 / r) of each, against the whole (Simpson).
double ShareBeyondHalfAtNormalIncidence() {
  const auto abg = [](double r) { return 0.002 / (2e-4 + std::pow(r, 2.2)); };
  const auto simpson = [](const auto& f, double low, double high) {
    const int n = 20000;
    const double h = (high - low) / n;
    double sum = f(low) + f(high);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(low + i * h);
    return sum * h / 3.0;
  };
  const double inside = simpson([&](double r) { return abg(r) * 2.0 * kPi * r; }, 0.0, 0.5);
  const double beyond = simpson(
      [&](double r) { return abg(r) * (2.0 * kPi - 8.0 * std::acos(std::min(1.0, 0.5 / r))) * r; },
      0.5, std::sqrt(0.5));
  return beyond / (inside + beyond);
}

// The same ABg as an angle table at theta_i 0, 10 and 20 (phi_i 0): theta_s 0..reach by 0.5,
// phi_s 0..350 by 10.
std::string AngleTable(double reach) {
  std::string text = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  char line[128];
  for (const double theta_i : {0.0, 10.0, 20.0}) {
    const Direction k = DirectionFromAngles(theta_i, 0.0);
    for (int t = 0; t <= static_cast<int>(std::lround(reach / 0.5)); ++t) {
      for (int p = 0; p < 36; ++p) {
        if (t == 0 && p > 0) continue;
        const Direction d = DirectionFromAngles(0.5 * t, 10.0 * p);
        const double rho = std::hypot(d.l - k.l, d.m - k.m);
        std::snprintf(line, sizeof line, "%g,0,%g,%d,%.12g\n", theta_i, 0.5 * t, 10 * p,
                      0.002 / (2e-4 + std::pow(rho, 2.2)));
        text += line;
      }
    }
  }
  return text;
}

// verify's fidelity per node (a fraction) against the scan's ABg.
std::map<int, double> FidelityAgainstTheAbg(const std::string& set) {
  return NodeFidelities(RunTool({"verify", set, "--model", "abg", "--A", "0.002", "--B", "2e-4",
                                 "--g", "2.2", "--rays", "2000"})
                            .out);
}

// The +-30 degree scan: its fit puts 2.2% of the in-grid light beyond rho = 0.5 at normal
// incidence (as the ABg itself does, integrated apart above), which build says in the report and
// as a warning, while the tables lie about 2% from the ABg at node 101. With --extend-tail the
// tables come within 1% of the ABg at nodes 101 and 403, and the report says which share of each
// node is the fit's. The +-60 degree scan reaches the grid's corners: no warning.
TEST(ScanTail, ShortScanWarnedAndItsTailExtended) {
  const std::string scratch = ScratchDirectory("scan_tail");
  std::ofstream(scratch + "short.csv") << ShortScan(30.0);
  std::ofstream(scratch + "long.csv") << ShortScan(60.0);
  const std::string warning = "the scan reaches 30 degrees from the straight-through ray";

  const ToolRun plain = RunTool({"build", "--from", scratch + "short.csv", "--out",
                                 scratch + "plain", "--report", scratch + "plain.json"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::size_t at = plain.out.find("warning: " + warning);
  ASSERT_NE(at, std::string::npos) << plain.out;
  double share = 0.0;
  ASSERT_EQ(std::sscanf(plain.out.c_str() + plain.out.find("puts ", at), "puts %lf%%", &share), 1);
  EXPECT_NEAR(share, 100.0 * ShareBeyondHalfAtNormalIncidence(), 0.1) << plain.out;
  EXPECT_NE(plain.out.find("(rho 0.5 at theta_i 0)", at), std::string::npos) << plain.out;
  EXPECT_NE(ReadText(scratch + "plain.json").find(warning), std::string::npos);
  const std::map<int, double> before = FidelityAgainstTheAbg(scratch + "plain");
  ASSERT_EQ(before.size(), 35u);
  EXPECT_GT(before.at(101), 0.015);

  const ToolRun extended =
      RunTool({"build", "--from", scratch + "short.csv", "--out", scratch + "extended", "--report",
               scratch + "extended.json", "--extend-tail"});
  ASSERT_EQ(extended.status, 0) << extended.err;
  EXPECT_EQ(extended.out.find(warning), std::string::npos) << extended.out;
  EXPECT_NE(extended.out.find("tail extended: 2."), std::string::npos) << extended.out;
  EXPECT_NE(extended.out.find("the scan's tail is continued beyond its reach with the fit abg"),
            std::string::npos)
      << extended.out;
  const std::map<int, double> after = FidelityAgainstTheAbg(scratch + "extended");
  ASSERT_EQ(after.size(), 35u);
  for (const int node : {101, 403}) EXPECT_LT(after.at(node), 0.01) << "node " << node;

  const ToolRun full =
      RunTool({"build", "--from", scratch + "long.csv", "--out", scratch + "full"});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.out.find("the scan reaches"), std::string::npos) << full.out;

  // Data no model fits physically (they transmit some 75 times the light): the tail is the last
  // decade's power law, and the report says so.
  std::ofstream(scratch + "bright.csv") << ShortScan(30.0, 2.0, 2e-4);
  const ToolRun bright = RunTool(
      {"build", "--from", scratch + "bright.csv", "--out", scratch + "bright", "--extend-tail"});
  ASSERT_EQ(bright.status, 0) << bright.err;
  EXPECT_NE(bright.out.find("the scan's tail is continued beyond its reach with the power law of "
                            "the data's last decade, BSDF = "),
            std::string::npos)
      << bright.out;
  EXPECT_NE(bright.out.find("(no model made a physical fit)"), std::string::npos) << bright.out;

  // --extend-tail continues scans, nothing else.
  const ToolRun model =
      RunTool({"build", "--model", "abg", "--out", scratch + "model", "--extend-tail"});
  EXPECT_NE(model.status, 0);
  EXPECT_NE(model.err.find("--extend-tail continues in-plane scans and angle tables"),
            std::string::npos)
      << model.err;
}

// The mark of an extended tail, node by node: the scan to +-39 degrees has its fit add 0.2% of
// node 101's in-grid light and 0.1% of node 501's, each marked as such; to +-45 degrees it adds
// less than 0.05% anywhere, and no node is marked.
TEST(ScanTail, EveryNodeTheTailAddsATenthOfAPercentToIsMarked) {
  const std::string scratch = ScratchDirectory("scan_tail_marks");
  const auto node_line = [](const std::string& out, int node) {
    const std::size_t at = out.find("\n " + std::to_string(node) + " ");
    return at == std::string::npos ? std::string()
                                   : out.substr(at + 1, out.find('\n', at + 1) - at);
  };
  std::ofstream(scratch + "scan39.csv") << ShortScan(39.0);
  const ToolRun near = RunTool(
      {"build", "--from", scratch + "scan39.csv", "--out", scratch + "set39", "--extend-tail"});
  ASSERT_EQ(near.status, 0) << near.err;
  EXPECT_NE(node_line(near.out, 101).find("tail extended: 0.2% of the in-grid light"),
            std::string::npos)
      << near.out;
  EXPECT_NE(node_line(near.out, 501).find("tail extended: 0.1% of the in-grid light"),
            std::string::npos)
      << near.out;

  std::ofstream(scratch + "scan45.csv") << ShortScan(45.0);
  const ToolRun far = RunTool(
      {"build", "--from", scratch + "scan45.csv", "--out", scratch + "set45", "--extend-tail"});
  ASSERT_EQ(far.status, 0) << far.err;
  ASSERT_FALSE(node_line(far.out, 101).empty()) << far.out;
  EXPECT_EQ(far.out.find("tail extended:"), std::string::npos) << far.out;
}

// An angle table measured to theta_s 40 (at theta_i 20 the forward side ends 20 degrees from the
// straight-through ray): warned about, and with --extend-tail its tables lie as close to the ABg
// at every node as those of the same table measured to 89.5 degrees (the angle grid's own
// interpolation, not the tail, sets the rest); without, further at the oblique nodes.
TEST(ScanTail, ShortAngleTableWarnedAndItsTailExtended) {
  const std::string scratch = ScratchDirectory("angle_tail");
  std::ofstream(scratch + "short.csv") << AngleTable(40.0);
  std::ofstream(scratch + "full.csv") << AngleTable(89.5);
  const auto build = [&](const std::string& file, const std::string& out, bool extend) {
    std::vector<std::string> args = {"build",       "--from", scratch + file,
                                     "--isotropic", "--out",  scratch + out};
    if (extend) args.push_back("--extend-tail");
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  };
  const std::string plain = build("short.csv", "plain", false);
  EXPECT_NE(plain.find("warning: the angle table reaches theta_s 40 degrees at theta_i 20"),
            std::string::npos)
      << plain;
  EXPECT_EQ(build("full.csv", "full", false).find("the angle table reaches"), std::string::npos);
  const std::string extended = build("short.csv", "extended", true);
  EXPECT_NE(extended.find("the angle table's tail is continued"), std::string::npos) << extended;

  const std::map<int, double> full = FidelityAgainstTheAbg(scratch + "full"),
                              with_tail = FidelityAgainstTheAbg(scratch + "extended"),
                              without = FidelityAgainstTheAbg(scratch + "plain");
  ASSERT_EQ(full.size(), 35u);
  ASSERT_EQ(with_tail.size(), 35u);
  for (const auto& [node, fidelity] : full)
    EXPECT_LT(with_tail.at(node), fidelity + 0.002) << "node " << node;
  EXPECT_GT(without.at(403), full.at(403) + 0.004);
}

}  // namespace
}  // namespace tabscatter::tool::test
