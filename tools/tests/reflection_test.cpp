// Reflection end to end, as a user runs it: a BRDF read with --reflection makes tables about the
// specular ray, which the library's rays follow, and every word the tool says of the set (the
// report, its JSON, the set's record that check shows, the verify page) names reflection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/sources/klems_basis.h"
#include "authoring/sources/tests/source_fixtures.h"
#include "scatter_model/geometry.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

// The mean direction trace prints: "mean direction    (l, m, n): theta T deg, phi P deg".
bool MeanDirection(const std::string& out, double& theta, double& phi) {
  const std::size_t at = out.find("mean direction");
  if (at == std::string::npos) return false;
  const std::size_t colon = out.find("): theta ", at);
  return colon != std::string::npos &&
         std::sscanf(out.c_str() + colon, "): theta %lf deg, phi %lf deg", &theta, &phi) == 2;
}

// A BRDF as an angle table: at theta_i 0..25 by 5 (phi_i `phi_i`), a Gaussian lobe 2 degrees
// wide about the direction 8 degrees beyond the specular ray in the plane of incidence,
// (theta_i + 8, 0); theta_s 0..60 by 0.5, phi_s 0..355 by 5.
std::string LobeBeyondTheSpecularRay(double phi_i) {
  std::string text = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  char line[128];
  for (int t = 0; t <= 25; t += 5) {
    const Direction centre = DirectionFromAngles(t + 8.0, 0.0);
    for (int s = 0; s <= 120; ++s) {
      for (int p = 0; p < 72; ++p) {
        if (s == 0 && p > 0) continue;
        const Direction d = DirectionFromAngles(0.5 * s, 5.0 * p);
        const double cosine = std::min(1.0, d.l * centre.l + d.m * centre.m + d.n * centre.n);
        const double angle = std::acos(cosine) * kDegreesPerRadian;
        std::snprintf(line, sizeof line, "%d,%g,%g,%d,%.9g\n", t, phi_i, 0.5 * s, 5 * p,
                      20.0 * std::exp(-0.5 * angle * angle / 4.0));
        text += line;
      }
    }
  }
  return text;
}

// The lobe's tables put the library's rays where the data put the light: at the node of theta 10
// the mean direction lies 8 degrees beyond the specular ray, at polar angle 18, at the node's own
// azimuth, for phi 0 and phi 90 alike (a flipped axis sends them to theta 2, a flipped azimuth to
// phi + 180). Written with phi_i named from the source (phi_i + 180), the same data are warned of.
TEST(Reflection, ABrdfLobeBeyondTheSpecularRayIsWhereTheLibrarySendsTheRays) {
  const std::string scratch = ScratchDirectory("reflection_lobe");
  std::ofstream(scratch + "brdf.csv") << LobeBeyondTheSpecularRay(0.0);
  const ToolRun build =
      RunTool({"build", "--from", scratch + "brdf.csv", "--isotropic", "--reflection", "--out",
               scratch + "tables", "--report", scratch + "report.json"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_NE(build.out.find("as angles data, a BRDF about the specular ray"), std::string::npos)
      << build.out;
  EXPECT_NE(build.out.find("integrating the reflectance at each node"), std::string::npos);
  EXPECT_NE(build.out.find("Transmission to give the host: "), std::string::npos);
  EXPECT_NE(build.out.find("(the mean in-grid part of the reflectance"), std::string::npos)
      << build.out;
  EXPECT_EQ(build.out.find("warning: "), std::string::npos) << build.out;
  EXPECT_NE(ReadText(scratch + "report.json").find("\"scatter\": \"reflection\""),
            std::string::npos);
  for (const double phi : {0.0, 90.0}) {
    const ToolRun trace = RunTool({"trace", "--tables", scratch + "tables", "--theta", "10",
                                   "--phi", std::to_string(phi), "--rays", "20000"});
    ASSERT_EQ(trace.status, 0) << trace.err;
    double theta = 0.0, mean_phi = 0.0;
    ASSERT_TRUE(MeanDirection(trace.out, theta, mean_phi)) << trace.out;
    EXPECT_NEAR(theta, 18.0, 0.3) << "phi " << phi << "\n" << trace.out;
    EXPECT_NEAR(std::remainder(mean_phi - phi, 360.0), 0.0, 1.0) << "phi " << phi;
  }
  const ToolRun check = RunTool({"check", scratch + "tables"});
  EXPECT_EQ(check.status, 0);
  EXPECT_NE(check.out.find(": reflection, the tables scatter about the specular ray"),
            std::string::npos)
      << check.out;

  std::ofstream(scratch + "from_source.csv") << LobeBeyondTheSpecularRay(180.0);
  const ToolRun named = RunTool({"build", "--from", scratch + "from_source.csv", "--isotropic",
                                 "--reflection", "--out", scratch + "named"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("warning: " + scratch +
                           "from_source.csv: the data peak at theta_s = theta_i, phi_s = phi_i "
                           "+ 180"),
            std::string::npos)
      << named.out;
  EXPECT_NE(named.out.find("at 5 of 5 incidences from 5 degrees"), std::string::npos);
  EXPECT_NE(named.out.find("add 180 to every phi_i"), std::string::npos);
}

// A Klems file's reflection block, as build and check report it: at normal incidence the
// hemispherical reflectance is the direct sum of value x projected solid angle over the outgoing
// patches (here 0.25 at every incidence), the set's record and the verify page say reflection,
// and the pair --reflection --reciprocal is refused in one line.
TEST(Reflection, AKlemsReflectionBlockBuildsAndIsNamedSo) {
  const std::string scratch = ScratchDirectory("reflection_klems");
  const authoring::KlemsBasis& basis = authoring::KlemsBasis::Full();
  const int n = basis.PatchCount();
  // A diffuse reflector of reflectance 0.25 with a specular spike holding 0.05 more.
  std::vector<double> matrix(static_cast<std::size_t>(n * n), 0.2 / kPi);
  for (int i = 0; i < n; ++i)
    matrix[static_cast<std::size_t>(i * n + i)] += 0.05 / basis.ProjectedSolidAngle(i);
  std::ofstream(scratch + "reflector.xml") << authoring::testing::KlemsXml(
      authoring::testing::SingleBlockFile(matrix, "Reflection Back"));

  const ToolRun without = RunTool(
      {"build", "--from", scratch + "reflector.xml", "--out", scratch + "no", "--side", "back"});
  EXPECT_NE(without.status, 0);
  EXPECT_EQ(LineCount(without.err), 1) << without.err;
  EXPECT_NE(without.err.find("(it has 'Reflection Back'); the file holds reflection alone: "
                             "--reflection reads its 'Reflection Back' block"),
            std::string::npos)
      << without.err;
  const ToolRun reciprocal = RunTool({"build", "--from", scratch + "reflector.xml", "--out",
                                      scratch + "no", "--reflection", "--reciprocal"});
  EXPECT_NE(reciprocal.status, 0);
  EXPECT_EQ(LineCount(reciprocal.err), 1) << reciprocal.err;
  EXPECT_NE(reciprocal.err.find("has no meaning for reflection"), std::string::npos)
      << reciprocal.err;

  const ToolRun build =
      RunTool({"build", "--from", scratch + "reflector.xml", "--side", "back", "--reflection",
               "--out", scratch + "tables", "--report", scratch + "report.json"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_NE(build.out.find("(Klems matrix, Reflection Back, band 'Visible')"), std::string::npos)
      << build.out;
  double hemispherical = 0.0;
  const std::size_t node = build.out.find("\n 101 ");
  ASSERT_NE(node, std::string::npos) << build.out;
  ASSERT_EQ(std::sscanf(build.out.c_str() + node, "\n 101 %*f %*f %lf", &hemispherical), 1);
  double direct = 0.0;
  for (int o = 0; o < n; ++o)
    direct += matrix[static_cast<std::size_t>(o)] * basis.ProjectedSolidAngle(o);
  EXPECT_NEAR(hemispherical, direct, 0.005 * direct);
  EXPECT_NEAR(direct, 0.25, 1e-9);
  EXPECT_NE(build.out.find("mean reflectance"), std::string::npos) << build.out;

  const ToolRun verify =
      RunTool({"verify", scratch + "tables", "--against", scratch + "reflector.xml", "--side",
               "back", "--reflection", "--rays", "2000", "--html", scratch + "page.html"});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  const std::string page = ReadText(scratch + "page.html");
  EXPECT_NE(page.find("reflection: a BRDF about the specular ray"), std::string::npos);
  EXPECT_NE(page.find("The source reflects "), std::string::npos);
}

// ABg is defined about the specular ray: --reflection makes the same set and says so.
TEST(Reflection, AModelAboutTheSpecularRayServesReflectionUnchanged) {
  const std::string scratch = ScratchDirectory("reflection_model");
  const std::vector<std::string> abg = {"build", "--model", "abg", "--A", "0.01", "--B", "0.001"};
  std::vector<std::string> plain = abg, reflected = abg;
  plain.insert(plain.end(), {"--out", scratch + "plain"});
  reflected.insert(reflected.end(), {"--reflection", "--out", scratch + "reflected"});
  const ToolRun one = RunTool(plain), two = RunTool(reflected);
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.out.find("is defined about the specular ray: the same tables serve a reflecting "
                         "surface"),
            std::string::npos)
      << two.out;
  for (const char* g : {"101", "304", "507"}) {
    const std::string name = std::string("/QLM/HOV4417WT") + g + ".bin";
    EXPECT_EQ(ReadText(scratch + "plain" + name), ReadText(scratch + "reflected" + name)) << g;
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
