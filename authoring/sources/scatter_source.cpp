/*
 * Supplies a source's default transmittance by quadrature, the words reports use for either kind
 * of scatter, and a check of measured data for the opposite azimuth convention. The check reads
 * the source only through its interface, comparing two BSDF values per incidence, and takes the
 * ray's name from the same word table.
 */
#include "authoring/sources/scatter_source.h"

#include <fmt/format.h>

#include "authoring/sources/transmittance.h"

namespace tabscatter::authoring {

double ScatterSource::Transmittance(int incidence, const Direction& incoming) const {
  return HemisphericalTransmittance(*this, incidence, incoming);
}

const ScatterWords& ScatterWordsFor(bool reflection) {
  static constexpr ScatterWords kTransmission{"transmission", "transmittance", "transmitted",
                                              "the straight-through ray"};
  static constexpr ScatterWords kReflection{"reflection", "reflectance", "reflected",
                                            "the specular ray"};
  return reflection ? kReflection : kTransmission;
}

std::string PeakConventionWarning(const ScatterSource& source, const PeakConventionWords& words) {
  constexpr double kFromTheta = 5.0;  // below, the two directions lie too close to tell apart
  constexpr double kRatio = 10.0;
  const std::vector<SourceIncidence>& incidences = source.MeasuredIncidences();
  int eligible = 0, flagged = 0;
  double first_other = 0.0, first_specular = 0.0;
  SourceIncidence first;
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    const SourceIncidence& c = incidences[i];
    // At 5 degrees the two directions compared are 10 degrees apart. Near 90 degrees k.n goes to
    // zero, while Bsdf asks for scattered.n > 0.
    if (c.theta < kFromTheta || c.theta >= 89.0) continue;
    ++eligible;
    const Direction k = DirectionFromAngles(c.theta, c.phi);
    const double specular = source.Bsdf(static_cast<int>(i), k, k);
    const double other = source.Bsdf(static_cast<int>(i), k, {-k.l, -k.m, k.n});
    // Zero at both directions must not count, though 0 >= 10 x 0 holds; zero at the specular ray
    // with a positive value opposite does.
    if (other > 0.0 && other >= kRatio * specular) {
      if (flagged++ == 0) {
        first_other = other;
        first_specular = specular;
        first = c;
      }
    }
  }
  // A strict majority is needed: 2 flagged of 4 give no warning, 3 of 5 do.
  if (flagged == 0 || 2 * flagged <= eligible) return {};
  const char* ray = ScatterWordsFor(source.Reflection()).ray;
  const std::string at = words.azimuths
                             ? fmt::format("theta_i {:g}, phi_i {:g}", first.theta, first.phi)
                             : fmt::format("theta_i {:g}", first.theta);
  return fmt::format(
      "{}: the data peak at {} ({}: BSDF {:.4g} there, {:.4g} at {}) at {} of {} incidences from "
      "5 degrees, where {} lies when an incidence is named by where its light comes from; the "
      "file is read with the incidence named by where the light travels, {} at {}: {}",
      source.Name(), words.other, at, first_other, first_specular, words.specular, flagged,
      eligible, ray, ray, words.specular, words.remedy);
}

}  // namespace tabscatter::authoring
