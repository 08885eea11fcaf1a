// Fixtures for the scatter-source tests: files written into a temporary directory, a smooth
// analytic BSDF to sample into angle tables, and WINDOW BSDF XML documents built from a matrix.
#pragma once

#include <string>
#include <vector>

#include "klems_source.h"
#include "scatter_source.h"
#include "table_fixtures.h"

namespace tabscatter::authoring::testing {

using tabscatter::testing::TempDir;

// Writes `text` to DIR/name and returns the path.
std::string WriteTextFile(const TempDir& dir, const std::string& name, const std::string& text);

// A smooth, azimuth-asymmetric BSDF: a Gaussian lobe (12 degrees) about the straight-through
// direction of `incidence`, brighter toward +x, over a small constant floor.
double LobeBsdf(const SourceIncidence& incidence, const Direction& scattered);

// One WavelengthDataBlock.
struct KlemsBlockContent {
  std::string direction = "Transmission Front";
  std::vector<double> matrix;  // [incident patch][outgoing patch], 145 x 145
  std::string scattering_type = "BTDF";
  std::string column_basis = "LBNL/Klems Full";
  std::string row_basis = "LBNL/Klems Full";
};

// One WavelengthData element.
struct KlemsBandContent {
  std::string wavelength = "Visible";
  std::string detector = "ASTM E308 1931 Y.dsp";
  std::vector<KlemsBlockContent> blocks;
};

struct KlemsFileContent {
  std::string structure = "Columns";  // IncidentDataStructure
  std::string basis_name = "LBNL/Klems Full";
  std::vector<KlemsRing> rings = KlemsBasis::Full().Rings();
  std::vector<KlemsBandContent> bands;
};

// The document, with ScatteringData laid out as `structure` says: for "Columns" one text line per
// outgoing patch holding every incident patch, for "Rows" one line per incident patch.
std::string KlemsXml(const KlemsFileContent& file);

// A file with one visible band holding one block of `matrix` for `direction`.
KlemsFileContent SingleBlockFile(std::vector<double> matrix,
                              const std::string& direction = "Transmission Front");

// A specular clear pane: all light goes straight through, so the matrix is diagonal with
// 1 / (projected solid angle of the patch), a transmittance of 1 at every incidence.
std::vector<double> ClearPaneMatrix();

// A Lambertian transmitter of transmittance tau: tau / pi everywhere.
std::vector<double> DiffuseMatrix(double tau);

}  // namespace tabscatter::authoring::testing
