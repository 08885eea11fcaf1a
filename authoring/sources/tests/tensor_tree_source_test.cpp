// Tensor-tree files and the quirks of real BSDF XML files: a clear pane written as a tree, of
// either kind and on either side, sends every incidence straight through; a Klems file written
// the ways real files are written reads the same; a file that lacks what a build needs says what
// to do instead.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "authoring/reports/energy_report.h"
#include "authoring/sources/klems_basis.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/tensor_tree_source.h"
#include "authoring/sources/tests/source_fixtures.h"
#include "authoring/tables/set_fitting.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {
namespace {

using testing::DiffuseMatrix;
using testing::KlemsXml;
using testing::SingleBlockFile;
using testing::TempDir;
using testing::TreeXml;
using testing::WriteTextFile;

constexpr double kPaneTransmittance = 0.8;

// A tree of 2^depth cells a side: `value` of each cell of whole coordinates (units of 1/2^depth),
// written as leaves where a node's cells all hold 0.
std::string TreeOfCells(int dimensions, int depth,
                        const std::function<double(const std::vector<int>&)>& value) {
  std::ostringstream out;
  out.precision(17);
  std::function<void(std::vector<int>, int)> node = [&](std::vector<int> lower, int side) {
    bool any = false;
    std::vector<int> c(static_cast<std::size_t>(dimensions));
    std::function<void(int)> scan = [&](int d) {
      if (any) return;
      if (d == dimensions) {
        any = value(c) != 0.0;
        return;
      }
      for (int i = 0; i < side && !any; ++i) {
        c[static_cast<std::size_t>(d)] = lower[static_cast<std::size_t>(d)] + i;
        scan(d + 1);
      }
    };
    scan(0);
    if (!any || side == 1) {
      out << "{ " << (any ? value(lower) : 0.0) << " }";
      return;
    }
    out << "{ ";
    for (int child = 0; child < (1 << dimensions); ++child) {
      std::vector<int> l = lower;
      for (int d = 0; d < dimensions; ++d) {
        if ((child >> d) & 1) l[static_cast<std::size_t>(d)] += side / 2;
      }
      node(l, side / 2);
      out << ' ';
    }
    out << "}\n";
  };
  node(std::vector<int>(static_cast<std::size_t>(dimensions), 0), 1 << depth);
  return out.str();
}

// The tree of a clear pane at 2^depth cells a side: the value V in the cells the straight-through
// ray passes (TensorTree4: the outgoing cell is the incident cell; TensorTree3: the mirrored
// column x_out = 1 - x_in, on both sides of the middle row y_out = 1/2), 0 elsewhere, V such that
// every incidence carries kPaneTransmittance (V pi x the cells' area).
std::string ClearPaneTree(int dimensions, int depth) {
  const int n = 1 << depth;
  const double cells = dimensions == 4 ? 1.0 : 2.0;  // straight-through cells per incidence
  const double value = kPaneTransmittance * n * n / (cells * kPi);
  return TreeOfCells(dimensions, depth, [&](const std::vector<int>& c) {
    const bool lit = dimensions == 4 ? c[0] == c[2] && c[1] == c[3]
                                     : c[0] < n / 2 && c[1] == n - 1 - c[0] &&
                                           (c[2] == n / 2 - 1 || c[2] == n / 2);
    return lit ? value : 0.0;
  });
}

// The same trees written as reflection blocks are a mirror: the specular ray of every incidence
// lies where the straight-through ray does in transmission (equal square points; x_out = 1 - x_in
// on the middle row), so each reflection block read with `reflection` sends every incidence along
// its own incoming direction k, the specular ray.
TEST(TensorTreeSource, ClearPaneAndMirrorTreesSendEveryIncidenceAlongItsSpecularRay) {
  for (const int dimensions : {3, 4}) {
    for (const std::string direction :
         {"Transmission Front", "Transmission Back", "Reflection Front", "Reflection Back"}) {
      const std::string side = direction.find("Front") != std::string::npos ? "front" : "back";
      const bool reflection = direction.rfind("Reflection", 0) == 0;
      const std::string what = "TensorTree" + std::to_string(dimensions) + " " + direction;
      const auto source = ReadBsdfXml(TreeXml(dimensions, direction, ClearPaneTree(dimensions, 5)),
                                      "pane.xml", side, "", false, reflection);
      EXPECT_EQ(source->Reflection(), reflection) << what;
      ASSERT_NE(dynamic_cast<const TensorTreeSource*>(source.get()), nullptr) << what;
      EXPECT_EQ(source->Isotropic(), dimensions == 3) << what;
      // Every incidence carries the pane's transmittance, in the one cell the straight-through
      // ray lies in, and nothing elsewhere.
      for (const double theta : {0.0, 7.0, 20.0, 41.0, 63.0}) {
        for (const double phi : {0.0, 33.0, 160.0, 250.0}) {
          const Direction k = DirectionFromAngles(theta, phi);
          EXPECT_NEAR(source->Transmittance(-1, k), kPaneTransmittance, 1e-9)
              << what << " theta " << theta << " phi " << phi;
          EXPECT_GT(source->Bsdf(-1, k, k), 1.0) << what << " " << theta << " " << phi;
          const Direction aside = DirectionFromAngles(theta + 15.0, phi + 40.0);
          EXPECT_EQ(source->Bsdf(-1, k, aside), 0.0) << what << " " << theta << " " << phi;
        }
      }
      // The tables hold every node's light, close about the straight-through ray. A TensorTree3's
      // lit cells are rectangles along the lattice lines at azimuths 0 and 90 degrees, where point
      // values of the fine density left the in-grid part up to 0.25% low (pixel means: 0.06%); a
      // TensorTree4's four mirror images of its lit cell put corners into blocks whose test points
      // miss them (up to 0.3%).
      const double in_grid_tolerance = dimensions == 3 ? 1e-3 : 4e-3;
      const FittedSet tables = FitTableSet(*source);
      const EnergyReport report = MakeEnergyReport(*source, tables);
      for (const NodeEnergy& node : report.nodes) {
        EXPECT_NEAR(node.hemispherical, kPaneTransmittance, 1e-9) << what << node.grid_index;
        EXPECT_NEAR(node.in_grid, kPaneTransmittance, in_grid_tolerance) << what << node.grid_index;
        EXPECT_EQ(node.origin, "measured") << what;
      }
    }
  }
}

// An incidence on the edge of incident cells transmits the mean of theirs. A TensorTree4 whose
// four incident cells about the square's centre differ (each sending a constant BSDF over the
// whole outgoing square, so cell q transmits pi v_q): normal incidence is the corner of all four,
// azimuths 0 and 90 degrees lie on the middle lines between two, any other incidence in one cell.
TEST(TensorTreeSource, AnIncidenceOnCellEdgesTransmitsTheMeanOfTheCells) {
  // v[x_in half][y_in half]
  const double v[2][2] = {{0.02, 0.05}, {0.09, 0.15}};
  const auto source = ReadBsdfXml(
      TreeXml(4, "Transmission Front",
              TreeOfCells(4, 1, [&](const std::vector<int>& c) { return v[c[0]][c[1]]; })),
      "quarters.xml", "front", "");
  struct Case {
    const char* where;
    double theta, phi;
    double mean;  // of the v of the cells the incidence touches
  };
  const double all = (v[0][0] + v[0][1] + v[1][0] + v[1][1]) / 4.0;
  const std::vector<Case> cases = {
      {"normal incidence: four cells", 0.0, 0.0, all},
      {"azimuth 0: the two cells of x_in >= 1/2", 10.0, 0.0, (v[1][0] + v[1][1]) / 2.0},
      {"azimuth 90: the two cells of y_in >= 1/2", 10.0, 90.0, (v[0][1] + v[1][1]) / 2.0},
      {"azimuth 180", 10.0, 180.0, (v[0][0] + v[0][1]) / 2.0},
      {"azimuth 30: one cell", 10.0, 30.0, v[1][1]},
      {"azimuth 200: one cell", 10.0, 200.0, v[0][0]},
  };
  const Direction aside = DirectionFromAngles(50.0, 250.0);
  for (const Case& c : cases) {
    const Direction k = DirectionFromAngles(c.theta, c.phi);
    EXPECT_NEAR(source->Transmittance(-1, k), kPi * c.mean, 1e-12) << c.where;
    EXPECT_NEAR(source->Bsdf(-1, k, aside), c.mean, 1e-12) << c.where;
  }
  // The report's hemispherical part: every node is the mean over its four mirror images, one in
  // each quadrant, so every node transmits the four cells' mean; node 101's images all lie on the
  // centre, each the mean of the four (taken from one side, it was the upper cell's pi v[1][1]).
  const FittedSet tables = FitTableSet(*source);
  const EnergyReport report = MakeEnergyReport(*source, tables);
  for (const NodeEnergy& node : report.nodes) {
    EXPECT_NEAR(node.hemispherical, kPi * all, 1e-9) << node.grid_index;
  }
}

// A Klems file of a diffuser written in the ways real files are.
// The integral of BSDF(k, s) cos(theta_s) over the hemisphere by brute force: s at the centres of
// an n x n lattice over the square [-1, 1]^2 of (l, m), those inside the disk, dl dm each.
double HemisphereIntegral(const ScatterSource& source, int incidence, const Direction& k, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double l = -1.0 + 2.0 * (i + 0.5) / n, m = -1.0 + 2.0 * (j + 0.5) / n;
      if (l * l + m * m >= 1.0) continue;
      sum += source.Bsdf(incidence, k, {l, m, std::sqrt(1.0 - l * l - m * m)});
    }
  }
  return sum * 4.0 / (static_cast<double>(n) * n);
}

// Reciprocity, read off the geometry alone. A block that sends the light of one incident
// direction u into one outgoing direction v (both in its side's frame; the two sides' frames are
// turned about y, (l, m, n) -> (-l, m, -n)). The other side made from it by reciprocity must send
// light travelling along -v (reversed, in the made side's frame) to -u, with the value the block
// gives u -> v, nothing elsewhere, and a transmittance that is the integral of its own BSDF. For a
// Klems matrix, a TensorTree4 and a TensorTree3, front from back and back from front.
TEST(Reciprocity, TheOtherSideSendsTheReversedRayBack) {
  constexpr double kValue = 40.0;
  const Direction u = DirectionFromAngles(20.0, 45.0), v = DirectionFromAngles(40.0, 120.0);
  const auto turned = [](const Direction& d) { return Direction{-d.l, d.m, -d.n}; };
  const auto reversed = [](const Direction& d) { return Direction{-d.l, -d.m, -d.n}; };
  const Direction k = reversed(turned(v)), s = reversed(turned(u));
  ASSERT_GT(k.n, 0.0);
  ASSERT_GT(s.n, 0.0);
  const Direction elsewhere = DirectionFromAngles(30.0, 300.0);

  for (const std::string kind : {"klems", "TensorTree4", "TensorTree3"}) {
    for (const std::string block_side : {"back", "front"}) {
      const std::string made_side = block_side == "back" ? "front" : "back";
      const std::string direction =
          block_side == "back" ? "Transmission Back" : "Transmission Front";
      SCOPED_TRACE(kind + ": the " + made_side + " side from the " + direction + " block");
      std::string xml;
      if (kind == "klems") {
        const KlemsBasis& basis = KlemsBasis::Full();
        const int n = basis.PatchCount();
        std::vector<double> matrix(static_cast<std::size_t>(n * n), 0.0);
        const bool mirrored = block_side == "back";
        const int in = basis.PatchOfDirection(u, mirrored),
                  out = basis.PatchOfDirection(v, mirrored);
        matrix[static_cast<std::size_t>(in * n + out)] = kValue;
        xml = KlemsXml(SingleBlockFile(matrix, direction));
      } else {
        // The cell holding (u, v) as the block's own side reads it.
        const int dimensions = kind == "TensorTree4" ? 4 : 3, depth = 4;
        const auto empty = ReadBsdfXml(
            TreeXml(dimensions, direction, TreeOfCells(dimensions, 1, [](auto&) { return 0.0; })),
            "t.xml", block_side, "");
        double point[4];
        dynamic_cast<const TensorTreeSource&>(*empty).Coordinates(u, v, point);
        const auto lit = [&](const std::vector<int>& c) {
          for (int d = 0; d < dimensions; ++d) {
            if (static_cast<int>(point[d] * (1 << depth)) != c[static_cast<std::size_t>(d)])
              return 0.0;
          }
          return kValue;
        };
        xml = TreeXml(dimensions, direction, TreeOfCells(dimensions, depth, lit));
      }
      const auto own = ReadBsdfXml(xml, "b.xml", block_side, "");
      const auto made = ReadBsdfXml(xml, "b.xml", made_side, "", true);
      // The made side's incidence along k: a Klems source's measured patch centre, a tree's any.
      int incidence = -1;
      for (std::size_t i = 0; i < made->MeasuredIncidences().size(); ++i) {
        const SourceIncidence& c = made->MeasuredIncidences()[i];
        const Direction d = DirectionFromAngles(c.theta, c.phi);
        if (d.l * k.l + d.m * k.m + d.n * k.n > 1.0 - 1e-6) incidence = static_cast<int>(i);
      }
      if (kind == "klems") {
        ASSERT_GE(incidence, 0) << "-v is no patch centre";
      } else {
        EXPECT_DOUBLE_EQ(own->Bsdf(-1, u, v), kValue);
      }
      EXPECT_DOUBLE_EQ(made->Bsdf(incidence, k, s), kValue);
      EXPECT_EQ(made->Bsdf(incidence, k, elsewhere), 0.0);
      ASSERT_FALSE(made->Warnings().empty());
      EXPECT_NE(made->Warnings().back().find("the " + made_side + " side is made from the '" +
                                             direction + "' block by reciprocity"),
                std::string::npos)
          << made->Warnings().back();
      const double transmittance = made->Transmittance(incidence, k);
      EXPECT_GT(transmittance, 0.0);
      EXPECT_NEAR(transmittance, HemisphereIntegral(*made, incidence, k, 1500),
                  0.03 * transmittance);
    }
  }
}

// A side made by reciprocity from a TensorTree3 integrates the block over its incidences, which
// fill x_in in [0, 1/2) alone: the one-leaf tree {V} transmits pi V at every incidence, and so
// does a tree whose unused half (x_in >= 1/2) holds another value.
TEST(Reciprocity, ATensorTree3SideIntegratesTheIncidentHalfOfTheSquare) {
  constexpr double kV = 0.07, kW = 0.5;
  const std::vector<std::pair<const char*, std::string>> trees = {
      {"one leaf", "{ " + std::to_string(kV) + " }"},
      {"another value where x_in >= 1/2",
       TreeOfCells(3, 1, [](const std::vector<int>& c) { return c[0] == 0 ? kV : kW; })},
  };
  for (const auto& [what, tree] : trees) {
    const auto made =
        ReadBsdfXml(TreeXml(3, "Transmission Back", tree), "t3.xml", "front", "", true);
    for (const double theta : {0.0, 15.0, 50.0, 80.0}) {
      EXPECT_NEAR(made->Transmittance(-1, DirectionFromAngles(theta, 70.0)), kPi * kV, 1e-9)
          << what << ", theta " << theta;
    }
  }
}

// The transmittance of a TensorTree3 side made by reciprocity is the integral of its own BSDF,
// exactly: the same at every azimuth (the tree is isotropic), and the brute-force integral over
// the hemisphere, for a tree whose 16 x 16 x 16 cells all differ (every cell edge a step).
TEST(Reciprocity, AMadeTensorTree3SidesTransmittanceIsItsBsdfsIntegralAtEveryAzimuth) {
  const auto value = [](const std::vector<int>& c) {
    return 0.02 + 0.01 * ((c[0] * 7 + c[1] * 13 + c[2] * 29) % 11);
  };
  const auto made = ReadBsdfXml(TreeXml(3, "Transmission Back", TreeOfCells(3, 4, value)), "t3.xml",
                                "front", "", true);
  for (const double theta : {0.0, 10.0, 35.0}) {
    const double at_zero = made->Transmittance(-1, DirectionFromAngles(theta, 0.0));
    for (const double phi : {15.0, 30.0, 77.0, 200.0}) {
      EXPECT_NEAR(made->Transmittance(-1, DirectionFromAngles(theta, phi)), at_zero, 1e-12)
          << "theta " << theta << " phi " << phi;
    }
    const Direction k = DirectionFromAngles(theta, 15.0);
    EXPECT_NEAR(at_zero, HemisphereIntegral(*made, -1, k, 3000), 2e-3 * at_zero)
        << "theta " << theta;
  }
}

// The fidelity bins of a TensorTree4 side made by reciprocity are the block's incident cells as
// the made side sees them: the directions a lit cell sends light into are the directions of one
// bin, every direction of that bin is lit, and the bin's number names the cell (row j, column i
// of the square: j 2^depth + i). (The made side's outgoing direction is the block's incident one
// reversed, (l, -m, n) in the other side's frame: a bin grid left unreversed in m numbers the
// mirror-image cell.)
TEST(Reciprocity, AMadeTensorTree4SidesBinsAreItsCells) {
  constexpr int kDepth = 4;
  const auto turned = [](const Direction& d) { return Direction{-d.l, d.m, -d.n}; };
  const auto reversed = [](const Direction& d) { return Direction{-d.l, -d.m, -d.n}; };
  const Direction u = DirectionFromAngles(25.0, 55.0), v = DirectionFromAngles(35.0, 140.0);
  for (const std::string block_side : {"back", "front"}) {
    const std::string made_side = block_side == "back" ? "front" : "back";
    const std::string direction = block_side == "back" ? "Transmission Back" : "Transmission Front";
    SCOPED_TRACE(made_side + " from " + direction);
    const auto empty =
        ReadBsdfXml(TreeXml(4, direction, TreeOfCells(4, 1, [](auto&) { return 0.0; })), "t.xml",
                    block_side, "");
    double point[4];
    dynamic_cast<const TensorTreeSource&>(*empty).Coordinates(u, v, point);
    const std::string tree = TreeOfCells(4, kDepth, [&](const std::vector<int>& c) {
      for (int d = 0; d < 4; ++d) {
        if (static_cast<int>(point[d] * (1 << kDepth)) != c[static_cast<std::size_t>(d)])
          return 0.0;
      }
      return 10.0;
    });
    const auto made = ReadBsdfXml(TreeXml(4, direction, tree), "t.xml", made_side, "", true);
    ASSERT_EQ(made->PatchGridSide(), 1 << kDepth);
    const Direction k = reversed(turned(v));
    // Scattered directions on a fine lattice of (l, m): the bins of the lit ones, and whether every
    // direction of those bins is lit.
    std::set<int> lit_bins;
    std::vector<std::pair<Direction, bool>> samples;
    constexpr int kLattice = 400;
    for (int i = 0; i < kLattice; ++i) {
      for (int j = 0; j < kLattice; ++j) {
        const double l = -1.0 + 2.0 * (i + 0.37) / kLattice, m = -1.0 + 2.0 * (j + 0.61) / kLattice;
        if (l * l + m * m >= 1.0) continue;
        const Direction s{l, m, std::sqrt(1.0 - l * l - m * m)};
        const bool lit = made->Bsdf(-1, k, s) > 0.0;
        if (lit) lit_bins.insert(made->PatchOf(s));
        samples.emplace_back(s, lit);
      }
    }
    ASSERT_EQ(lit_bins.size(), 1u);
    const int column = static_cast<int>(point[0] * (1 << kDepth)),
              row = static_cast<int>(point[1] * (1 << kDepth));
    EXPECT_EQ(*lit_bins.begin(), row * (1 << kDepth) + column);
    int in_bin = 0;
    for (const auto& [s, lit] : samples) {
      if (made->PatchOf(s) != *lit_bins.begin()) continue;
      ++in_bin;
      EXPECT_TRUE(lit) << s.l << " " << s.m;
    }
    EXPECT_GT(in_bin, 20);
  }
}

// `text` with every match of the regular expression `from` replaced by `to`.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  return std::regex_replace(text, std::regex(from), to);
}

TEST(BsdfXml, ReadsTheQuirksOfRealFilesAsThePlainFile) {
  const std::string plain = KlemsXml(SingleBlockFile(DiffuseMatrix(0.5)));
  struct Case {
    const char* name;
    std::string text;
    bool warned;
  };
  // Each block in its own WavelengthData, reflection first, the band in lower case.
  testing::KlemsFileContent split = SingleBlockFile(DiffuseMatrix(0.5));
  split.bands.front().wavelength = "visible";
  split.bands.insert(split.bands.begin(), split.bands.front());
  split.bands.front().blocks.front().direction = "Reflection Front";
  split.bands.front().blocks.front().matrix = DiffuseMatrix(0.2);
  const std::vector<Case> cases = {
      {"a generator's note before the declaration",
       "Recover using: genBSDF -recover /tmp/x\n" + plain, true},
      {"a byte order mark", "\xEF\xBB\xBF" + plain, false},
      {"CR line ends", Replaced(plain, "\n", "\r"), false},
      {"CR LF with stray CRs", Replaced(plain, "\n", "\r\r\n"), false},
      {"a namespace prefix",
       Replaced(Replaced(plain, "<(/?)([A-Za-z])", "<$1b:$2"),
                "<b:WindowElement xmlns=", "<b:WindowElement xmlns:b="),
       false},
      {"no namespace", Replaced(plain, " xmlns=\"http://windows.lbl.gov\"", ""), false},
      {"numbers separated by tabs and one per line", Replaced(plain, ", ", "\t\n"), false},
      {"a whole matrix on one line", Replaced(plain, ",\n", ", "), false},
      {"blocks in their own bands, reflection first, band in lower case", KlemsXml(split), false},
  };
  const auto reference = ReadBsdfXml(plain, "plain.xml", "front", "");
  const Direction k = DirectionFromAngles(30.0, 40.0);
  for (const Case& c : cases) {
    try {
      const auto source = ReadBsdfXml(c.text, "file.xml", "front", "");
      EXPECT_DOUBLE_EQ(source->Transmittance(0, k), reference->Transmittance(0, k)) << c.name;
      EXPECT_EQ(source->Bsdf(7, k, k), reference->Bsdf(7, k, k)) << c.name;
      EXPECT_EQ(source->Warnings().size(), c.warned ? 1u : 0u) << c.name;
      if (c.warned) {
        EXPECT_EQ(source->Warnings().front(),
                  "file.xml: line 1: skipped the text before the XML: 'Recover using: genBSDF "
                  "-recover /tmp/x'");
      }
    } catch (const SourceError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
  // The note does not make the file a density grid, nor anything but XML.
  const TempDir dir;
  EXPECT_EQ(DetectSourceFormat(WriteTextFile(dir, "noted.xml", cases.front().text)),
            SourceFormat::kKlems);
}

TEST(BsdfXml, SaysWhatToDoWhenTheBlockAskedForIsMissing) {
  struct Case {
    std::vector<std::string> directions;
    std::string side, band;
    bool reflection;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"Transmission Back", "Reflection Back"},
       "front",
       "",
       false,
       "(it has 'Transmission Back', 'Reflection Back'); to build from the 'Transmission Back' "
       "block, use --side back"},
      {{"Transmission Front"},
       "back",
       "",
       false,
       "use --side front, or --reciprocal to make the back side"},
      {{"Reflection Back", "Reflection Front"},
       "front",
       "",
       false,
       "(it has 'Reflection Back', 'Reflection Front'); the file holds reflection alone: "
       "--reflection reads its 'Reflection Front' block"},
      {{"Reflection Back"},
       "front",
       "",
       false,
       "the file holds reflection alone: --reflection --side back reads its 'Reflection Back' "
       "block"},
      {{"Transmission Front", "Reflection Back"},
       "front",
       "",
       true,
       "no <WavelengthDataBlock> with <WavelengthDataDirection> 'Reflection Front' in the "
       "'Visible' <WavelengthData> (it has 'Transmission Front', 'Reflection Back'); to build "
       "from the 'Reflection Back' block, use --side back"},
      {{"Transmission Front", "Transmission Back"},
       "back",
       "",
       true,
       "(it has 'Transmission Front', 'Transmission Back'); the file holds no reflection: leave "
       "--reflection out"},
      {{"Transmission Front"},
       "front",
       "Solar",
       false,
       "no <WavelengthData> with <Wavelength> 'Solar' "
       "(the file has 'Visible')"},
  };
  // Reciprocity makes a side's transmission; with reflection it is refused before the file is read.
  try {
    (void)ReadBsdfXml(KlemsXml(SingleBlockFile(DiffuseMatrix(0.5), "Reflection Front")), "f.xml",
                      "front", "", true, true);
    ADD_FAILURE() << "reciprocal reflection accepted";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("has no meaning for reflection: leave out --reciprocal "
                                         "or --reflection"),
              std::string::npos)
        << e.what();
  }
  // A block in another band than the one asked for names the band.
  testing::KlemsFileContent bands = SingleBlockFile(DiffuseMatrix(0.5));
  bands.bands.push_back(bands.bands.front());
  bands.bands.back().wavelength = "Solar";
  bands.bands.back().blocks.front().direction = "Reflection Back";
  try {
    (void)ReadBsdfXml(KlemsXml(bands), "f.xml", "back", "", false, true);
    ADD_FAILURE() << "a reflection block in another band accepted";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("the file's 'Reflection Back' block is in band 'Solar': "
                                         "use --wavelength Solar"),
              std::string::npos)
        << e.what();
  }
  // With --reciprocal the other side's block is wanted; a file that holds the side's own says so.
  try {
    (void)ReadBsdfXml(KlemsXml(SingleBlockFile(DiffuseMatrix(0.5))), "f.xml", "front", "", true);
    ADD_FAILURE() << "a front block made from a back block the file lacks";
  } catch (const SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("this file holds the front side's own: leave "
                                         "--reciprocal out"),
              std::string::npos)
        << e.what();
  }
  for (const Case& c : cases) {
    testing::KlemsFileContent file = SingleBlockFile(DiffuseMatrix(0.5));
    file.bands.front().blocks.clear();
    for (const std::string& direction : c.directions) {
      file.bands.front().blocks.push_back({direction, DiffuseMatrix(0.5)});
    }
    try {
      (void)ReadBsdfXml(KlemsXml(file), "f.xml", c.side, c.band, false, c.reflection);
      ADD_FAILURE() << "accepted: " << c.expected;
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tabscatter::authoring
