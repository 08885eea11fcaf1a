// Fixtures for the scatter-source tests: files written into a temporary directory, a smooth
// analytic BSDF to sample into angle tables, and WINDOW BSDF XML documents built from a matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "authoring/sources/klems_basis.h"
#include "authoring/sources/scatter_source.h"
#include "tests/support/table_fixtures.h"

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

// A tensor-tree document: one visible band with one BTDF block for `direction` ("Transmission
// Front" or "Transmission Back"), `tree` (TensorTree3 or TensorTree4 text, tensor_tree.h) its
// ScatteringData, on the LBNL/Shirley-Chiu basis.
std::string TreeXml(int dimensions, const std::string& direction, const std::string& tree);

// A specular clear pane: all light goes straight through, so the matrix is diagonal with
// 1 / (projected solid angle of the patch), a transmittance of 1 at every incidence.
std::vector<double> ClearPaneMatrix();

// A Lambertian transmitter of transmittance tau: tau / pi everywhere.
std::vector<double> DiffuseMatrix(double tau);

// An in-plane scan written as a user's file would be: `bsdf(theta_i, theta_s)` (degrees, theta_s
// signed, directions of travel) sampled at every theta_i listed and theta_s from `low` to `high`
// by `step`, each value times exp(noise N(0, 1)) with N drawn from a generator seeded with
// `seed` (log-normal, so a relative error of about `noise`). The normal deviates come from
// mt19937_64 through Box-Muller with a fixed conversion, the same on every platform.
struct ScanRecipe {
  std::vector<double> theta_i{0.0};
  double low = -80.0, high = 80.0, step = 0.5;
  double noise = 0.0;
  std::uint64_t seed = 1;
  // Faults a user's file can have, for the tests that must catch them: theta_s written with its
  // sign turned; BSDF x cos(theta_s) written under the header bsdf.
  bool flip_sign = false;
  bool dsf_as_bsdf = false;
};
std::string ScanCsv(const ScanRecipe& recipe,
                    const std::function<double(double theta_i, double theta_s)>& bsdf);

// ABg as a function of (theta_i, theta_s) in the plane: A / (B + |sin theta_s - sin theta_i|^g).
std::function<double(double, double)> AbgInPlane(double a, double b, double g);

}  // namespace tabscatter::authoring::testing
