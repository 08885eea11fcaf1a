#include "authoring/sources/scatter_source.h"

#include "authoring/sources/transmittance.h"

namespace tabscatter::authoring {

double ScatterSource::Transmittance(int incidence, const Direction& incoming) const {
  return HemisphericalTransmittance(*this, incidence, incoming);
}

}  // namespace tabscatter::authoring
