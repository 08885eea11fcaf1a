// The example inputs in examples/ as a user first meets them: both build with a report, the report
// says in plain words what the tables lose, and both sets reproduce their data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after `key` in `text`.
double NumberAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1.0;
  return std::stod(text.substr(at + key.size(), 24));
}

TEST(Examples, DiffuserFilmBuildsWarnsOfTheLightOutsideAndVerifies) {
  const std::string scratch = ScratchDirectory("examples_diffuser");
  const std::string source = std::string(TABSCATTER_EXAMPLES) + "/diffuser-film.csv";
  const ToolRun build = RunTool({"build", "--from", source, "--isotropic", "--out", scratch + "diffuser",
                                 "--report", scratch + "reports/diffuser.json"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");
  // Some 16% of the film's light goes wider than the tables reach; the report says so once, for
  // the set, and recommends the mean in-grid part (about 0.72 of a transmittance of 0.85).
  EXPECT_NE(build.out.find("\nwarning: 16% of the transmitted light scatters beyond the tables' reach"),
            std::string::npos) << build.out;
  EXPECT_NEAR(NumberAfter(build.out, "Transmission to give the host: "), 0.719, 0.01) << build.out;
  const std::string json = ReadText(scratch + "reports/diffuser.json");
  EXPECT_NEAR(NumberAfter(json, "\"outside_share\": "), 0.157, 0.01) << json;

  const ToolRun verify = RunTool({"verify", scratch + "diffuser", "--against", source, "--isotropic"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("ok: the tables lie within 2% of " + source + " at all 35 nodes"), std::string::npos)
      << verify.out;
}

TEST(Examples, RollerShadeBuildsWithItsLightNearTheRayAndVerifies) {
  const std::string scratch = ScratchDirectory("examples_shade");
  const std::string source = std::string(TABSCATTER_EXAMPLES) + "/roller-shade.xml";
  const ToolRun build = RunTool({"build", "--from", source, "--out", scratch + "shade", "--report",
                                 scratch + "shade.json"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.out.substr(0, build.out.find('\n')), "reading " + source + " as klems data");
  // The fabric's light stays near the ray: no warning for the set. At normal incidence the tables
  // hold all but its thin diffuse floor of its transmittance, 0.0107.
  EXPECT_EQ(build.out.find("\nwarning:"), std::string::npos) << build.out;
  const std::string json = ReadText(scratch + "shade.json");
  const double in_grid = NumberAfter(json.substr(json.find("\"grid_index\": 101")), "\"in_grid\": ");
  EXPECT_NEAR(in_grid, 0.0107, 0.0107 * 0.01) << json;
  // Its transmittance falls with the angle of incidence, as its openness does: by a tenth at 20
  // degrees.
  EXPECT_NEAR(NumberAfter(build.out, "Transmission to give the host: "), 0.0102, 0.0003) << build.out;
  // The patch edges, steps of 8 to 17 times, are what the tables find hardest; they still hold the
  // file within verify's tolerance at every node.
  const ToolRun verify = RunTool({"verify", scratch + "shade", "--against", source});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("ok: the tables lie within 2% of " + source + " at all 35 nodes"), std::string::npos)
      << verify.out;
}

}  // namespace
}  // namespace tabscatter::tool::test
