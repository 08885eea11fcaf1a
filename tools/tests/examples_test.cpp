// The example inputs in examples/ as a user first meets them: each builds with a report, the report
// says in plain words what the tables lose, and each set reproduces its data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scatter_model/scatter_model.h"
#include "tests/support/table_fixtures.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

// The number after `key` in `text`.
double NumberAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1.0;
  return std::stod(text.substr(at + key.size(), 24));
}

// Mirrors every table of the set in `directory` across the plane of incidence (offset b -> -b):
// each row's column quantiles reversed and reflected, x_k -> 127 - x_{100-k}.
void MirrorAcrossThePlaneOfIncidence(const std::string& directory) {
  for (int slot = 0; slot < kTableCount; ++slot) {
    const std::string file = testing::TableFileOf(directory, GridIndexOfSlot(slot));
    std::vector<double> values(kTableFileValues);
    {
      std::ifstream in(file, std::ios::binary);
      in.read(reinterpret_cast<char*>(values.data()),
              static_cast<std::streamsize>(kTableFileBytes));
      ASSERT_TRUE(in) << file;
    }
    for (int row = 0; row < GridSize; ++row) {
      double* q =
          values.data() + kQuantileCount + 1 + static_cast<std::size_t>(row) * kQuantileCount;
      std::vector<double> mirrored(kQuantileCount);
      for (int k = 0; k < kQuantileCount; ++k)
        mirrored[k] = kMaxCoordinate - q[kQuantileCount - 1 - k];
      std::copy(mirrored.begin(), mirrored.end(), q);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(kTableFileBytes));
    ASSERT_TRUE(out) << file;
  }
}

TEST(Examples, DiffuserFilmBuildsWarnsOfTheLightOutsideAndVerifies) {
  const std::string scratch = ScratchDirectory("examples_diffuser");
  const std::string source = std::string(TABSCATTER_EXAMPLES) + "/diffuser-film.csv";
  const ToolRun build =
      RunTool({"build", "--from", source, "--isotropic", "--out", scratch + "diffuser", "--report",
               scratch + "reports/diffuser.json"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");
  // Some 16% of the film's light goes wider than the tables reach; the report says so once, for
  // the set, and recommends the mean in-grid part (about 0.72 of a transmittance of 0.85).
  EXPECT_NE(
      build.out.find("\nwarning: 16% of the transmitted light scatters beyond the tables' reach"),
      std::string::npos)
      << build.out;
  EXPECT_NEAR(NumberAfter(build.out, "Transmission to give the host: "), 0.719, 0.01) << build.out;
  const std::string json = ReadText(scratch + "reports/diffuser.json");
  EXPECT_NEAR(NumberAfter(json, "\"outside_share\": "), 0.157, 0.01) << json;

  const ToolRun verify =
      RunTool({"verify", scratch + "diffuser", "--against", source, "--isotropic"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("ok: the tables lie within 2% of " + source + " at all 35 nodes"),
            std::string::npos)
      << verify.out;
}

TEST(Examples, RollerShadeBuildsWithItsLightNearTheRayAndVerifies) {
  const std::string scratch = ScratchDirectory("examples_shade");
  const std::string source = std::string(TABSCATTER_EXAMPLES) + "/roller-shade.xml";
  const ToolRun build = RunTool(
      {"build", "--from", source, "--out", scratch + "shade", "--report", scratch + "shade.json"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(
      build.out.substr(0, build.out.find('\n')),
      "reading " + source + " as BSDF XML data (Klems matrix, Transmission Front, band 'Visible')");
  // The fabric's light stays near the ray: no warning for the set. At normal incidence the tables
  // hold all but its thin diffuse floor of its transmittance, 0.0107.
  EXPECT_EQ(build.out.find("\nwarning:"), std::string::npos) << build.out;
  const std::string json = ReadText(scratch + "shade.json");
  const double in_grid =
      NumberAfter(json.substr(json.find("\"grid_index\": 101")), "\"in_grid\": ");
  EXPECT_NEAR(in_grid, 0.0107, 0.0107 * 0.01) << json;
  // Its transmittance falls with the angle of incidence, as its openness does: by a tenth at 20
  // degrees.
  EXPECT_NEAR(NumberAfter(build.out, "Transmission to give the host: "), 0.0102, 0.0003)
      << build.out;
  // The patch edges, steps of 8 to 17 times, are what the tables find hardest; they still hold the
  // file within verify's tolerance at every node.
  const ToolRun verify = RunTool({"verify", scratch + "shade", "--against", source});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("ok: the tables lie within 2% of " + source + " at all 35 nodes"),
            std::string::npos)
      << verify.out;

  // The same set mirrored across the plane of incidence: the library still samples its tables, but
  // at most nodes they are no longer the file's (23 of 35 when this was written; at normal
  // incidence the fabric is its own mirror image).
  MirrorAcrossThePlaneOfIncidence(scratch + "shade");
  const ToolRun mirrored = RunTool({"verify", scratch + "shade", "--against", source});
  EXPECT_EQ(mirrored.status, 1) << mirrored.out;
  EXPECT_NE(mirrored.out.find("ok: the library samples the set's tables"), std::string::npos)
      << mirrored.out;
  const auto failed = mirrored.out.find("FAILED: at ");
  ASSERT_NE(failed, std::string::npos) << mirrored.out;
  EXPECT_GE(std::stoi(mirrored.out.substr(failed + 11)), 20) << mirrored.out;
  EXPECT_NE(mirrored.out.find(" of 35 nodes the tables lie further than 2% from " + source, failed),
            std::string::npos)
      << mirrored.out;
}

// The mirror's scan (a BRDF: a core falling as rho^-4 over a skirt falling as rho^-2, 3% noise),
// read with --reflection. fit auto needs both terms: abg2 is chosen by far (one ABg, a floor or
// the K-correlation form miss it by 0.12 to 0.21 in log10 against abg2's 0.013, the noise), finds
// the generator's parameters (examples/make_examples.cpp) within a few standard errors and its
// reflectance, and names its build as reflection. The set built from the scan keeps all but
// about 1% of the light (the skirt beyond the tables' reach), says reflectance throughout, and
// verifies against the scan.
TEST(Examples, MirrorScanNeedsTwoTermsAndItsReflectionSetVerifies) {
  const std::string scratch = ScratchDirectory("examples_mirror");
  const std::string source = std::string(TABSCATTER_EXAMPLES) + "/mirror-brdf.csv";
  const ToolRun fit =
      RunTool({"fit", "auto", source, "--reflection", "--json", scratch + "fit.json"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_NE(fit.out.find("\n* abg2 "), std::string::npos) << fit.out;
  EXPECT_NE(fit.out.find("\nchosen: abg2: a second term is needed"), std::string::npos) << fit.out;
  EXPECT_NE(fit.out.find(" --reflection --out DIR\n"), std::string::npos) << fit.out;
  const nlohmann::json json = nlohmann::json::parse(ReadText(scratch + "fit.json"));
  EXPECT_EQ(json["scatter"], "reflection");
  EXPECT_EQ(json["chosen"], "abg2");
  EXPECT_NE(json["build"].get<std::string>().find(" --reflection "), std::string::npos);
  const nlohmann::json* two = nullptr;
  for (const nlohmann::json& model : json["models"])
    if (model["model"] == "abg2") two = &model;
  ASSERT_NE(two, nullptr) << json.dump();
  for (const nlohmann::json& model : json["models"]) {
    if (&model == two) continue;
    EXPECT_GT(model["bic"].get<double>(), (*two)["bic"].get<double>() + 1000.0) << model.dump();
    EXPECT_GT(model["rms_log10_residual"].get<double>(), 0.1) << model.dump();
  }
  EXPECT_NEAR((*two)["rms_log10_residual"].get<double>(), 0.03 / std::log(10.0), 0.001);
  const struct {
    const char* name;
    double truth;
  } parameters[] = {{"A1", 4e-5}, {"B1", 5e-8}, {"g1", 4.0},
                    {"A2", 2e-3}, {"B2", 1e-2}, {"g2", 2.0}};
  for (const auto& p : parameters) {
    const double value = (*two)[p.name].get<double>();
    const double sigma = (*two)[std::string("sigma_") + p.name].get<double>();
    EXPECT_LT(std::fabs(value - p.truth), 4.0 * sigma) << p.name << " " << value << " +- " << sigma;
  }
  // The generator's hemispherical reflectance at normal incidence is 0.9116.
  EXPECT_NEAR((*two)["transmittance_normal_incidence"].get<double>(), 0.9116, 0.005);

  const ToolRun build = RunTool({"build", "--from", source, "--reflection", "--out",
                                 scratch + "mirror", "--report", scratch + "mirror.json"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");
  EXPECT_NE(build.out.find("as inplane data, a BRDF about the specular ray"), std::string::npos)
      << build.out;
  EXPECT_EQ(build.out.find("warning:"), std::string::npos) << build.out;
  EXPECT_NE(build.out.find("; mean reflectance 0.91"), std::string::npos) << build.out;
  EXPECT_NE(build.out.find("(the mean in-grid part of the reflectance, by which the host weights "
                           "each reflected ray;"),
            std::string::npos)
      << build.out;
  EXPECT_NEAR(NumberAfter(build.out, "Transmission to give the host: "), 0.903, 0.005) << build.out;
  const std::string report = ReadText(scratch + "mirror.json");
  EXPECT_NE(report.find("\"scatter\": \"reflection\""), std::string::npos) << report;
  EXPECT_NEAR(NumberAfter(report, "\"outside_share\": "), 0.0087, 0.003) << report;

  const ToolRun verify =
      RunTool({"verify", scratch + "mirror", "--against", source, "--reflection"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_EQ(verify.out.find("warning:"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("ok: the tables lie within 2% of " + source + " at all 35 nodes"),
            std::string::npos)
      << verify.out;
}

}  // namespace
}  // namespace tabscatter::tool::test
