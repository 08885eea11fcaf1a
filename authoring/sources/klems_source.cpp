#include "authoring/sources/klems_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <pugixml.hpp>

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

// Names elements in messages: "FILE: line N: <Element>".
class Locator {
 public:
  Locator(const std::string& name, std::string_view xml) : name_(name), xml_(xml) {}

  std::size_t LineOfOffset(std::ptrdiff_t offset) const {
    const std::size_t end =
        std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)), xml_.size());
    return 1 + static_cast<std::size_t>(
                   std::count(xml_.begin(), xml_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
  }

  std::string At(const pugi::xml_node& node) const {
    return name_ + ": line " + std::to_string(LineOfOffset(node.offset_debug())) + ": <" +
           node.name() + ">";
  }

  const std::string& Name() const { return name_; }

 private:
  const std::string& name_;
  std::string_view xml_;
};

// The one WavelengthDataBlock the source is made of, with the Layer it belongs to.
struct ChosenBlock {
  pugi::xml_node layer;
  pugi::xml_node block;
  std::string wavelength;
};

bool IsPhotopic(const pugi::xml_node& data) {
  const std::string detector = Lowercase(TextOf(data.child("DetectorSpectrum")));
  return detector.find("photopic") != std::string::npos ||
         detector.find("1931 y") != std::string::npos;
}

ChosenBlock ChooseBlock(const pugi::xml_node& optical, const Locator& at,
                        const std::string& wanted_band, const std::string& direction) {
  std::vector<std::pair<pugi::xml_node, pugi::xml_node>> bands;  // (layer, WavelengthData)
  for (const pugi::xml_node layer : optical.children("Layer")) {
    for (const pugi::xml_node data : layer.children("WavelengthData")) {
      bands.emplace_back(layer, data);
    }
  }
  if (bands.empty()) throw SourceError(at.At(optical) + " holds no Layer with WavelengthData");

  // The bands the file has, for messages (a spectral file may have hundreds: the first 8 shown).
  std::string band_names;
  int listed = 0;
  for (const auto& [layer, data] : bands) {
    const std::string band = TextOf(data.child("Wavelength"));
    const std::string shown = "'" + (band.empty() ? std::string("(unnamed)") : band) + "'";
    if (band_names.find(shown) != std::string::npos) continue;
    if (listed++ == 8) {
      band_names += ", ...";
      break;
    }
    band_names += (band_names.empty() ? "" : ", ") + shown;
  }

  std::vector<std::pair<pugi::xml_node, pugi::xml_node>> chosen;
  if (!wanted_band.empty()) {
    for (const auto& band : bands) {
      if (SameText(TextOf(band.second.child("Wavelength")), wanted_band)) chosen.push_back(band);
    }
    if (chosen.empty()) {
      throw SourceError(at.Name() + ": no <WavelengthData> with <Wavelength> '" + wanted_band +
                        "' (the file has " + band_names + ")");
    }
  } else {
    for (const auto& band : bands) {
      if (SameText(TextOf(band.second.child("Wavelength")), "Visible")) chosen.push_back(band);
    }
    if (chosen.empty()) {
      for (const auto& band : bands) {
        if (IsPhotopic(band.second)) chosen.push_back(band);
      }
    }
    if (chosen.empty()) {
      throw SourceError(at.Name() + ": no visible (photopic) <WavelengthData> (the file has " +
                        band_names + "); choose one with the wavelength option");
    }
  }

  std::vector<ChosenBlock> blocks;
  std::string directions;
  for (const auto& [layer, data] : chosen) {
    for (const pugi::xml_node block : data.children("WavelengthDataBlock")) {
      const std::string block_direction = TextOf(block.child("WavelengthDataDirection"));
      if (SameText(block_direction, direction)) {
        blocks.push_back({layer, block, TextOf(data.child("Wavelength"))});
      } else if (directions.find("'" + block_direction + "'") == std::string::npos) {
        directions += (directions.empty() ? "'" : ", '") + block_direction + "'";
      }
    }
  }
  const std::string band_text = TextOf(chosen.front().second.child("Wavelength"));
  if (blocks.empty()) {
    throw SourceError(at.Name() + ": no <WavelengthDataBlock> with <WavelengthDataDirection> '" +
                      direction + "' in the '" + band_text + "' <WavelengthData>" +
                      (directions.empty() ? std::string() : " (it has " + directions + ")"));
  }
  if (blocks.size() > 1) {
    throw SourceError(at.At(blocks[1].block) + ": a second '" + direction + "' block for '" +
                      band_text + "'; the file must hold one");
  }
  return blocks.front();
}

// Checks that the AngleBasis named `basis_name` is defined in `definition` as the Klems Full
// rings. `role` ("ColumnAngleBasis" or "RowAngleBasis") names the reference in messages.
void CheckKlemsFull(const pugi::xml_node& block, const pugi::xml_node& definition,
                    const Locator& at, const char* role) {
  const pugi::xml_node reference = block.child(role);
  const std::string basis_name = TextOf(reference);
  if (!reference || basis_name.empty()) throw SourceError(at.At(block) + " has no <" + role + ">");
  if (!SameText(basis_name, kKlemsFullName)) {
    throw SourceError(at.At(reference) + " '" + basis_name + "' is not supported; only '" +
                      kKlemsFullName + "' is");
  }
  pugi::xml_node basis;
  for (const pugi::xml_node candidate : definition.children("AngleBasis")) {
    if (SameText(TextOf(candidate.child("AngleBasisName")), basis_name)) basis = candidate;
  }
  if (!basis) {
    throw SourceError(at.At(definition) + " defines no <AngleBasis> named '" + basis_name + "'");
  }
  const std::vector<KlemsRing>& rings = KlemsBasis::Full().Rings();
  std::size_t ring = 0;
  for (const pugi::xml_node ring_block : basis.children("AngleBasisBlock")) {
    if (ring >= rings.size()) {
      throw SourceError(at.At(ring_block) + ": '" + basis_name + "' has more than " +
                        std::to_string(rings.size()) + " rings; it is not the Klems Full basis");
    }
    const pugi::xml_node bounds = ring_block.child("ThetaBounds");
    double low = 0.0, high = 0.0, count = 0.0;
    const bool read = ParseNumber(TextOf(bounds.child("LowerTheta")), low) == NumberFault::kNone &&
                      ParseNumber(TextOf(bounds.child("UpperTheta")), high) == NumberFault::kNone &&
                      ParseNumber(TextOf(ring_block.child("nPhis")), count) == NumberFault::kNone;
    const KlemsRing& expected = rings[ring];
    if (!read || std::fabs(low - expected.theta_low) > 1e-6 ||
        std::fabs(high - expected.theta_high) > 1e-6 || count != expected.phi_count) {
      throw SourceError(at.At(ring_block) + ": ring " + std::to_string(ring + 1) + " of '" +
                        basis_name + "' must have ThetaBounds " + FormatNumber(expected.theta_low) +
                        ".." + FormatNumber(expected.theta_high) + " and nPhis " +
                        std::to_string(expected.phi_count) + " (the Klems Full basis)");
    }
    ++ring;
  }
  if (ring != rings.size()) {
    throw SourceError(at.At(basis) + ": '" + basis_name + "' has " + std::to_string(ring) +
                      " rings, the Klems Full basis " + std::to_string(rings.size()));
  }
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
    throw SourceError(name + ": side '" + side + "' is neither front nor back");
  }
  const std::string direction = side == "front" ? "Transmission Front" : "Transmission Back";
  const Locator at(name, xml);
  if (IsBlankText(xml)) throw SourceError(name + ": the file is empty");

  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    throw SourceError(name + ": line " + std::to_string(at.LineOfOffset(parsed.offset)) +
                      ": not well-formed XML: " + parsed.description());
  }
  const pugi::xml_node window = document.child("WindowElement");
  if (!window)
    throw SourceError(name + ": no <WindowElement> root element; not a WINDOW BSDF XML file");
  const pugi::xml_node optical = window.child("Optical");
  if (!optical) throw SourceError(at.At(window) + " has no <Optical> element");

  const ChosenBlock chosen = ChooseBlock(optical, at, wavelength, direction);
  const pugi::xml_node block = chosen.block;
  const pugi::xml_node definition = chosen.layer.child("DataDefinition");
  if (!definition) throw SourceError(at.At(chosen.layer) + " has no <DataDefinition>");

  const pugi::xml_node structure = definition.child("IncidentDataStructure");
  const std::string structure_text = TextOf(structure);
  bool incident_in_columns = true;
  if (SameText(structure_text, "Columns")) {
    incident_in_columns = true;
  } else if (SameText(structure_text, "Rows")) {
    incident_in_columns = false;
  } else if (!structure) {
    throw SourceError(at.At(definition) + " has no <IncidentDataStructure> (Columns or Rows)");
  } else {
    throw SourceError(at.At(structure) + " '" + structure_text +
                      "' is not supported (Columns or Rows)");
  }

  CheckKlemsFull(block, definition, at, "ColumnAngleBasis");
  CheckKlemsFull(block, definition, at, "RowAngleBasis");

  const pugi::xml_node type = block.child("ScatteringDataType");
  if (!SameText(TextOf(type), "BTDF")) {
    throw SourceError(
        (type ? at.At(type) + " '" + TextOf(type) + "'" : at.At(block) + " <ScatteringDataType>") +
        (type ? " is not supported (BTDF only)" : " is missing (BTDF expected)"));
  }

  const pugi::xml_node data = block.child("ScatteringData");
  if (!data) throw SourceError(at.At(block) + " has no <ScatteringData>");
  const int patches = KlemsBasis::Full().PatchCount();
  const std::size_t expected =
      static_cast<std::size_t>(patches) * static_cast<std::size_t>(patches);

  std::unique_ptr<KlemsSource> source(new KlemsSource);
  source->name_ = name;
  source->side_ = side;
  source->wavelength_ = chosen.wavelength;
  source->mirrored_ = side == "back";
  source->values_.assign(expected, 0.0);

  // Numbers separated by commas and/or white space.
  std::string_view text = data.child_value();
  std::size_t count = 0;
  for (std::string_view token; !(token = NextToken(text, ", \t\r\n")).empty(); ++count) {
    if (count >= expected) continue;
    const std::size_t row = count / static_cast<std::size_t>(patches);
    const std::size_t column = count % static_cast<std::size_t>(patches);
    double value = 0.0;
    const NumberFault fault = ParseNumber(token, value, {.non_negative = true});
    if (fault != NumberFault::kNone) {
      throw SourceError(at.At(data) + ": number " + std::to_string(count + 1) + " (row " +
                        std::to_string(row + 1) + ", column " + std::to_string(column + 1) + ") '" +
                        std::string(token) + "' " + NumberFaultText(fault));
    }
    const std::size_t incident = incident_in_columns ? column : row;
    const std::size_t outgoing = incident_in_columns ? row : column;
    source->values_[incident * static_cast<std::size_t>(patches) + outgoing] = value;
  }
  if (count != expected) {
    throw SourceError(at.At(data) + " holds " + std::to_string(count) +
                      " numbers; the Klems Full matrix needs " + std::to_string(expected) + " (" +
                      std::to_string(patches) + " x " + std::to_string(patches) + ")");
  }

  for (int patch = 0; patch < patches; ++patch) {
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
    throw std::out_of_range(name_ + ": no Klems patch pair " + std::to_string(incident_patch) +
                            ", " + std::to_string(outgoing_patch));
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
    throw std::out_of_range(name_ + ": no measured incidence " + std::to_string(incidence));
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
    throw std::out_of_range(name_ + ": no measured incidence " + std::to_string(incidence));
  }
  double sum = 0.0;
  for (int outgoing = 0; outgoing < patches; ++outgoing) {
    sum += Value(incidence, outgoing) * KlemsBasis::Full().ProjectedSolidAngle(outgoing);
  }
  return sum;
}

}  // namespace tabscatter::authoring
