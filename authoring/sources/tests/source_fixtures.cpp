/*
 * Builds test inputs for the scatter-source tests as strings and number arrays, and only
 * WriteTextFile touches the disk. The matrix makers feed SingleBlockFile, whose result a test can
 * alter before KlemsXml turns it into a document. ScanCsv samples a callable, such as the one
 * AbgInPlane returns, into CSV text. Nothing is shared between calls, so equal arguments give
 * equal output.
 */
#include "authoring/sources/tests/source_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tabscatter::authoring::testing {

std::string WriteTextFile(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = (dir.path() / name).string();
  // Binary mode keeps line ends as given, so text with CR or CR LF quirks reaches the disk
  // unchanged on every platform.
  std::ofstream out(path, std::ios::binary);
  out << text;
  // A failed open is caught here too, because writing to a stream that did not open leaves it
  // failed.
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

double LobeBsdf(const SourceIncidence& incidence, const Direction& scattered) {
  const Direction k = DirectionFromAngles(incidence.theta, incidence.phi);
  // Rounding can push the dot product of two equal unit vectors just past 1, where acos would
  // return NaN.
  const double cosine =
      std::clamp(k.l * scattered.l + k.m * scattered.m + k.n * scattered.n, -1.0, 1.0);
  const double angle = std::acos(cosine) * kDegreesPerRadian;
  const double width = 12.0;
  // Straight through at normal incidence the angle and l are 0, giving 2.0 + 0.1 = 2.1. The tilt
  // factor stays between 0.75 and 1.25 for unit vectors, so the result never falls below the 0.1
  // floor.
  return 2.0 * std::exp(-0.5 * angle * angle / (width * width)) * (1.0 + 0.25 * scattered.l) + 0.1;
}

namespace {

std::string AngleBasisXml(const KlemsFileContent& file) {
  std::ostringstream out;
  out << "      <AngleBasis>\n        <AngleBasisName>" << file.basis_name << "</AngleBasisName>\n";
  for (const KlemsRing& ring : file.rings) {
    out << "        <AngleBasisBlock>\n"
        << "          <Theta>" << 0.5 * (ring.theta_low + ring.theta_high) << "</Theta>\n"
        << "          <nPhis>" << ring.phi_count << "</nPhis>\n"
        << "          <ThetaBounds>\n"
        << "            <LowerTheta>" << ring.theta_low << "</LowerTheta>\n"
        << "            <UpperTheta>" << ring.theta_high << "</UpperTheta>\n"
        << "          </ThetaBounds>\n"
        << "        </AngleBasisBlock>\n";
  }
  out << "      </AngleBasis>\n";
  return out.str();
}

}  // namespace

std::string KlemsXml(const KlemsFileContent& file) {
  // The matrix size comes from the full Klems basis, not from file.rings or basis_name, so
  // changing those alters only the header text.
  const int n = KlemsBasis::Full().PatchCount();
  std::ostringstream out;
  // Seventeen significant digits let a double survive the trip through text exactly.
  out.precision(17);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<WindowElement xmlns=\"http://windows.lbl.gov\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://windows.lbl.gov/BSDF-v1.4.xsd\">\n"
      << "  <WindowElementType>System</WindowElementType>\n  <FileType>BSDF</FileType>\n"
      << "  <Optical>\n    <Layer>\n"
      << "      <Material><Name>Test pane</Name><DeviceType>Other</DeviceType></Material>\n"
      << "      <DataDefinition>\n"
      << "      <IncidentDataStructure>" << file.structure << "</IncidentDataStructure>\n"
      << AngleBasisXml(file) << "      </DataDefinition>\n";
  for (const KlemsBandContent& band : file.bands) {
    out << "      <WavelengthData>\n        <LayerNumber>System</LayerNumber>\n"
        << "        <Wavelength unit=\"Integral\">" << band.wavelength << "</Wavelength>\n"
        << "        <SourceSpectrum>CIE Illuminant D65 1nm.ssp</SourceSpectrum>\n"
        << "        <DetectorSpectrum>" << band.detector << "</DetectorSpectrum>\n";
    for (const KlemsBlockContent& block : band.blocks) {
      out << "        <WavelengthDataBlock>\n"
          << "          <WavelengthDataDirection>" << block.direction
          << "</WavelengthDataDirection>\n"
          << "          <ColumnAngleBasis>" << block.column_basis << "</ColumnAngleBasis>\n"
          << "          <RowAngleBasis>" << block.row_basis << "</RowAngleBasis>\n"
          << "          <ScatteringDataType>" << block.scattering_type << "</ScatteringDataType>\n"
          << "          <ScatteringData>\n";
      // Any structure other than "Rows" is laid out as columns.
      const bool rows_are_incident = file.structure == "Rows";
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
          const int incident = rows_are_incident ? r : c;
          const int outgoing = rows_are_incident ? c : r;
          // Storage is always incident-major; only the order of writing changes. With n = 145, r =
          // 2 and c = 5, "Columns" reads index 5 * 145 + 2 = 727 and "Rows" reads 2 * 145 + 5 =
          // 295. The index is unchecked, so each matrix must hold n * n values.
          out << block.matrix[static_cast<std::size_t>(incident * n + outgoing)]
              << (c + 1 < n ? ", " : ",\n");
        }
      }
      out << "          </ScatteringData>\n        </WavelengthDataBlock>\n";
    }
    out << "      </WavelengthData>\n";
  }
  out << "    </Layer>\n  </Optical>\n</WindowElement>\n";
  return out.str();
}

KlemsFileContent SingleBlockFile(std::vector<double> matrix, const std::string& direction) {
  KlemsFileContent file;
  KlemsBandContent band;
  KlemsBlockContent block;
  block.direction = direction;
  block.matrix = std::move(matrix);
  band.blocks.push_back(std::move(block));
  file.bands.push_back(std::move(band));
  return file;
}

std::vector<double> ClearPaneMatrix() {
  const KlemsBasis& basis = KlemsBasis::Full();
  const int n = basis.PatchCount();
  std::vector<double> matrix(static_cast<std::size_t>(n * n), 0.0);
  for (int p = 0; p < n; ++p)
    matrix[static_cast<std::size_t>(p * n + p)] = 1.0 / basis.ProjectedSolidAngle(p);
  return matrix;
}

std::vector<double> DiffuseMatrix(double tau) {
  const int n = KlemsBasis::Full().PatchCount();
  // Times the hemisphere's projected solid angle, pi, this constant gives back tau.
  return std::vector<double>(static_cast<std::size_t>(n * n), tau / kPi);
}

std::string ScanCsv(const ScanRecipe& recipe, const std::function<double(double, double)>& bsdf) {
  std::mt19937_64 generator(recipe.seed);
  // The top 53 bits fill a double's mantissa. The added half keeps the result above 0 (at least
  // 2^-54), so the logarithm below stays finite.
  const auto uniform = [&] { return (static_cast<double>(generator() >> 11) + 0.5) * 0x1.0p-53; };
  const auto normal = [&] {
    return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * kPi * uniform());
  };
  std::string text = "theta_i,theta_s,bsdf\n";
  char line[96];
  for (const double theta_i : recipe.theta_i) {
    // Rounding absorbs floating-point error in the quotient, which truncation could turn into a
    // lost last sample. The default recipe gives 320 steps, hence 321 rows per incidence, both
    // ends included.
    const int steps = static_cast<int>(std::lround((recipe.high - recipe.low) / recipe.step));
    for (int k = 0; k <= steps; ++k) {
      // Computed from k rather than summed, so error does not build up along the scan.
      const double theta_s = recipe.low + k * recipe.step;
      // A deviate is drawn even when noise is 0, where the factor is exp(0) = 1.
      double value = bsdf(theta_i, theta_s) * std::exp(recipe.noise * normal());
      if (recipe.dsf_as_bsdf) value *= std::cos(theta_s / kDegreesPerRadian);
      // The sign turns only in the written column; the value was still sampled at the unturned
      // angle.
      std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g\n", theta_i,
                    recipe.flip_sign ? -theta_s : theta_s, value);
      text += line;
    }
  }
  return text;
}

std::function<double(double, double)> AbgInPlane(double a, double b, double g) {
  // The parameters are captured by value, so the function stays valid after this call returns. In
  // the specular direction rho is 0, so for positive g the value peaks at a / b, which needs a
  // nonzero b.
  return [a, b, g](double theta_i, double theta_s) {
    const double rho =
        std::fabs(std::sin(theta_s / kDegreesPerRadian) - std::sin(theta_i / kDegreesPerRadian));
    return a / (b + std::pow(rho, g));
  };
}

std::string TreeXml(int dimensions, const std::string& direction, const std::string& tree) {
  // The arguments are inserted without XML escaping, and the data type stays BTDF even when the
  // direction names a reflection block.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<WindowElement xmlns=\"http://windows.lbl.gov\">\n<Optical>\n<Layer>\n"
         "<DataDefinition><IncidentDataStructure>TensorTree" +
         std::to_string(dimensions) +
         "</IncidentDataStructure></DataDefinition>\n"
         "<WavelengthData><Wavelength unit=\"Integral\">Visible</Wavelength>\n"
         "<WavelengthDataBlock><WavelengthDataDirection>" +
         direction +
         "</WavelengthDataDirection>\n"
         "<AngleBasis>LBNL/Shirley-Chiu</AngleBasis><ScatteringDataType>BTDF</ScatteringDataType>\n"
         "<ScatteringData>\n" +
         tree +
         "</ScatteringData></WavelengthDataBlock></WavelengthData>\n</Layer>\n</Optical>\n"
         "</WindowElement>\n";
}

}  // namespace tabscatter::authoring::testing
