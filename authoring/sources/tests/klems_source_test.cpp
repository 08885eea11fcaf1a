#include "authoring/sources/klems_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "authoring/sources/source_files.h"
#include "authoring/sources/tests/source_fixtures.h"
#include "scatter_model/direction_sampling.h"

namespace tabscatter::authoring {
namespace {

using testing::ClearPaneMatrix;
using testing::DiffuseMatrix;
using testing::KlemsFileContent;
using testing::KlemsXml;
using testing::SingleBlockFile;

constexpr int kPatches = 145;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("fixture lacks '" + from + "'");
  return text.replace(at, from.size(), to);
}

// The integral of BSDF x cos(theta_s) over the cone of half-angle `cone` degrees about
// `axis` (midpoint rule in the cone's own polar angle and azimuth).
double MassInCone(const ScatterSource& source, int incidence, const Direction& axis, double cone) {
  const ScatterFrame frame = FrameAbout(axis);
  const int polar_steps = 200, azimuth_steps = 360;
  const double d_alpha = cone / kDegreesPerRadian / polar_steps, d_beta = 2.0 * kPi / azimuth_steps;
  double mass = 0.0;
  for (int i = 0; i < polar_steps; ++i) {
    const double alpha = (i + 0.5) * d_alpha;
    for (int j = 0; j < azimuth_steps; ++j) {
      const double beta = (j + 0.5) * d_beta;
      const Direction d = OffsetToDirection(frame, std::sin(alpha) * std::sin(beta),
                                            std::sin(alpha) * std::cos(beta), std::cos(alpha));
      if (d.n <= 0.0) continue;
      mass += source.Bsdf(incidence, axis, d) * d.n * std::sin(alpha) * d_alpha * d_beta;
    }
  }
  return mass;
}

TEST(KlemsBasis, PatchesTileTheHemisphere) {
  const KlemsBasis& basis = KlemsBasis::Full();
  ASSERT_EQ(basis.PatchCount(), kPatches);
  double solid_angle = 0.0, projected = 0.0;
  for (int p = 0; p < kPatches; ++p) {
    solid_angle += basis.SolidAngle(p);
    projected += basis.ProjectedSolidAngle(p);
    const SourceIncidence centre = basis.PatchCentre(p);
    EXPECT_EQ(basis.PatchOfDirection(DirectionFromAngles(centre.theta, centre.phi)), p);
  }
  EXPECT_NEAR(solid_angle, 2.0 * kPi, 1e-12);
  EXPECT_NEAR(projected, kPi, 1e-12);
  // Numbered ring by ring from the normal; patch 0 of a ring straddles phi = 0, the numbers run
  // counterclockwise (from +x toward +y).
  struct Case {
    double theta, phi;
    int patch;
  };
  const Case cases[] = {{0, 0, 0},      {4.999, 180, 0}, {5, 0, 1},     {10, 359, 1}, {10, 22.4, 1},
                        {10, 22.6, 2},  {10, 90, 3},     {10, -90, 7},  {20, 0, 9},   {20, 90, 13},
                        {89.9, 0, 133}, {90, 15, 134},   {90, 340, 144}};
  for (const Case& c : cases)
    EXPECT_EQ(basis.PatchOfAngles(c.theta, c.phi), c.patch) << c.theta << " " << c.phi;
  EXPECT_EQ(basis.PatchCentre(13).theta, 20.0);
  EXPECT_EQ(basis.PatchCentre(13).phi, 90.0);
  EXPECT_EQ(basis.PatchOfDirection({0.0, 0.6, -0.8}), -1);
  EXPECT_EQ(basis.PatchOfAngles(90.5, 0), -1);
}

// A clear pane's transmission matrix is diagonal, and so is a mirror's reflection matrix (the
// shared clear pane's reflection blocks hold values on the diagonal alone): the basis names an
// incident patch by where the light comes from and an outgoing one by where it goes, so the
// straight-through ray of incidence patch i, and its mirror-reflected ray, lie in outgoing patch
// i. The reader must put each incidence's whole transmittance or reflectance (1) around its
// specular ray k, the incoming direction, for every block of both sides.
TEST(KlemsSource, ClearPaneAndMirrorSendEveryIncidenceAlongItsSpecularRay) {
  for (const std::string direction :
       {"Transmission Front", "Transmission Back", "Reflection Front", "Reflection Back"}) {
    const std::string side = direction.find("Front") != std::string::npos ? "front" : "back";
    const bool reflection = direction.rfind("Reflection", 0) == 0;
    const auto source = ReadBsdfXml(KlemsXml(SingleBlockFile(ClearPaneMatrix(), direction)),
                                    "specular.xml", side, "", false, reflection);
    EXPECT_EQ(source->Reflection(), reflection) << direction;
    ASSERT_EQ(source->MeasuredIncidences().size(), static_cast<std::size_t>(kPatches));
    for (int i = 0; i < kPatches; ++i) {
      const SourceIncidence incidence = source->MeasuredIncidences()[static_cast<std::size_t>(i)];
      if (incidence.theta >= 25.0) continue;
      const Direction k = DirectionFromAngles(incidence.theta, incidence.phi);
      EXPECT_DOUBLE_EQ(source->Bsdf(i, k, k), 1.0 / KlemsBasis::Full().ProjectedSolidAngle(i))
          << direction << " " << i;
      EXPECT_DOUBLE_EQ(source->Transmittance(i, k), 1.0) << direction << " " << i;
      // Each patch lies within 10 degrees of its centre (the widest, 5..15 x 45 degrees, within 7).
      EXPECT_NEAR(MassInCone(*source, i, k, 10.0), 1.0, 0.01) << direction << " patch " << i;
    }
  }
}

// The azimuth convention on each side: light at normal incidence sent only into the patch
// centred on theta = 20, phi = 0 travels toward +x from the front, and only into the one at
// phi = 90 toward +y. From the back the pane is seen turned about its vertical y axis: +y stays,
// +x becomes -x. Reflected light leaves on the side it came from, so "Reflection Front" is seen
// as the back is (z toward the exterior) and "Reflection Back" as the front is.
TEST(KlemsSource, AzimuthRunsFromXTowardYAndTurnsAboutYOnTheBack) {
  std::vector<double> matrix(kPatches * kPatches, 0.0);
  matrix[0 * kPatches + 9] = 5.0;   // incident patch 0 (normal) -> outgoing patch 9 (20, 0)
  matrix[0 * kPatches + 13] = 7.0;  // -> outgoing patch 13 (20, 90)
  const auto front = KlemsSource::Parse(KlemsXml(SingleBlockFile(matrix)), "one.xml", "front", "");
  const auto back = KlemsSource::Parse(KlemsXml(SingleBlockFile(matrix, "Transmission Back")),
                                       "one.xml", "back", "");
  const Direction k{0.0, 0.0, 1.0};
  EXPECT_EQ(front->Bsdf(0, k, DirectionFromAngles(20, 0)), 5.0);
  EXPECT_EQ(front->Bsdf(0, k, DirectionFromAngles(20, 90)), 7.0);
  EXPECT_EQ(front->Bsdf(0, k, DirectionFromAngles(20, 180)), 0.0);
  EXPECT_EQ(front->Bsdf(0, k, DirectionFromAngles(20, 270)), 0.0);
  EXPECT_EQ(back->Bsdf(0, k, DirectionFromAngles(20, 180)), 5.0);
  EXPECT_EQ(back->Bsdf(0, k, DirectionFromAngles(20, 90)), 7.0);
  EXPECT_EQ(back->Bsdf(0, k, DirectionFromAngles(20, 0)), 0.0);
  EXPECT_EQ(back->Bsdf(0, k, DirectionFromAngles(20, 270)), 0.0);
  EXPECT_EQ(front->MeasuredIncidences()[10].phi, 22.5);
  EXPECT_EQ(back->MeasuredIncidences()[10].phi, 157.5);
  EXPECT_EQ(back->MeasuredIncidences()[18].phi, 337.5);  // patch 18 at 202.5
  EXPECT_EQ(back->MeasuredIncidences()[0].phi, 0.0);
  EXPECT_EQ(front->PatchOfDirection(DirectionFromAngles(20, 0)), 9);
  EXPECT_EQ(back->PatchOfDirection(DirectionFromAngles(20, 180)), 9);
  for (const auto& [direction, side, toward_x] : {std::tuple{"Reflection Front", "front", 180.0},
                                                  std::tuple{"Reflection Back", "back", 0.0}}) {
    const auto reflected =
        ReadBsdfXml(KlemsXml(SingleBlockFile(matrix, direction)), "one.xml", side, "", false, true);
    EXPECT_EQ(reflected->Bsdf(0, k, DirectionFromAngles(20, toward_x)), 5.0) << direction;
    EXPECT_EQ(reflected->Bsdf(0, k, DirectionFromAngles(20, 90)), 7.0) << direction;
    EXPECT_EQ(reflected->Bsdf(0, k, DirectionFromAngles(20, 180 - toward_x)), 0.0) << direction;
  }
}

// "Columns": each column an incident direction; "Rows": each row. The same numbers read under
// the two structures are transposes of each other.
TEST(KlemsSource, ColumnsAndRowsGiveTransposedMatrices) {
  std::mt19937_64 generator(3);
  std::uniform_real_distribution<double> unit(0.0, 2.0);
  std::vector<double> matrix(kPatches * kPatches);
  for (double& value : matrix) value = unit(generator);
  const std::string columns = KlemsXml(SingleBlockFile(matrix));
  const std::string rows =
      Replace(columns, "<IncidentDataStructure>Columns", "<IncidentDataStructure>Rows");
  const auto as_columns = KlemsSource::Parse(columns, "m.xml", "front", "");
  const auto as_rows = KlemsSource::Parse(rows, "m.xml", "front", "");
  for (int i = 0; i < kPatches; ++i) {
    for (int o = 0; o < kPatches; ++o) {
      ASSERT_EQ(as_columns->Value(i, o), matrix[static_cast<std::size_t>(i * kPatches + o)]);
      ASSERT_EQ(as_rows->Value(i, o), as_columns->Value(o, i));
    }
  }
  // Bsdf reads the same matrix: incidence i, outgoing patch o at its centre.
  const SourceIncidence centre = KlemsBasis::Full().PatchCentre(40);
  EXPECT_EQ(as_columns->Bsdf(7, {}, DirectionFromAngles(centre.theta, centre.phi)),
            matrix[7 * kPatches + 40]);
}

TEST(KlemsSource, DiffusePaneIsLambertianWithItsTransmittance) {
  const testing::TempDir dir;
  const std::string path =
      testing::WriteTextFile(dir, "diffuse.xml", KlemsXml(SingleBlockFile(DiffuseMatrix(0.6))));
  const auto source = KlemsSource::Read(path, "front", "");
  EXPECT_EQ(source->Name(), path);
  EXPECT_EQ(source->Wavelength(), "Visible");
  EXPECT_EQ(source->PatchCount(), kPatches);
  EXPECT_FALSE(source->Isotropic());
  for (int i : {0, 30, 144}) {
    double hemispherical = 0.0;
    for (int o = 0; o < kPatches; ++o)
      hemispherical += source->Value(i, o) * KlemsBasis::Full().ProjectedSolidAngle(o);
    EXPECT_NEAR(hemispherical, 0.6, 1e-12);
    EXPECT_NEAR(source->Bsdf(i, {}, DirectionFromAngles(70, 200)), 0.6 / kPi, 1e-15);
  }
  EXPECT_EQ(source->Bsdf(0, {}, {0.0, 0.0, -1.0}), 0.0);
  EXPECT_THROW(source->Bsdf(145, {}, {0.0, 0.0, 1.0}), std::out_of_range);
}

// The visible band by default (by name, or by its photopic detector); another by name.
TEST(KlemsSource, ChoosesTheWavelengthBand) {
  const auto band = [](const std::string& name, const std::string& detector, double tau) {
    testing::KlemsBandContent content;
    content.wavelength = name;
    content.detector = detector;
    content.blocks.push_back({"Transmission Front", DiffuseMatrix(tau)});
    return content;
  };
  KlemsFileContent file;
  file.bands = {band("Solar", "None", 0.5), band("Visible", "ASTM E308 1931 Y.dsp", 0.8)};
  const std::string xml = KlemsXml(file);
  const Direction up{0.0, 0.0, 1.0};
  EXPECT_NEAR(KlemsSource::Parse(xml, "b.xml", "front", "")->Bsdf(0, up, up), 0.8 / kPi, 1e-15);
  const auto solar = KlemsSource::Parse(xml, "b.xml", "front", "solar");
  EXPECT_NEAR(solar->Bsdf(0, up, up), 0.5 / kPi, 1e-15);
  EXPECT_EQ(solar->Wavelength(), "Solar");

  file.bands = {band("Solar", "None", 0.5), band("CIE-Y", "ASTM E308 1931 Y.dsp", 0.7)};
  const auto photopic = KlemsSource::Parse(KlemsXml(file), "b.xml", "front", "");
  EXPECT_NEAR(photopic->Bsdf(0, up, up), 0.7 / kPi, 1e-15);
  EXPECT_EQ(photopic->Wavelength(), "CIE-Y");
}

// Each bad file gives one line naming the file, the element (with its line) and what is wrong.
TEST(KlemsSource, RefusesBadFilesWithOneLineNamingTheElement) {
  const std::string good = KlemsXml(SingleBlockFile(DiffuseMatrix(0.5)));
  const std::string number = "0.15915494309189535";  // 0.5 / pi as the fixture writes it
  KlemsFileContent solar_only = SingleBlockFile(DiffuseMatrix(0.5));
  solar_only.bands[0].wavelength = "Solar";
  solar_only.bands[0].detector = "None";
  KlemsFileContent two_blocks = SingleBlockFile(DiffuseMatrix(0.5));
  two_blocks.bands[0].blocks.push_back(two_blocks.bands[0].blocks[0]);
  KlemsFileContent half_basis = SingleBlockFile(DiffuseMatrix(0.5));
  half_basis.bands[0].blocks[0].column_basis = "LBNL/Klems Half";
  KlemsFileContent wrong_rings = SingleBlockFile(DiffuseMatrix(0.5));
  wrong_rings.rings[2].phi_count = 12;
  KlemsFileContent fractional = SingleBlockFile(DiffuseMatrix(0.5));
  fractional.bands[0].blocks[0].scattering_type = "Fractional Diffuse";
  std::vector<double> negative = DiffuseMatrix(0.5);
  negative[3 * kPatches + 2] = -0.25;  // incident 3, outgoing 2: row 3, column 4 under Columns

  struct Case {
    const char* what;
    std::string xml;
    std::string side;
    std::string wavelength;
    std::string located_at;  // text whose line the message names, or empty
    std::string message;
  };
  const std::vector<Case> cases = {
      {"not XML", "<WindowElement><Optical>", "front", "", "",
       "bad.xml: line 1: not well-formed XML"},
      {"another document", "<?xml version=\"1.0\"?>\n<Other/>\n", "front", "", "",
       "bad.xml: no <WindowElement> root element; not a WINDOW BSDF XML file"},
      {"no Optical", "<WindowElement>\n</WindowElement>\n", "front", "", "<WindowElement",
       "<WindowElement> has no <Optical> element"},
      {"no visible band", KlemsXml(solar_only), "front", "", "",
       "bad.xml: no visible (photopic) <WavelengthData> (the file has 'Solar'); choose one with "
       "the wavelength option"},
      {"unknown band", good, "front", "NIR", "",
       "bad.xml: no <WavelengthData> with <Wavelength> 'NIR' (the file has 'Visible')"},
      {"no block for the side", good, "back", "", "",
       "bad.xml: no <WavelengthDataBlock> with <WavelengthDataDirection> 'Transmission Back' in "
       "the 'Visible' "
       "<WavelengthData> (it has 'Transmission Front')"},
      {"two blocks", KlemsXml(two_blocks), "front", "", "",
       "<WavelengthDataBlock>: a second 'Transmission Front' block for 'Visible'; the file must "
       "hold one"},
      {"Klems Half", KlemsXml(half_basis), "front", "", "<ColumnAngleBasis>",
       "<ColumnAngleBasis> 'LBNL/Klems Half' is not supported; only 'LBNL/Klems Full' is"},
      {"basis not Klems Full", KlemsXml(wrong_rings), "front", "", "",
       "<AngleBasisBlock>: ring 3 of 'LBNL/Klems Full' must have ThetaBounds 15..25 and nPhis 16"},
      {"tensor tree", Replace(good, ">Columns<", ">TensorTree3<"), "front", "",
       "<IncidentDataStructure>",
       "<IncidentDataStructure> 'TensorTree3' is not supported (Columns or Rows)"},
      {"no structure", Replace(good, "<IncidentDataStructure>Columns</IncidentDataStructure>", ""),
       "front", "", "<DataDefinition>",
       "<DataDefinition> has no <IncidentDataStructure> (Columns or Rows)"},
      {"not BTDF", KlemsXml(fractional), "front", "", "<ScatteringDataType>",
       "<ScatteringDataType> 'Fractional Diffuse' is not supported (BTDF only)"},
      {"one number short",
       Replace(good, number + ",\n          </ScatteringData>", "\n          </ScatteringData>"),
       "front", "", "<ScatteringData>",
       "<ScatteringData> holds 21024 numbers; the Klems Full matrix needs 21025 (145 x 145)"},
      {"junk number", Replace(good, "<ScatteringData>\n" + number, "<ScatteringData>\nabc"),
       "front", "", "<ScatteringData>",
       "<ScatteringData>: number 1 (row 1, column 1) 'abc' is not a number"},
      {"negative", KlemsXml(SingleBlockFile(negative)), "front", "", "<ScatteringData>",
       "<ScatteringData>: number 294 (row 3, column 4) '-0.25' is negative"},
      {"not a number", Replace(good, "<ScatteringData>\n" + number, "<ScatteringData>\nnan"),
       "front", "", "<ScatteringData>", "'nan' is not a finite number"},
      {"unknown side", good, "left", "", "", "bad.xml: side 'left' is neither front nor back"},
  };
  for (const Case& c : cases) {
    try {
      KlemsSource::Parse(c.xml, "bad.xml", c.side, c.wavelength);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SourceError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
      if (!c.located_at.empty()) {
        const std::size_t at = c.xml.find(c.located_at);
        ASSERT_NE(at, std::string::npos) << c.what;
        const auto line =
            1 + std::count(c.xml.begin(), c.xml.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        EXPECT_EQ(message.rfind("bad.xml: line " + std::to_string(line) + ": ", 0), 0u)
            << c.what << ": " << message;
      }
    }
  }
}

}  // namespace
}  // namespace tabscatter::authoring
