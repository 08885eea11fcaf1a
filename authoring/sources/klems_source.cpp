#include "authoring/sources/klems_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include <pugixml.hpp>

#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/text_fields.h"

namespace tabscatter::authoring {

namespace {

constexpr const char* kKlemsFullName = "LBNL/Klems Full";

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The element's text without white space around it (element text often spans lines).
std::string TextOf(const pugi::xml_node& node) {
  std::string_view text = node.child_value();
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The line (from 1) of byte `offset` of the document.
std::size_t LineOfOffset(std::string_view xml, std::ptrdiff_t offset) {
  const std::size_t end =
      std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), xml.size());
  return 1 + static_cast<std::size_t>(
                 std::count(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// Where `node` of the document `xml` lies, for messages: "FILE: line N: <Element> ...", or with
// `inside`, "FILE: line N: <Element>: ..." (source_error.h).
SourceLocation At(std::string_view xml, const pugi::xml_node& node, bool inside = false) {
  return {.line = LineOfOffset(xml, node.offset_debug()), .element = node.name(), .inside = inside};
}

// The one WavelengthDataBlock the source is made of, with the Layer it belongs to.
struct ChosenBlock {
  pugi::xml_node layer;
  pugi::xml_node block;
  std::string wavelength;
};

// A band of the file: a WavelengthData element with the Layer holding it.
struct Band {
  pugi::xml_node layer;
  pugi::xml_node data;
};

bool IsPhotopic(const pugi::xml_node& data) {
  const std::string detector = Lowercase(TextOf(data.child("DetectorSpectrum")));
  return detector.find("photopic") != std::string::npos ||
         detector.find("1931 y") != std::string::npos;
}

// The bands the file has, for messages (a spectral file may have hundreds: the first 8 shown).
std::string BandNames(const std::vector<Band>& bands) {
  std::string names;
  int listed = 0;
  for (const Band& band : bands) {
    const std::string wavelength = TextOf(band.data.child("Wavelength"));
    const std::string shown = fmt::format("'{}'", wavelength.empty() ? "(unnamed)" : wavelength);
    if (names.find(shown) != std::string::npos) continue;
    if (listed++ == 8) {
      names += ", ...";
      break;
    }
    names += (names.empty() ? "" : ", ") + shown;
  }
  return names;
}

// The bands of the wavelength wanted: those whose Wavelength is `wanted_band`, or when it is empty
// the visible ones (Wavelength "Visible", else a photopic detector).
std::vector<Band> BandsWanted(const std::vector<Band>& bands, const std::string& wanted_band,
                              const std::string& name) {
  const auto named = [&](std::string_view wavelength) {
    std::vector<Band> chosen;
    for (const Band& band : bands) {
      if (SameText(TextOf(band.data.child("Wavelength")), wavelength)) chosen.push_back(band);
    }
    return chosen;
  };
  if (!wanted_band.empty()) {
    std::vector<Band> chosen = named(wanted_band);
    if (chosen.empty()) {
      throw SourceError(name, fmt::format("no <WavelengthData> with <Wavelength> '{}' (the file "
                                          "has {})",
                                          wanted_band, BandNames(bands)));
    }
    return chosen;
  }
  std::vector<Band> chosen = named("Visible");
  if (chosen.empty()) {
    for (const Band& band : bands) {
      if (IsPhotopic(band.data)) chosen.push_back(band);
    }
  }
  if (chosen.empty()) {
    throw SourceError(name, fmt::format("no visible (photopic) <WavelengthData> (the file has {}); "
                                        "choose one with the wavelength option",
                                        BandNames(bands)));
  }
  return chosen;
}

ChosenBlock ChooseBlock(const pugi::xml_node& optical, std::string_view xml,
                        const std::string& name, const std::string& wanted_band,
                        const std::string& direction) {
  std::vector<Band> bands;
  for (const pugi::xml_node layer : optical.children("Layer")) {
    for (const pugi::xml_node data : layer.children("WavelengthData"))
      bands.push_back({layer, data});
  }
  if (bands.empty()) {
    throw SourceError(name, At(xml, optical), "holds no Layer with WavelengthData");
  }
  const std::vector<Band> chosen = BandsWanted(bands, wanted_band, name);

  std::vector<ChosenBlock> blocks;
  std::string directions;  // the other directions the bands have, for messages
  for (const Band& band : chosen) {
    for (const pugi::xml_node block : band.data.children("WavelengthDataBlock")) {
      const std::string block_direction = TextOf(block.child("WavelengthDataDirection"));
      if (SameText(block_direction, direction)) {
        blocks.push_back({band.layer, block, TextOf(band.data.child("Wavelength"))});
      } else if (directions.find(fmt::format("'{}'", block_direction)) == std::string::npos) {
        directions += fmt::format("{}'{}'", directions.empty() ? "" : ", ", block_direction);
      }
    }
  }
  const std::string band_text = TextOf(chosen.front().data.child("Wavelength"));
  if (blocks.empty()) {
    throw SourceError(
        name,
        fmt::format("no <WavelengthDataBlock> with <WavelengthDataDirection> "
                    "'{}' in the '{}' <WavelengthData>{}",
                    direction, band_text,
                    directions.empty() ? std::string() : fmt::format(" (it has {})", directions)));
  }
  if (blocks.size() > 1) {
    throw SourceError(
        name, At(xml, blocks[1].block, true),
        fmt::format("a second '{}' block for '{}'; the file must hold one", direction, band_text));
  }
  return blocks.front();
}

// Checks that the AngleBasis named `basis_name` is defined in `definition` as the Klems Full
// rings. `role` ("ColumnAngleBasis" or "RowAngleBasis") names the reference in messages.
void CheckKlemsFull(const pugi::xml_node& block, const pugi::xml_node& definition,
                    std::string_view xml, const std::string& name, const char* role) {
  const pugi::xml_node reference = block.child(role);
  const std::string basis_name = TextOf(reference);
  if (!reference || basis_name.empty()) {
    throw SourceError(name, At(xml, block), fmt::format("has no <{}>", role));
  }
  if (!SameText(basis_name, kKlemsFullName)) {
    throw SourceError(
        name, At(xml, reference),
        fmt::format("'{}' is not supported; only '{}' is", basis_name, kKlemsFullName));
  }
  pugi::xml_node basis;
  for (const pugi::xml_node candidate : definition.children("AngleBasis")) {
    if (SameText(TextOf(candidate.child("AngleBasisName")), basis_name)) basis = candidate;
  }
  if (!basis) {
    throw SourceError(name, At(xml, definition),
                      fmt::format("defines no <AngleBasis> named '{}'", basis_name));
  }
  const std::vector<KlemsRing>& rings = KlemsBasis::Full().Rings();
  std::size_t ring = 0;
  for (const pugi::xml_node ring_block : basis.children("AngleBasisBlock")) {
    if (ring >= rings.size()) {
      throw SourceError(name, At(xml, ring_block, true),
                        fmt::format("'{}' has more than {} rings; it is not the Klems Full basis",
                                    basis_name, rings.size()));
    }
    const pugi::xml_node bounds = ring_block.child("ThetaBounds");
    double low = 0.0, high = 0.0, count = 0.0;
    const bool read = ParseNumber(TextOf(bounds.child("LowerTheta")), low) == NumberFault::kNone &&
                      ParseNumber(TextOf(bounds.child("UpperTheta")), high) == NumberFault::kNone &&
                      ParseNumber(TextOf(ring_block.child("nPhis")), count) == NumberFault::kNone;
    const KlemsRing& expected = rings[ring];
    if (!read || std::fabs(low - expected.theta_low) > 1e-6 ||
        std::fabs(high - expected.theta_high) > 1e-6 || count != expected.phi_count) {
      throw SourceError(name, At(xml, ring_block, true),
                        fmt::format("ring {} of '{}' must have ThetaBounds {}..{} and nPhis {} "
                                    "(the Klems Full basis)",
                                    ring + 1, basis_name, FormatNumber(expected.theta_low),
                                    FormatNumber(expected.theta_high), expected.phi_count));
    }
    ++ring;
  }
  if (ring != rings.size()) {
    throw SourceError(
        name, At(xml, basis, true),
        fmt::format("'{}' has {} rings, the Klems Full basis {}", basis_name, ring, rings.size()));
  }
}

// Whether the matrix holds an incident direction in each column (IncidentDataStructure
// "Columns") rather than in each row ("Rows").
bool IncidentInColumns(const pugi::xml_node& definition, std::string_view xml,
                       const std::string& name) {
  const pugi::xml_node structure = definition.child("IncidentDataStructure");
  const std::string structure_text = TextOf(structure);
  if (SameText(structure_text, "Columns")) return true;
  if (SameText(structure_text, "Rows")) return false;
  if (!structure) {
    throw SourceError(name, At(xml, definition),
                      "has no <IncidentDataStructure> (Columns or Rows)");
  }
  throw SourceError(name, At(xml, structure),
                    fmt::format("'{}' is not supported (Columns or Rows)", structure_text));
}

// The block's ScatteringData as [incident patch][outgoing patch]: numbers separated by commas
// and/or white space, in the order IncidentDataStructure gives.
std::vector<double> ReadMatrix(const pugi::xml_node& block, bool incident_in_columns,
                               std::string_view xml, const std::string& name) {
  const pugi::xml_node data = block.child("ScatteringData");
  if (!data) throw SourceError(name, At(xml, block), "has no <ScatteringData>");
  const std::size_t patches = static_cast<std::size_t>(KlemsBasis::Full().PatchCount());
  const std::size_t expected = patches * patches;
  std::vector<double> values(expected, 0.0);
  std::string_view text = data.child_value();
  std::size_t count = 0;
  for (std::string_view token; !(token = NextToken(text, ", \t\r\n")).empty(); ++count) {
    if (count >= expected) continue;
    const std::size_t row = count / patches;
    const std::size_t column = count % patches;
    double value = 0.0;
    const NumberFault fault = ParseNumber(token, value, {.non_negative = true});
    if (fault != NumberFault::kNone) {
      throw SourceError(name, At(xml, data, true),
                        fmt::format("number {} (row {}, column {}) '{}' {}", count + 1, row + 1,
                                    column + 1, token, NumberFaultText(fault)));
    }
    const std::size_t incident = incident_in_columns ? column : row;
    const std::size_t outgoing = incident_in_columns ? row : column;
    values[incident * patches + outgoing] = value;
  }
  if (count != expected) {
    throw SourceError(name, At(xml, data),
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
  if (side != "front" && side != "back") {
    throw SourceError(name, fmt::format("side '{}' is neither front nor back", side));
  }
  const std::string direction = side == "front" ? "Transmission Front" : "Transmission Back";
  if (IsBlankText(xml)) throw SourceError(name, "the file is empty");

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw SourceError(name, {.line = LineOfOffset(xml, parsed.offset)},
                      fmt::format("not well-formed XML: {}", parsed.description()));
  }
  const pugi::xml_node window = document.child("WindowElement");
  if (!window) {
    throw SourceError(name, "no <WindowElement> root element; not a WINDOW BSDF XML file");
  }
  const pugi::xml_node optical = window.child("Optical");
  if (!optical) throw SourceError(name, At(xml, window), "has no <Optical> element");

  const ChosenBlock chosen = ChooseBlock(optical, xml, name, wavelength, direction);
  const pugi::xml_node block = chosen.block;
  const pugi::xml_node definition = chosen.layer.child("DataDefinition");
  if (!definition) throw SourceError(name, At(xml, chosen.layer), "has no <DataDefinition>");
  const bool incident_in_columns = IncidentInColumns(definition, xml, name);
  CheckKlemsFull(block, definition, xml, name, "ColumnAngleBasis");
  CheckKlemsFull(block, definition, xml, name, "RowAngleBasis");
  const pugi::xml_node type = block.child("ScatteringDataType");
  if (!type) {
    throw SourceError(name, At(xml, block), "<ScatteringDataType> is missing (BTDF expected)");
  }
  if (!SameText(TextOf(type), "BTDF")) {
    throw SourceError(name, At(xml, type),
                      fmt::format("'{}' is not supported (BTDF only)", TextOf(type)));
  }

  std::unique_ptr<KlemsSource> source(new KlemsSource);
  source->name_ = name;
  source->side_ = side;
  source->wavelength_ = chosen.wavelength;
  source->mirrored_ = side == "back";
  source->values_ = ReadMatrix(block, incident_in_columns, xml, name);
  for (int patch = 0; patch < KlemsBasis::Full().PatchCount(); ++patch) {
    SourceIncidence centre = KlemsBasis::Full().PatchCentre(patch);
    // Back side: the pane seen from behind, phi -> 180 - phi (the normal stays at phi = 0).
    if (source->mirrored_ && centre.theta > 0.0)
      centre.phi = centre.phi <= 180.0 ? 180.0 - centre.phi : 540.0 - centre.phi;
    source->incidences_.push_back(centre);
  }
  return source;
}

double KlemsSource::Value(int incident_patch, int outgoing_patch) const {
  const int patches = KlemsBasis::Full().PatchCount();
  if (incident_patch < 0 || incident_patch >= patches || outgoing_patch < 0 ||
      outgoing_patch >= patches) {
    throw std::out_of_range(
        fmt::format("{}: no Klems patch pair {}, {}", name_, incident_patch, outgoing_patch));
  }
  return values_[static_cast<std::size_t>(incident_patch) * static_cast<std::size_t>(patches) +
                 static_cast<std::size_t>(outgoing_patch)];
}

int KlemsSource::PatchOfDirection(const Direction& d) const {
  // Back side: the library's frame is the file's turned about y, so phi -> 180 - phi.
  return basis_.PatchOfDirection(d, mirrored_);
}

double KlemsSource::Bsdf(int incidence, const Direction&, const Direction& scattered) const {
  const int patches = basis_.PatchCount();
  if (incidence < 0 || incidence >= patches) {
    throw std::out_of_range(fmt::format("{}: no measured incidence {}", name_, incidence));
  }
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
    if (ring.phi_count > 1) {
      for (int j = 0; j < ring.phi_count; ++j) {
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
    sum += Value(incidence, outgoing) * KlemsBasis::Full().ProjectedSolidAngle(outgoing);
  }
  return sum;
}

}  // namespace tabscatter::authoring
