// verify --against: a set made from a source agrees with that source node by node, a set made from
// another source does not, the picture is written, and bad input is one line.
//
// The sets come from the resampler (the densities `build` writes) and `build --from`; the check
// runs the real library through the tool's own code, and the command line as a user runs it.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analytic_sources.h"
#include "klems_source.h"
#include "direction_sampling.h"
#include "source_tables.h"
#include "table_writer.h"
#include "scatter_model.h"
#include "scatter_source.h"
#include "source_files.h"
#include "tool_test_support.h"
#include "verify_against.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

// The set that build makes of `source`; returns its directory.
std::string BuildSetFrom(const authoring::ScatterSource& source, const std::string& name) {
  const std::string scratch = ScratchDirectory(name);
  std::string error;
  EXPECT_TRUE(WriteTableSet(scratch + "tables", *authoring::TableSetOf(authoring::FitSourceTables(source)), error))
      << error;
  return scratch + "tables";
}

std::vector<NodeVerdict> Verify(const std::string& tables, const authoring::ScatterSource& source, long long rays,
                                bool slices = false) {
  AgainstSettings settings;
  settings.directory = tables;
  settings.rays = rays;
  settings.slices = slices;
  settings.density = [&](int, const Direction& k) { return ModelOffsetDensity(source, k); };
  settings.binning = RingSectorBinning();
  return VerifyAgainst(settings);
}

TEST(VerifyAgainst, SetAgreesWithItsOwnSourceAndNotWithAWiderOne) {
  const authoring::GaussianSource lobe(8.0, 0.9), wider(10.0, 0.9);
  const std::string tables = BuildSetFrom(lobe, "against_lobe");

  const auto same = Verify(tables, lobe, 20000, true);
  ASSERT_EQ(same.size(), static_cast<std::size_t>(kTableCount));
  for (const NodeVerdict& v : same) {
    EXPECT_TRUE(v.agrees) << VerdictLine(v);
    EXPECT_EQ(v.refused, 0);
    EXPECT_GE(v.bins, 100);
    // The lobe lies well inside the grid, and its BSDF depends on the angle from the
    // straight-through ray alone: in_grid is its transmittance, 0.9 cos(theta) to within the
    // lobe's spread of cos(theta_s).
    EXPECT_NEAR(v.in_grid, 0.9 * std::cos(v.theta / kDegreesPerRadian), 0.003) << v.grid_index;
    // At the straight-through ray the BSDF is the peak; the middle slice bin is its mean over a
    // strip 0.05 wide, a little lower.
    ASSERT_FALSE(v.in_plane.angle.empty());
    const std::size_t middle = v.in_plane.angle.size() / 2;
    EXPECT_NEAR(v.in_plane.source[middle] / lobe.peak(), 0.97, 0.03) << v.grid_index;
    EXPECT_NEAR(v.in_plane.library[middle] / v.in_plane.source[middle], 1.0, 0.15) << v.grid_index;
    // The tables themselves hold the lobe to well under a percent, beyond what these rays resolve.
    EXPECT_LT(v.table_distance, 0.01) << v.grid_index;
    EXPECT_GT(v.table_detectable_rays, 20000) << v.grid_index;
  }

  // The sheet of slices is written whole and decodes to its stated size.
  const std::string png = ScratchDirectory("against_lobe_png") + "sheet.png";
  WriteVerifySheet(png, same, "lobe against itself");
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  stbi_image_free(pixels);
  EXPECT_EQ(width, kSheetWidth);
  EXPECT_EQ(height, kSheetHeight);

  const auto other = Verify(tables, wider, 20000);
  const auto failing = std::count_if(other.begin(), other.end(), [](const NodeVerdict& v) { return !v.agrees; });
  EXPECT_EQ(failing, kTableCount);
  for (const NodeVerdict& v : other) EXPECT_GT(v.table_distance, 0.05) << v.grid_index;
}

}  // namespace
}  // namespace tabscatter::tool::test

namespace tabscatter::tool::test {
namespace {

TEST(VerifyAgainstCommand, AbgSetAgainstItsModelAndAnother) {
  const std::string tables = BuildSetFrom(authoring::AbgSource(0.03, 0.001, 2.0), "against_abg");
  const std::string png = ScratchDirectory("against_abg_png") + "abg.png";
  const ToolRun same = RunTool({"verify", tables, "--model", "abg", "--A", "0.03", "--B", "0.001", "--g", "2",
                                "--rays", "20000", "--png", png});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("ok: the library reproduces ABg A=0.03 B=0.001 g=2 at all 35 nodes"), std::string::npos)
      << same.out;
  EXPECT_EQ(LineCount(same.out), 3 + kTableCount + 2) << same.out;  // heading, header, nodes, picture, summary
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  stbi_image_free(pixels);
  EXPECT_EQ(width, kSheetWidth);
  EXPECT_EQ(height, kSheetHeight);

  // Twice the B: a knee 1.4 times as wide, and every node fails.
  const ToolRun other = RunTool({"verify", tables, "--model", "abg", "--A", "0.03", "--B", "0.002", "--g", "2",
                                 "--rays", "20000"});
  EXPECT_EQ(other.status, 1) << other.out << other.err;
  EXPECT_NE(other.out.find("FAILED: 35 of 35 nodes disagree with ABg A=0.03 B=0.002 g=2"), std::string::npos)
      << other.out;
}

// A Klems Full file whose transmission is a lobe about the straight-through patch: for incident
// patch i and outgoing patch j, BTDF = 3 exp(-gamma^2 / (2 (12 deg)^2)) + 0.02, gamma the angle
// between the patches' centres (both directions of travel).
void WriteKlemsLobe(const std::string& path) {
  const authoring::KlemsBasis& basis = authoring::KlemsBasis::Full();
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WindowElement>\n<Optical>\n<Layer>\n"
      << "<DataDefinition>\n<IncidentDataStructure>Columns</IncidentDataStructure>\n"
      << "<AngleBasis>\n<AngleBasisName>LBNL/Klems Full</AngleBasisName>\n";
  for (const authoring::KlemsRing& ring : basis.Rings()) {
    out << "<AngleBasisBlock><Theta>" << 0.5 * (ring.theta_low + ring.theta_high) << "</Theta><nPhis>"
        << ring.phi_count << "</nPhis><ThetaBounds><LowerTheta>" << ring.theta_low << "</LowerTheta><UpperTheta>"
        << ring.theta_high << "</UpperTheta></ThetaBounds></AngleBasisBlock>\n";
  }
  out << "</AngleBasis>\n</DataDefinition>\n<WavelengthData>\n<Wavelength unit=\"Integral\">Visible</Wavelength>\n"
      << "<WavelengthDataBlock>\n<WavelengthDataDirection>Transmission Front</WavelengthDataDirection>\n"
      << "<ColumnAngleBasis>LBNL/Klems Full</ColumnAngleBasis>\n<RowAngleBasis>LBNL/Klems Full</RowAngleBasis>\n"
      << "<ScatteringDataType>BTDF</ScatteringDataType>\n<ScatteringData>\n";
  const double width = 12.0 / kDegreesPerRadian;
  for (int j = 0; j < basis.PatchCount(); ++j) {  // rows: outgoing patches
    const authoring::SourceIncidence o = basis.PatchCentre(j);
    const Direction d = DirectionFromAngles(o.theta, o.phi);
    for (int i = 0; i < basis.PatchCount(); ++i) {
      const authoring::SourceIncidence c = basis.PatchCentre(i);
      const Direction k = DirectionFromAngles(c.theta, c.phi);
      const double gamma = std::acos(std::clamp(k.l * d.l + k.m * d.m + k.n * d.n, -1.0, 1.0));
      out << 3.0 * std::exp(-0.5 * gamma * gamma / (width * width)) + 0.02 << (i + 1 < basis.PatchCount() ? "," : "\n");
    }
  }
  out << "</ScatteringData>\n</WavelengthDataBlock>\n</WavelengthData>\n</Layer>\n</Optical>\n</WindowElement>\n";
}

TEST(VerifyAgainstCommand, KlemsSetAgainstItsFileInTheFilesPatches) {
  const std::string scratch = ScratchDirectory("against_klems");
  WriteKlemsLobe(scratch + "lobe.xml");
  const auto source = authoring::OpenScatterSource(scratch + "lobe.xml", authoring::SourceFormat::kKlems, {});
  const std::string tables = BuildSetFrom(*source, "against_klems_set");
  // 5000 rays: the patches' sharp edges and the lobe's low floor are what a table of 101
  // percentiles per row represents least well; from about 10^5 rays per node the test resolves
  // that (the outermost patches then hold some 10-25% more rays than the file says).
  const ToolRun run = RunTool({"verify", tables, "--against", scratch + "lobe.xml", "--rays", "5000"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("in the file's 145 Klems patches"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ok: the library reproduces"), std::string::npos) << run.out;
}

// An angle table measured at phi_i = 0 and theta_i = 0, 10, 20 only, declared isotropic: every node
// blends turned copies of these, and the nodes at 5 and 15 degrees blend two incidences.
TEST(VerifyAgainstCommand, IsotropicAngleTableSetAgainstItsFile) {
  const std::string scratch = ScratchDirectory("against_angles");
  const std::string csv = scratch + "lobe.csv";
  {
    std::ofstream out(csv);
    out << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
    const double width = 8.0 / kDegreesPerRadian;
    for (int theta_i : {0, 10, 20}) {
      const Direction k = DirectionFromAngles(theta_i, 0.0);
      for (int theta_s = 0; theta_s <= 88; theta_s += 2) {
        for (int phi_s = 0; phi_s < 360; phi_s += 5) {
          const Direction d = DirectionFromAngles(theta_s, phi_s);
          const double gamma = std::acos(std::clamp(k.l * d.l + k.m * d.m + k.n * d.n, -1.0, 1.0));
          out << theta_i << ",0," << theta_s << "," << phi_s << ","
              << 5.0 * std::exp(-0.5 * gamma * gamma / (width * width)) + 0.01 << "\n";
        }
      }
    }
  }
  authoring::SourceOptions options;
  options.isotropic = true;
  const auto source = authoring::OpenScatterSource(csv, authoring::SourceFormat::kAngles, options);
  const std::string tables = BuildSetFrom(*source, "against_angles_set");
  const ToolRun run = RunTool({"verify", tables, "--against", csv, "--isotropic", "--rays", "5000"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("ok: the library reproduces"), std::string::npos) << run.out;
}

// Scattered points (no grid) at five incidences, not declared isotropic, through the command line
// as a user runs it: `build --from` finds the angle table by its content, and `verify --against`
// takes the same file. The nodes between and beyond the measured incidences are blended and
// extrapolated as the resampler plans them.
TEST(VerifyAgainstCommand, ScatteredAngleTableBuiltAndVerifiedFromTheCommandLine) {
  const std::string scratch = ScratchDirectory("against_scattered");
  const std::string csv = scratch + "scattered.csv";
  {
    std::ofstream out(csv);
    out << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double width = 8.0 / kDegreesPerRadian;
    const double incidences[][2] = {{0, 0}, {10, 0}, {10, 90}, {20, 0}, {20, 90}};
    for (const auto& incidence : incidences) {
      const Direction k = DirectionFromAngles(incidence[0], incidence[1]);
      for (int i = 0; i < 4000; ++i) {
        // Evenly over the cap within 60 degrees of the normal.
        const double theta_s = std::acos(1.0 - unit(random) * 0.5) * kDegreesPerRadian;
        const double phi_s = 360.0 * unit(random);
        const Direction d = DirectionFromAngles(theta_s, phi_s);
        const double gamma = std::acos(std::clamp(k.l * d.l + k.m * d.m + k.n * d.n, -1.0, 1.0));
        out << incidence[0] << "," << incidence[1] << "," << theta_s << "," << phi_s << ","
            << 5.0 * std::exp(-0.5 * gamma * gamma / (width * width)) + 0.01 << "\n";
      }
    }
  }
  const ToolRun build = RunTool({"build", "--from", csv, "--out", scratch + "tables"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_NE(build.out.find("built 35 tables"), std::string::npos) << build.out;
  const ToolRun run = RunTool({"verify", scratch + "tables", "--against", csv, "--rays", "5000"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("ok: the library reproduces"), std::string::npos) << run.out;
}

TEST(VerifyAgainstCommand, BadInputIsOneLineAndWritesNothing) {
  const std::string scratch = ScratchDirectory("against_bad");
  const std::string tables = BuildSetFrom(authoring::LambertianSource(0.8), "against_bad_set");
  {
    std::ofstream(scratch + "no_header.csv") << "1,2,3,4,5\n";
    std::ofstream(scratch + "grid.csv") << "grid_index,row,col,density\n101,0,0,1\n";
    std::ofstream(scratch + "broken.xml") << "<?xml version=\"1.0\"?>\n<WindowElement><Optical>\n";
  }
  struct Bad {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::string png = scratch + "x.png";
  const Bad bad[] = {
      {{"--against", scratch + "missing.csv"}, scratch + "missing.csv"},
      {{"--against", scratch + "no_header.csv"}, scratch + "no_header.csv"},
      {{"--against", scratch + "grid.csv"}, "holds no scatter data in angle space"},
      {{"--against", scratch + "broken.xml"}, scratch + "broken.xml: line"},
      {{"--model", "abg", "--A", "0.03", "--B", "-1", "--g", "2"}, "--B -1 must be above 0"},
      {{"--model", "lobe"}, "--model: lobe not in {abg}"},
      {{"--A", "0.03"}, "--A requires --model"},
      {{"--model", "abg", "--against", scratch + "grid.csv"}, "excludes"},
      {{}, "--png needs --against FILE or --model NAME"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args{"verify", tables, "--rays", "1000", "--png", png};
    args.insert(args.end(), b.args.begin(), b.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << b.expected;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(b.expected), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(png)) << b.expected;
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
