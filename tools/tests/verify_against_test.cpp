// verify --against: its two verdicts, on sets and sources chosen so that each can fail alone, its
// picture, and its command line.
//
// The fixture is a lobe that is not round and sits off the straight-through ray (SkewedLobeSource:
// wider along x than along y, pushed outward), so a set mirrored, transposed or made from another
// lobe differs from it at every oblique node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "authoring/sources/analytic_sources.h"
#include "authoring/sources/klems_basis.h"
#include "authoring/sources/scatter_source.h"
#include "authoring/sources/source_files.h"
#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "authoring/tables/set_fitting.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/table_fixtures.h"
#include "tools/commands/verify_against.h"
#include "tools/drawing/picture.h"
#include "tools/tests/tool_test_support.h"
#include "verification/node_comparison.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

// The set that build makes of `source`, written under `name`; with `mirrored`, every table's
// columns reversed (offset b -> -b: the pattern mirrored across the plane of incidence's normal
// line). Returns the set's directory.
std::string BuildSetFrom(const authoring::ScatterSource& source, const std::string& name,
                         bool mirrored = false) {
  const std::string scratch = ScratchDirectory(name);
  auto set = authoring::TableSetOf(authoring::FitTableSet(source));
  if (mirrored) {
    for (int slot = 0; slot < kTableCount; ++slot) {
      for (int r = 0; r < GridSize; ++r) {
        double* q = set->column_quantiles[slot] + r * kQuantileCount;
        std::reverse(q, q + kQuantileCount);
        for (int k = 0; k < kQuantileCount; ++k) q[k] = kMaxCoordinate - q[k];
      }
    }
  }
  tabscatter::testing::WriteSet(scratch + "tables", *set);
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

void WriteKlemsLobe(const std::string& path);

// Each verdict on its own: a set checked against its own source passes both; against another lobe,
// a data file that is not the set's, or mirrored, its tables are far from the data while the
// library still samples them; traced through a library that samples the next polar node's table,
// the rays leave the tables while the tables are as close to the data as ever.
TEST(VerifyAgainst, EachVerdictFailsOnItsOwnFault) {
  const std::string own = BuildSetFrom(Lobe(), "verdict_own");
  const std::string mirrored = BuildSetFrom(Lobe(), "verdict_mirrored", true);
  const authoring::SkewedLobeSource wider(0.045, 0.08, 0.6, 1.0);
  // The wrong file: a Klems file of a round 12-degree lobe, read as verify --against reads it.
  const std::string klems = ScratchDirectory("verdict_wrong_file") + "lobe.xml";
  WriteKlemsLobe(klems);
  const auto wrong_file = authoring::OpenScatterSource(klems, authoring::DetectSourceFormat(klems),
                                                       authoring::SourceOptions{});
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
      {"the wrong file", own, wrong_file.get(), "", false, true},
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
    if (c.fidelity_ok_everywhere) {
      EXPECT_EQ(far, 0) << c.name;
    } else {
      EXPECT_GE(far, 23) << c.name;
    }
    EXPECT_EQ(off, c.sampling_ok_everywhere ? 0 : kTableCount) << c.name;
  }
}

// Whether the sheet at `png` shows node 501's in-plane slice where its data are: the source's line
// peaking at the angle of the data's own peak (the lobe, pushed outward, peaks on the side away
// from the normal), and the tables' line and the library's points present in the panel.
::testing::AssertionResult SheetShowsTheSlice(const std::string& png, const NodeVerdict& v) {
  const PngPixels sheet = ReadPng(png);
  if (sheet.width != kSheetWidth || sheet.height != kSheetHeight) {
    return ::testing::AssertionFailure()
           << png << ": " << sheet.width << " x " << sheet.height << ", not a sheet";
  }
  auto is = [&](int x, int y, int r, int g, int b) {
    const unsigned char* p = sheet.At(x, y);
    return std::abs(p[0] - r) < 8 && std::abs(p[1] - g) < 8 && std::abs(p[2] - b) < 8;
  };
  const BsdfSlice& slice = v.in_plane;
  const std::size_t peak =
      std::max_element(slice.source.begin(), slice.source.end()) - slice.source.begin();
  const SlicePanel panel = PanelOfSlice(v, true);
  int top_y = sheet.height, top_x = -1, tables_pixels = 0, library_pixels = 0;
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
  if (top_x < 0) return ::testing::AssertionFailure() << "no source line in the panel";
  const double drawn = panel.angle_low +
                       (top_x - panel.x + 0.5) * (panel.angle_high - panel.angle_low) / panel.width;
  const double bin = (panel.angle_high - panel.angle_low) / 25.0;
  if (std::fabs(drawn - slice.angle[peak]) > 1.5 * bin) {
    return ::testing::AssertionFailure()
           << "the source's peak drawn at " << drawn << " deg, its data's at " << slice.angle[peak];
  }
  if (tables_pixels <= 20 || library_pixels <= 20) {
    return ::testing::AssertionFailure() << tables_pixels << " pixels of the tables' line, "
                                         << library_pixels << " of the library's points";
  }
  return ::testing::AssertionSuccess();
}

// The picture shows the data where they are; a blank sheet of the same size does not pass the
// same check, so the check sees what is drawn.
TEST(VerifyAgainst, PictureDrawsEachSliceWhereItsDataAre) {
  const std::string tables = BuildSetFrom(Lobe(), "verdict_picture");
  const std::vector<NodeVerdict> verdicts = Verify(tables, Lobe(), "", true);
  const NodeVerdict& v = verdicts[TableSlot(501)];
  const BsdfSlice& slice = v.in_plane;
  const std::size_t peak =
      std::max_element(slice.source.begin(), slice.source.end()) - slice.source.begin();
  ASSERT_GT(slice.angle[peak], 5.0);  // outward: the data's own peak, on the positive side
  const std::string scratch = ScratchDirectory("verdict_picture_png");
  WriteVerifySheet(scratch + "sheet.png", verdicts, "skewed lobe against itself");
  EXPECT_TRUE(SheetShowsTheSlice(scratch + "sheet.png", v));

  Picture(kSheetWidth, kSheetHeight).WritePng(scratch + "blank.png");
  EXPECT_FALSE(SheetShowsTheSlice(scratch + "blank.png", v));
}

// verify's fidelity is the distance it says: for lobes down to a quarter of a degree (the core 0.55
// coordinates wide, its innermost equal-share ring 0.2), it agrees with a brute-force check that
// shares none of its integration: the tables by the library's own interpolation on a 2000 x 2000
// lattice of percentile midpoints, the source by the midpoint rule in polar coordinates about the
// straight-through ray on the same bins, 192 x 192 points a bin. To 0.06%: verify takes the source
// bilinear between the points of its lattice, 1/16 of a coordinate apart, which rounds the top of
// a quarter-degree core by about 0.2% of its height and moves some 0.05% of the light outward.
// (The instrument it replaced read 14% for tables 2% from such a lobe.)
TEST(VerifyAgainst, FidelityAgreesWithABruteForceCheckDownToAQuarterDegree) {
  for (const double sigma : {0.25, 1.0}) {
    SCOPED_TRACE(sigma);
    const authoring::GaussianSource lobe(sigma, 0.9);
    const std::string tables =
        BuildSetFrom(lobe, "brute_" + std::to_string(static_cast<int>(sigma * 100)));
    std::string error;
    auto set = std::make_unique<ScatterTableSet>();
    ASSERT_EQ(ReadTableSet((tables + "/").c_str(), *set).fault, TableFault::kNone);
    const auto plans = authoring::PlanNodes(lobe);
    authoring::FineDensity fine_density;
    for (const int grid_index : {101, 403}) {
      const int slot = TableSlot(grid_index);
      const verification::SourceComparison ours =
          verification::CompareWithSource(lobe, plans[slot], *set, slot, fine_density);
      const auto* rings = dynamic_cast<const authoring::RingSectorBins*>(&ours.measure->Bins());
      ASSERT_NE(rings, nullptr);
      const std::vector<double>& edges = rings->RadiusEdges();
      const int sectors = rings->Sectors(), count = rings->Count();
      auto bin_of = [&](double a, double b) {
        const double r = std::hypot(a, b);
        int ring = 0;
        while (ring + 2 < static_cast<int>(edges.size()) && r >= edges[ring + 1]) ++ring;
        const int sector = std::clamp(
            static_cast<int>((std::atan2(a, b) + kPi) / (2.0 * kPi) * sectors), 0, sectors - 1);
        return ring * sectors + sector;
      };
      // The tables: the library's interpolation at percentile midpoints.
      std::vector<double> tables_share(count, 0.0);
      const ScatterTable table = TableAt(*set, slot);
      constexpr int kLattice = 2000;
      for (int i = 0; i < kLattice; ++i) {
        const double row =
            InterpolateRowQuantiles(table.row_quantiles, 100.0 * (i + 0.5) / kLattice);
        for (int j = 0; j < kLattice; ++j) {
          const double col =
              InterpolateColumnQuantiles(table.column_quantiles, row, 100.0 * (j + 0.5) / kLattice);
          const Offset o = OffsetFromCoordinates(row, col, MirrorSigns{});
          tables_share[bin_of(o.a, o.b)] += 1.0 / (static_cast<double>(kLattice) * kLattice);
        }
      }
      // The source: p r dr dw in polar coordinates, the radius crowding toward each ring's inner
      // edge, clipped to the square.
      const auto density = authoring::PlannedDensity(
          lobe, plans[slot], DirectionFromAngles(plans[slot].theta, plans[slot].phi));
      std::vector<double> source_share(count, 0.0);
      double total = 0.0;
      constexpr int kPoints = 192;
      for (int bin = 0; bin < count; ++bin) {
        const int ring = bin / sectors, sector = bin % sectors;
        for (int q = 0; q < kPoints; ++q) {
          const double w = -kPi + 2.0 * kPi * (sector + (q + 0.5) / kPoints) / sectors;
          const double reach = 0.5 / std::max(std::fabs(std::sin(w)), std::fabs(std::cos(w)));
          const double r0 = edges[ring], r1 = std::min(edges[ring + 1], reach);
          if (!(r1 > r0)) continue;
          for (int p = 0; p < kPoints; ++p) {
            const double u = (p + 0.5) / kPoints;
            const double r = r0 + (r1 - r0) * u * u * u;
            source_share[bin] +=
                density(r * std::sin(w), r * std::cos(w)) * r * 3.0 * (r1 - r0) * u * u;
          }
        }
        total += source_share[bin];
      }
      double brute = 0.0;
      for (int bin = 0; bin < count; ++bin)
        brute += 0.5 * std::fabs(source_share[bin] / total - tables_share[bin]);
      std::printf("[ figures  ] sigma %.2f deg, node %d: verify %.4f%%, brute force %.4f%%\n",
                  sigma, grid_index, 100.0 * ours.fidelity, 100.0 * brute);
      EXPECT_NEAR(ours.fidelity, brute, 6e-4) << grid_index;
      EXPECT_LT(ours.fidelity, 0.005) << grid_index;
    }
  }
}

TEST(VerifyAgainstCommand, AbgSetAgainstItsModelAndAnother) {
  const std::string tables = BuildSetFrom(authoring::AbgSource(0.03, 0.001, 2.0), "against_abg");
  const ToolRun same =
      RunTool({"verify", tables, "--model", "abg", "--A", "0.03", "--B", "0.001", "--g", "2"});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("ok: the library samples the set's tables at all 35 nodes"),
            std::string::npos)
      << same.out;
  EXPECT_NE(same.out.find("ok: the tables lie within 2% of ABg A=0.03 B=0.001 g=2 at all 35 nodes"),
            std::string::npos)
      << same.out;
  EXPECT_EQ(LineCount(same.out), 3 + kTableCount + 2)
      << same.out;  // heading, header, nodes, two verdicts

  // Twice the B: a knee 1.4 times as wide; the library is fine, the data are other.
  const ToolRun other =
      RunTool({"verify", tables, "--model", "abg", "--A", "0.03", "--B", "0.002", "--g", "2"});
  EXPECT_EQ(other.status, 1) << other.out << other.err;
  EXPECT_NE(other.out.find("ok: the library samples the set's tables"), std::string::npos)
      << other.out;
  EXPECT_NE(
      other.out.find(
          "FAILED: at 35 of 35 nodes the tables lie further than 2% from ABg A=0.03 B=0.002 g=2"),
      std::string::npos)
      << other.out;
  // The default tolerance itself: a B half as large again puts the tables 3.6% beyond the best
  // they can do for those data, between the default 2% and ten times it. It fails at the
  // default and passes when the tolerance is ten times as wide.
  const std::vector<std::string> near = {"verify", tables,   "--model", "abg", "--A",    "0.03",
                                         "--B",    "0.0015", "--g",     "2",   "--rays", "1000"};
  const ToolRun by_default = RunTool(near);
  EXPECT_EQ(by_default.status, 1) << by_default.out;
  EXPECT_NE(by_default.out.find("FAILED: at 35 of 35 nodes the tables lie further than 2% from"),
            std::string::npos)
      << by_default.out;
  std::vector<std::string> wide = near;
  wide.insert(wide.end(), {"--tolerance", "0.2"});
  const ToolRun tolerated = RunTool(wide);
  EXPECT_EQ(tolerated.status, 0) << tolerated.out;
  EXPECT_NE(tolerated.out.find("ok: the tables lie within 20% of ABg A=0.03 B=0.0015 g=2"),
            std::string::npos)
      << tolerated.out;
}

// A Klems Full file whose Transmission Front is value(i, j) for incident patch i and outgoing
// patch j.
void WriteKlems(const std::string& path, const std::function<double(int i, int j)>& value) {
  const authoring::KlemsBasis& basis = authoring::KlemsBasis::Full();
  std::ofstream out(path);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WindowElement>\n<Optical>\n<Layer>\n"
      << "<DataDefinition>\n<IncidentDataStructure>Columns</IncidentDataStructure>\n"
      << "<AngleBasis>\n<AngleBasisName>LBNL/Klems Full</AngleBasisName>\n";
  for (const authoring::KlemsRing& ring : basis.Rings()) {
    out << "<AngleBasisBlock><Theta>" << 0.5 * (ring.theta_low + ring.theta_high)
        << "</Theta><nPhis>" << ring.phi_count << "</nPhis><ThetaBounds><LowerTheta>"
        << ring.theta_low << "</LowerTheta><UpperTheta>" << ring.theta_high
        << "</UpperTheta></ThetaBounds></AngleBasisBlock>\n";
  }
  out << "</AngleBasis>\n</DataDefinition>\n<WavelengthData>\n<Wavelength "
         "unit=\"Integral\">Visible</Wavelength>\n"
      << "<WavelengthDataBlock>\n<WavelengthDataDirection>Transmission "
         "Front</WavelengthDataDirection>\n"
      << "<ColumnAngleBasis>LBNL/Klems Full</ColumnAngleBasis>\n<RowAngleBasis>LBNL/Klems "
         "Full</RowAngleBasis>\n"
      << "<ScatteringDataType>BTDF</ScatteringDataType>\n<ScatteringData>\n";
  for (int j = 0; j < basis.PatchCount(); ++j) {  // rows: outgoing patches
    for (int i = 0; i < basis.PatchCount(); ++i)
      out << value(i, j) << (i + 1 < basis.PatchCount() ? "," : "\n");
  }
  out << "</ScatteringData>\n</WavelengthDataBlock>\n</WavelengthData>\n</Layer>\n</Optical>\n</"
         "WindowElement>\n";
}

// A lobe about the straight-through patch: BTDF = 3 exp(-gamma^2 / (2 (12 deg)^2)) + 0.02, gamma
// the angle between the patches' centres (both directions of travel).
void WriteKlemsLobe(const std::string& path) {
  const authoring::KlemsBasis& basis = authoring::KlemsBasis::Full();
  const double width = 12.0 / kDegreesPerRadian;
  WriteKlems(path, [&](int i, int j) {
    const authoring::SourceIncidence o = basis.PatchCentre(j), c = basis.PatchCentre(i);
    const Direction d = DirectionFromAngles(o.theta, o.phi),
                    k = DirectionFromAngles(c.theta, c.phi);
    const double gamma = std::acos(std::clamp(k.l * d.l + k.m * d.m + k.n * d.n, -1.0, 1.0));
    return 3.0 * std::exp(-0.5 * gamma * gamma / (width * width)) + 0.02;
  });
}

// A Klems file built and verified from the command line at the defaults, in the file's own patches.
TEST(VerifyAgainstCommand, KlemsSetAgainstItsFileInTheFilesPatches) {
  const std::string scratch = ScratchDirectory("against_klems");
  WriteKlemsLobe(scratch + "lobe.xml");
  const ToolRun build =
      RunTool({"build", "--from", scratch + "lobe.xml", "--out", scratch + "tables"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const ToolRun run = RunTool({"verify", scratch + "tables", "--against", scratch + "lobe.xml"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("in the source's 145 patches"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ok: the tables lie within"), std::string::npos) << run.out;
}

// The tables are judged against the best the format holds plus the tolerance, not against the
// tolerance alone: a Klems file whose outgoing patches are bright and dark by turns has sharp
// edges everywhere, which no table holds closer than 4 to 6% at the nodes where the patches' edges
// run along the grid; those nodes lie further than 2% from the data, within 2% of the best, and
// pass, the largest figure shown as it is.
TEST(VerifyAgainstCommand, SharpEdgesPassWithinTheToleranceOfTheBest) {
  const std::string scratch = ScratchDirectory("against_sharp");
  WriteKlems(scratch + "sharp.xml", [](int, int j) { return j % 2 ? 0.3 : 0.01; });
  const ToolRun build =
      RunTool({"build", "--from", scratch + "sharp.xml", "--out", scratch + "tables"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const ToolRun run =
      RunTool({"verify", scratch + "tables", "--against", scratch + "sharp.xml", "--rays", "2000"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::size_t at = run.out.find("ok: the tables lie within 2% of ");
  ASSERT_NE(at, std::string::npos) << run.out;
  double largest = 0.0, best = 0.0;
  ASSERT_EQ(std::sscanf(run.out.c_str() + run.out.find("(largest ", at),
                        "(largest %lf%%; the best, at most %lf%%)", &largest, &best),
            2)
      << run.out;
  EXPECT_GT(largest, 4.0) << run.out;
  EXPECT_LE(largest, best + 2.0) << run.out;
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
