// verify --against: its two verdicts, on sets and sources chosen so that each can fail alone, its
// picture, and its command line.
//
// The fixture is a lobe that is not round and sits off the straight-through ray (SkewedLobeSource:
// wider along x than along y, pushed outward), so a set mirrored, transposed or made from another
// lobe differs from it at every oblique node.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analytic_sources.h"
#include "direction_sampling.h"
#include "klems_source.h"
#include "scatter_model.h"
#include "scatter_source.h"
#include "source_files.h"
#include "source_tables.h"
#include "table_writer.h"
#include "tool_test_support.h"
#include "verify_against.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

// The set that build makes of `source`, written under `name`; with `mirrored`, every table's
// columns reversed (offset b -> -b: the pattern mirrored across the plane of incidence's normal
// line). Returns the set's directory.
std::string BuildSetFrom(const authoring::ScatterSource& source, const std::string& name, bool mirrored = false) {
  const std::string scratch = ScratchDirectory(name);
  auto set = authoring::TableSetOf(authoring::FitSourceTables(source));
  if (mirrored) {
    for (int slot = 0; slot < kTableCount; ++slot) {
      for (int r = 0; r < GridSize; ++r) {
        double* q = set->column_quantiles[slot] + r * kQuantileCount;
        std::reverse(q, q + kQuantileCount);
        for (int k = 0; k < kQuantileCount; ++k) q[k] = kMaxCoordinate - q[k];
      }
    }
  }
  std::string error;
  EXPECT_TRUE(WriteTableSet(scratch + "tables", *set, error)) << error;
  return scratch + "tables";
}

std::vector<NodeVerdict> Verify(const std::string& tables, const authoring::ScatterSource& source,
                                const std::string& library = "", bool slices = false) {
  AgainstSettings settings;
  settings.directory = tables;
  settings.library = library;
  settings.rays = 20000;
  settings.slices = slices;
  settings.private_library = true;
  return VerifyAgainst(source, settings);
}

const authoring::SkewedLobeSource& Lobe() {
  static const authoring::SkewedLobeSource lobe(0.03, 0.08, 0.6, 1.0);
  return lobe;
}

// Each verdict on its own: a set checked against its own source passes both; against another lobe,
// or mirrored, its tables are far from the data while the library still samples them; traced
// through a library that samples the next polar node's table, the rays leave the tables while the
// tables are as close to the data as ever.
TEST(VerifyAgainst, EachVerdictFailsOnItsOwnFault) {
  const std::string own = BuildSetFrom(Lobe(), "verdict_own");
  const std::string mirrored = BuildSetFrom(Lobe(), "verdict_mirrored", true);
  const authoring::SkewedLobeSource wider(0.045, 0.08, 0.6, 1.0);
  struct Case {
    std::string name, tables;
    const authoring::ScatterSource* source;
    std::string library;
    bool fidelity_ok_everywhere, sampling_ok_everywhere;
  };
  const std::vector<Case> cases = {
      {"own set", own, &Lobe(), "", true, true},
      {"another lobe", own, &wider, "", false, true},
      {"mirrored set", mirrored, &Lobe(), "", false, true},
      {"library taking another table", own, &Lobe(), TABSCATTER_OTHER_TABLE_LIBRARY, true, false},
  };
  for (const Case& c : cases) {
    const std::vector<NodeVerdict> verdicts = Verify(c.tables, *c.source, c.library);
    ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(kTableCount)) << c.name;
    int far = 0, off = 0;
    for (const NodeVerdict& v : verdicts) {
      far += v.fidelity_ok ? 0 : 1;
      off += v.sampling_ok ? 0 : 1;
      EXPECT_EQ(v.refused, 0) << c.name;
      if (c.fidelity_ok_everywhere) {
        EXPECT_LT(v.fidelity, 0.01) << c.name << " " << VerdictLine(v);
      }
    }
    // The mirror b -> -b leaves the nodes at normal incidence and at azimuth 90 (whose plane of
    // incidence runs along a) as they were: the other 23 must fail.
    if (c.fidelity_ok_everywhere) EXPECT_EQ(far, 0) << c.name;
    else EXPECT_GE(far, 23) << c.name;
    if (c.sampling_ok_everywhere) EXPECT_EQ(off, 0) << c.name;
    else EXPECT_EQ(off, kTableCount) << c.name;
  }
}

// The picture shows the data where they are: in the in-plane slice of node 501 (20 degrees) the
// lobe, pushed outward, peaks on the side away from the normal, and the sheet draws the source's
// peak at that angle; the three series all appear.
TEST(VerifyAgainst, PictureDrawsEachSliceWhereItsDataAre) {
  const std::string tables = BuildSetFrom(Lobe(), "verdict_picture");
  const std::vector<NodeVerdict> verdicts = Verify(tables, Lobe(), "", true);
  const std::string png = ScratchDirectory("verdict_picture_png") + "sheet.png";
  WriteVerifySheet(png, verdicts, "skewed lobe against itself");
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  ASSERT_EQ(width, kSheetWidth);
  ASSERT_EQ(height, kSheetHeight);
  auto is = [&](int x, int y, int r, int g, int b) {
    const unsigned char* p = pixels + 3 * (static_cast<std::size_t>(y) * width + x);
    return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
  };
  const NodeVerdict& v = verdicts[TableSlot(501)];
  const BsdfSlice& slice = v.in_plane;
  const std::size_t peak = std::max_element(slice.source.begin(), slice.source.end()) - slice.source.begin();
  ASSERT_GT(slice.angle[peak], 5.0);  // outward: the data's own peak, on the positive side
  const SlicePanel panel = PanelOfSlice(v, true);
  int top_y = height, top_x = -1, tables_pixels = 0, library_pixels = 0;
  for (int y = panel.y; y < panel.y + panel.height; ++y) {
    for (int x = panel.x; x < panel.x + panel.width; ++x) {
      if (is(x, y, 31, 119, 180) && y < top_y) {
        top_y = y;
        top_x = x;
      }
      tables_pixels += is(x, y, 44, 160, 44) ? 1 : 0;
      library_pixels += is(x, y, 214, 39, 40) ? 1 : 0;
    }
  }
  stbi_image_free(pixels);
  ASSERT_GE(top_x, 0) << "no source line in the panel";
  const double drawn = panel.angle_low + (top_x - panel.x + 0.5) * (panel.angle_high - panel.angle_low) / panel.width;
  const double bin = (panel.angle_high - panel.angle_low) / 25.0;
  EXPECT_NEAR(drawn, slice.angle[peak], 1.5 * bin);
  EXPECT_GT(tables_pixels, 20);
  EXPECT_GT(library_pixels, 20);
}

TEST(VerifyAgainstCommand, AbgSetAgainstItsModelAndAnother) {
  const std::string tables = BuildSetFrom(authoring::AbgSource(0.03, 0.001, 2.0), "against_abg");
  const ToolRun same = RunTool({"verify", tables, "--model", "abg", "--A", "0.03", "--B", "0.001", "--g", "2"});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("ok: the library samples the set's tables at all 35 nodes"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("ok: the tables lie within 2% of ABg A=0.03 B=0.001 g=2 at all 35 nodes"), std::string::npos)
      << same.out;
  EXPECT_EQ(LineCount(same.out), 3 + kTableCount + 2) << same.out;  // heading, header, nodes, two verdicts

  // Twice the B: a knee 1.4 times as wide; the library is fine, the data are other.
  const ToolRun other = RunTool({"verify", tables, "--model", "abg", "--A", "0.03", "--B", "0.002", "--g", "2"});
  EXPECT_EQ(other.status, 1) << other.out << other.err;
  EXPECT_NE(other.out.find("ok: the library samples the set's tables"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("FAILED: at 35 of 35 nodes the tables lie further than 2% from ABg A=0.03 B=0.002 g=2"),
            std::string::npos)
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

// A Klems file built and verified from the command line at the defaults, in the file's own patches.
TEST(VerifyAgainstCommand, KlemsSetAgainstItsFileInTheFilesPatches) {
  const std::string scratch = ScratchDirectory("against_klems");
  WriteKlemsLobe(scratch + "lobe.xml");
  const ToolRun build = RunTool({"build", "--from", scratch + "lobe.xml", "--out", scratch + "tables"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const ToolRun run = RunTool({"verify", scratch + "tables", "--against", scratch + "lobe.xml"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("in the source's 145 patches"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ok: the tables lie within"), std::string::npos) << run.out;
}

// Scattered points (no grid) at five incidences, not declared isotropic, through the command line
// as a user runs it: `build --from` finds the angle table by its content, and `verify --against`
// takes the same file. The nodes between and beyond the measured incidences are blended and
// extrapolated as the builder plans them.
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
  EXPECT_NE(run.out.find("ok: the tables lie within"), std::string::npos) << run.out;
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
      {{"--model", "abg", "--tolerance", "0"}, "--tolerance must lie between 0 and 1"},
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
