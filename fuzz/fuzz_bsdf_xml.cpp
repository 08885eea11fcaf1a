// Fuzzes the readers of LBNL BSDF XML files, the Klems matrix and the tensor tree: whatever the
// bytes, reading ends in a source or in one SourceError, never in a crash, a hang, unbounded
// memory or a value that is not a finite non-negative BSDF.
//
// An input is one byte of options and the document: bit 0 of the byte reads the back side, bit 1
// asks for the band "Solar" rather than the visible one, bit 2 makes the side from the other
// side's block by reciprocity. A source that is read is evaluated at a
// few pairs of directions and its transmittance integrated, as the builder would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "scatter_model/geometry.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::authoring;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string side = (data[0] & 1) != 0 ? "back" : "front";
  const std::string band = (data[0] & 2) != 0 ? "Solar" : "";
  const bool reciprocal = (data[0] & 4) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const auto source = ReadBsdfXml(text, "fuzz.xml", side, band, reciprocal);
    const int incidence = source->MeasuredIncidences().empty() ? -1 : 0;
    for (const double theta : {0.0, 12.0, 47.0, 89.0}) {
      const Direction k = DirectionFromAngles(theta, 30.0 * theta);
      for (const double offset : {0.0, 3.0, 40.0}) {
        const double value = source->Bsdf(incidence, k, DirectionFromAngles(theta + offset, 200.0));
        Require(std::isfinite(value) && value >= 0.0);
      }
      const double transmittance = source->Transmittance(incidence, k);
      Require(std::isfinite(transmittance) && transmittance >= 0.0);
    }
  } catch (const SourceError&) {
  }
  return 0;
}
