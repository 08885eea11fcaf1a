/*
 * Turns one scattering block of a BSDF XML document into a matrix of values by incident and
 * outgoing patch, and answers BSDF, transmittance and patch-edge queries from it. Read loads the
 * text, Parse picks the block and FromDocument builds the source, checking both angle bases before
 * it reads the numbers, because the matrix is sized and indexed by the Klems Full basis. The
 * matrix keeps the file's patch numbering; the mirrored flag carries the turn into the library's
 * frame, and the incidences, the patch lookup and the patch edges all apply it so that they agree.
 */
#include "authoring/sources/klems_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include <pugixml.hpp>

#include "authoring/sources/bsdf_xml.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/text_fields.h"

namespace tabscatter::authoring {

namespace {

constexpr const char* kKlemsFullName = "LBNL/Klems Full";

// Checks that the AngleBasis named `basis_name` is defined in `definition` as the Klems Full
// rings. `role` ("ColumnAngleBasis" or "RowAngleBasis") names the reference in messages.
void CheckKlemsFull(const pugi::xml_node& block, const pugi::xml_node& definition,
                    const BsdfXml& doc, const char* role) {
  const std::string& name = doc.Name();
  const pugi::xml_node reference = ChildNamed(block, role);
  const std::string basis_name = TextOf(reference);
  if (!reference || basis_name.empty()) {
    throw SourceError(name, doc.At(block), fmt::format("has no <{}>", role));
  }
  if (!SameText(basis_name, kKlemsFullName)) {
    throw SourceError(
        name, doc.At(reference),
        fmt::format("'{}' is not supported; only '{}' is", basis_name, kKlemsFullName));
  }
  pugi::xml_node basis;
  // The loop does not stop at a match, so when several definitions carry the same name the last
  // one is the one checked.
  for (const pugi::xml_node candidate : ChildrenNamed(definition, "AngleBasis")) {
    if (SameText(TextOf(ChildNamed(candidate, "AngleBasisName")), basis_name)) basis = candidate;
  }
  if (!basis) {
    throw SourceError(name, doc.At(definition),
                      fmt::format("defines no <AngleBasis> named '{}'", basis_name));
  }
  const std::vector<KlemsRing>& rings = KlemsBasis::Full().Rings();
  std::size_t ring = 0;
  for (const pugi::xml_node ring_block : ChildrenNamed(basis, "AngleBasisBlock")) {
    if (ring >= rings.size()) {
      throw SourceError(name, doc.At(ring_block, true),
                        fmt::format("'{}' has more than {} rings; it is not the Klems Full basis",
                                    basis_name, rings.size()));
    }
    const pugi::xml_node bounds = ChildNamed(ring_block, "ThetaBounds");
    double low = 0.0, high = 0.0, count = 0.0;
    const bool read =
        ParseNumber(TextOf(ChildNamed(bounds, "LowerTheta")), low) == NumberFault::kNone &&
        ParseNumber(TextOf(ChildNamed(bounds, "UpperTheta")), high) == NumberFault::kNone &&
        ParseNumber(TextOf(ChildNamed(ring_block, "nPhis")), count) == NumberFault::kNone;
    const KlemsRing& expected = rings[ring];
    // The bounds are compared within 1e-6 degrees to allow for how a file writes its decimals. The
    // patch count must match exactly, so 8.5 is refused instead of being cut to 8.
    if (!read || std::fabs(low - expected.theta_low) > 1e-6 ||
        std::fabs(high - expected.theta_high) > 1e-6 || count != expected.phi_count) {
      throw SourceError(name, doc.At(ring_block, true),
                        fmt::format("ring {} of '{}' must have ThetaBounds {}..{} and nPhis {} "
                                    "(the Klems Full basis)",
                                    ring + 1, basis_name, FormatNumber(expected.theta_low),
                                    FormatNumber(expected.theta_high), expected.phi_count));
    }
    ++ring;
  }
  // A definition that ends early passes every check inside the loop, so missing rings are caught
  // only here; surplus rings have already thrown above.
  if (ring != rings.size()) {
    throw SourceError(
        name, doc.At(basis, true),
        fmt::format("'{}' has {} rings, the Klems Full basis {}", basis_name, ring, rings.size()));
  }
}

// Whether the matrix holds an incident direction in each column (IncidentDataStructure
// "Columns") rather than in each row ("Rows").
bool IncidentInColumns(const pugi::xml_node& definition, const BsdfXml& doc) {
  const std::string& name = doc.Name();
  const pugi::xml_node structure = ChildNamed(definition, "IncidentDataStructure");
  const std::string structure_text = TextOf(structure);
  if (SameText(structure_text, "Columns")) return true;
  if (SameText(structure_text, "Rows")) return false;
  // Reached only when the text is neither word. An absent element and an unknown value get
  // separate messages, the second pointing at the element itself.
  if (!structure) {
    throw SourceError(name, doc.At(definition), "has no <IncidentDataStructure> (Columns or Rows)");
  }
  throw SourceError(name, doc.At(structure),
                    fmt::format("'{}' is not supported (Columns or Rows)", structure_text));
}

// The block's ScatteringData as [incident patch][outgoing patch]: numbers separated by commas
// and/or white space, in the order IncidentDataStructure gives.
std::vector<double> ReadMatrix(const pugi::xml_node& block, bool incident_in_columns,
                               const BsdfXml& doc) {
  const std::string& name = doc.Name();
  const pugi::xml_node data = ChildNamed(block, "ScatteringData");
  if (!data) throw SourceError(name, doc.At(block), "has no <ScatteringData>");
  const std::size_t patches = static_cast<std::size_t>(KlemsBasis::Full().PatchCount());
  const std::size_t expected = patches * patches;
  std::vector<double> values(expected, 0.0);
  std::string_view text = data.child_value();
  std::size_t count = 0;
  for (std::string_view token; !(token = NextToken(text, ", \t\r\n")).empty(); ++count) {
    // Numbers past the end are counted but neither parsed nor stored: the vector is never overrun,
    // and the message below can still give the full total.
    if (count >= expected) continue;
    const std::size_t row = count / patches;
    const std::size_t column = count % patches;
    double value = 0.0;
    const NumberFault fault = ParseNumber(token, value, {.non_negative = true});
    if (fault != NumberFault::kNone) {
      throw SourceError(name, doc.At(data, true),
                        fmt::format("number {} (row {}, column {}) '{}' {}", count + 1, row + 1,
                                    column + 1, token, NumberFaultText(fault)));
    }
    // The row and column are positions in the file; the stored layout always has the incident
    // patch first. The number at count 147 is row 1, column 2: held in rows it goes to index 1 x
    // 145 + 2 = 147, held in columns to 2 x 145 + 1 = 291.
    const std::size_t incident = incident_in_columns ? column : row;
    const std::size_t outgoing = incident_in_columns ? row : column;
    values[incident * patches + outgoing] = value;
  }
  if (count != expected) {
    throw SourceError(name, doc.At(data),
                      fmt::format("holds {} numbers; the Klems Full matrix needs {} ({} x {})",
                                  count, expected, patches, patches));
  }
  return values;
}

}  // namespace

std::unique_ptr<KlemsSource> KlemsSource::Read(const std::string& path, const std::string& side,
                                               const std::string& wavelength) {
  const std::string xml = ReadSourceFile(path);
  return Parse(xml, path, side, wavelength);
}

std::unique_ptr<KlemsSource> KlemsSource::Parse(std::string_view xml, const std::string& name,
                                                const std::string& side,
                                                const std::string& wavelength) {
  // Checked up front because FromDocument compares the side only with "back" and would treat any
  // other word as front.
  if (side != "front" && side != "back") {
    throw SourceError(name, fmt::format("side '{}' is neither front nor back", side));
  }
  const std::unique_ptr<BsdfXml> doc = BsdfXml::Parse(xml, name);
  return FromDocument(*doc, doc->ScatteringBlock(side, wavelength, false), side);
}

std::unique_ptr<KlemsSource> KlemsSource::FromDocument(const BsdfXml& doc,
                                                       const BsdfXml::Block& chosen,
                                                       const std::string& side, bool reciprocal) {
  const std::string& name = doc.Name();
  const pugi::xml_node block = chosen.block;
  const pugi::xml_node definition = doc.DataDefinition(chosen);
  if (!definition) throw SourceError(name, doc.At(chosen.layer), "has no <DataDefinition>");
  const bool incident_in_columns = IncidentInColumns(definition, doc);
  // Both references must name the Full basis, as one patch numbering serves the incident and the
  // outgoing side alike.
  CheckKlemsFull(block, definition, doc, "ColumnAngleBasis");
  CheckKlemsFull(block, definition, doc, "RowAngleBasis");
  CheckScatteringDataType(doc, chosen);

  std::unique_ptr<KlemsSource> source(new KlemsSource);
  source->name_ = name;
  source->side_ = side;
  source->wavelength_ = chosen.band;
  // The library's frame has z on the side the light leaves: the file's own (Radiance's, z toward
  // the interior) for Transmission Front and Reflection Back, turned about y for the other two.
  const bool reflection = BsdfXml::IsReflection(chosen);
  source->SetReflection(reflection);
  // An exclusive or: for a back reflection both sides are true, so nothing is mirrored, while a
  // front reflection gives false != true and is.
  source->mirrored_ = (side == "back") != reflection;
  // The assignment replaces the whole list, so it has to come before the reciprocal warning is
  // appended.
  source->warnings_ = doc.Warnings();
  source->values_ = ReadMatrix(block, incident_in_columns, doc);
  source->reciprocal_ = reciprocal;
  // Reciprocity gives the value for light going from i to o as the value for the same path run
  // backwards. Reversing a ray also reverses its component along the surface, so besides swapping
  // the two patches each one is turned by 180 degrees in azimuth.
  if (reciprocal) {
    const KlemsBasis& basis = KlemsBasis::Full();
    const int n = basis.PatchCount();
    std::vector<int> turned(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      const SourceIncidence c = basis.PatchCentre(j);
      // Each ring beyond the normal has an even number of patches, so the turned centre lands on
      // another centre: patch 1 (theta 10, phi 0) becomes patch 5 (phi 180). The patch at the
      // normal wraps back to itself.
      turned[static_cast<std::size_t>(j)] = basis.PatchOfAngles(c.theta, c.phi + 180.0);
    }
    // The old matrix is moved aside because the rearrangement reads entries from all over it;
    // writing in place would overwrite values still to be read.
    const std::vector<double> other = std::move(source->values_);
    source->values_.assign(other.size(), 0.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      for (std::size_t o = 0; o < static_cast<std::size_t>(n); ++o) {
        // For i = 0 and o = 1 this reads row 5, column 0 of the old matrix, index 5 x 145 + 0 =
        // 725.
        source->values_[i * n + o] =
            other[static_cast<std::size_t>(turned[o]) * n + static_cast<std::size_t>(turned[i])];
      }
    }
    source->warnings_.push_back(ReciprocalWarning(side, chosen.direction));
  }
  // Incidences are added in patch order, so an incidence index is also a patch number and a matrix
  // row; Bsdf and Transmittance rely on this. When mirrored, the 540 - phi branch keeps azimuths
  // from going negative: 225 becomes 315, not -45.
  for (int patch = 0; patch < KlemsBasis::Full().PatchCount(); ++patch) {
    SourceIncidence centre = KlemsBasis::Full().PatchCentre(patch);
    // The frame turned about y (Transmission Back, Reflection Front): phi -> 180 - phi (the
    // normal stays at phi = 0).
    if (source->mirrored_ && centre.theta > 0.0)
      centre.phi = centre.phi <= 180.0 ? 180.0 - centre.phi : 540.0 - centre.phi;
    source->incidences_.push_back(centre);
  }
  return source;
}

double KlemsSource::Value(int incident_patch, int outgoing_patch) const {
  const int patches = KlemsBasis::Full().PatchCount();
  // Each index is checked on its own, because an outgoing patch of 145 would otherwise read the
  // first value of the next row without any error.
  if (incident_patch < 0 || incident_patch >= patches || outgoing_patch < 0 ||
      outgoing_patch >= patches) {
    throw std::out_of_range(
        fmt::format("{}: no Klems patch pair {}, {}", name_, incident_patch, outgoing_patch));
  }
  return values_[static_cast<std::size_t>(incident_patch) * static_cast<std::size_t>(patches) +
                 static_cast<std::size_t>(outgoing_patch)];
}

// Takes a direction in the library's frame and returns a patch in the file's numbering, the one
// the matrix columns use.
int KlemsSource::PatchOfDirection(const Direction& d) const {
  // Back side: the library's frame is the file's turned about y, so phi -> 180 - phi.
  return basis_.PatchOfDirection(d, mirrored_);
}

// The value is constant over an outgoing patch, with no interpolation between neighbours. The
// incoming direction is ignored, since the incidence index already selects the row.
double KlemsSource::Bsdf(int incidence, const Direction&, const Direction& scattered) const {
  const int patches = basis_.PatchCount();
  if (incidence < 0 || incidence >= patches) {
    throw std::out_of_range(fmt::format("{}: no measured incidence {}", name_, incidence));
  }
  // Directions on or below the surface, and an n that is not a number, scatter nothing. The
  // horizon is cut off here although the patch lookup would accept n = 0.
  if (!(scattered.n > 0.0)) return 0.0;
  const int outgoing = PatchOfDirection(scattered);
  if (outgoing < 0) return 0.0;
  return values_[static_cast<std::size_t>(incidence) * static_cast<std::size_t>(patches) +
                 static_cast<std::size_t>(outgoing)];
}

std::vector<MeasuredValue> KlemsSource::MeasuredValues() const {
  const int patches = basis_.PatchCount();
  std::vector<MeasuredValue> values;
  values.reserve(static_cast<std::size_t>(patches) * static_cast<std::size_t>(patches));
  // The outgoing patches' centres in the library's frame: the incidences are the same centres.
  for (int incident = 0; incident < patches; ++incident) {
    for (int outgoing = 0; outgoing < patches; ++outgoing) {
      const SourceIncidence& centre = incidences_[static_cast<std::size_t>(outgoing)];
      // One entry per matrix element, placed at the outgoing patch's centre, with the outgoing
      // patch running fastest.
      values.push_back(
          {incident, DirectionFromAngles(centre.theta, centre.phi), Value(incident, outgoing)});
    }
  }
  return values;
}

std::vector<PatchRingEdges> KlemsSource::PatchEdges() const {
  std::vector<PatchRingEdges> edges;
  for (const KlemsRing& ring : Basis().Rings()) {
    PatchRingEdges e;
    e.theta_low = ring.theta_low;
    e.theta_high = ring.theta_high;
    // A ring of one patch has no azimuth boundaries, so its list stays empty.
    if (ring.phi_count > 1) {
      for (int j = 0; j < ring.phi_count; ++j) {
        // This is the lower edge of patch j, which is also the upper edge of the patch before it,
        // so N values bound all N patches. They are not brought into 0..360: in a ring of 8, patch
        // 0 starts at -22.5, or 202.5 when mirrored, and mirrored edges run in descending order.
        const double phi = 360.0 * (j - 0.5) / ring.phi_count;
        e.azimuths.push_back(mirrored_ ? 180.0 - phi : phi);
      }
    }
    edges.push_back(std::move(e));
  }
  return edges;
}

double KlemsSource::Transmittance(int incidence, const Direction&) const {
  const int patches = KlemsBasis::Full().PatchCount();
  if (incidence < 0 || incidence >= patches) {
    throw std::out_of_range(fmt::format("{}: no measured incidence {}", name_, incidence));
  }
  double sum = 0.0;
  for (int outgoing = 0; outgoing < patches; ++outgoing) {
    // The projected solid angle already holds the integral of cos theta over the patch, so no
    // further cosine is applied. A matrix row filled with 1/pi sums to 1.
    sum += Value(incidence, outgoing) * KlemsBasis::Full().ProjectedSolidAngle(outgoing);
  }
  return sum;
}

}  // namespace tabscatter::authoring
