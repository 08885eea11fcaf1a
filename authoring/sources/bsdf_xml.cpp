/*
 * Turns the text of a BSDF XML file into a flat list of data blocks and picks from it the one
 * block a build asks for. Parse sets aside leading text, loads the rest with pugixml and walks
 * Optical, Layer, WavelengthData and WavelengthDataBlock, copying band and direction text into
 * each entry. ScatteringBlock then filters that list first by band and then by direction, and
 * spends most of its length on wording the error when nothing fits. Line numbers in errors come
 * from the kept text plus the count of skipped bytes, so both must be set before a location is
 * asked for.
 */
#include "authoring/sources/bsdf_xml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "authoring/sources/source_files.h"

namespace tabscatter::authoring {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Cuts at the last colon, so "bsdf:Layer" gives "Layer" and a name without a prefix comes back
// whole. The view points into the caller's string and must not outlive it.
std::string_view LocalName(const char* name) {
  const std::string_view full(name);
  const std::size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes of UTF-8 text can be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Works on lowercased text, so the patterns must be lowercase too: "CIE 1931 Y" is found through
// "1931 y". A missing DetectorSpectrum gives empty text and so false.
bool IsPhotopic(const pugi::xml_node& data) {
  const std::string detector = Lowercase(TextOf(ChildNamed(data, "DetectorSpectrum")));
  return detector.find("photopic") != std::string::npos ||
         detector.find("1931 y") != std::string::npos;
}

// "'Visible', 'Solar'": each name once (case ignored), at most 8 of them.
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  std::vector<std::string> seen;
  for (const std::string& name : names) {
    const std::string shown = name.empty() ? std::string("(unnamed)") : name;
    if (std::any_of(seen.begin(), seen.end(),
                    [&](const std::string& s) { return SameText(s, shown); })) {
      continue;
    }
    // Reached only by a ninth distinct name, so a list of exactly eight ends without the dots.
    if (seen.size() == 8) {
      list += ", ...";
      break;
    }
    seen.push_back(shown);
    list += fmt::format("{}'{}'", list.empty() ? "" : ", ", shown);
  }
  return list;
}

}  // namespace

// Looks at direct children only and returns the first match, or a null node. A null node has no
// children and empty text in pugixml, so lookups can be chained without a test between them.
pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view local_name) {
  for (const pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == local_name) return child;
  }
  return {};
}

std::vector<pugi::xml_node> ChildrenNamed(const pugi::xml_node& node, std::string_view local_name) {
  std::vector<pugi::xml_node> found;
  for (const pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == local_name) {
      found.push_back(child);
    }
  }
  return found;
}

std::string TextOf(const pugi::xml_node& node) {
  // child_value gives the text of the node's first text child, and an empty string for a null
  // node, so a missing element and an empty one both read as "".
  const std::string_view text = node.child_value();
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

bool SameText(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal with three iterators takes b to be at least as
  // long as a.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::size_t BsdfXml::LineOfOffset(std::size_t offset) const {
  std::size_t line = 1;
  const std::size_t end = std::min(offset, text_.size());
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text_[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line;
  }
  return line;
}

SourceLocation BsdfXml::At(const pugi::xml_node& node, bool inside) const {
  // offset_debug is negative when pugixml has no position for the node; clamped to 0, the location
  // falls on the start of the XML. Offsets count from where parsing began, hence skipped_ is
  // added.
  const std::ptrdiff_t offset = std::max<std::ptrdiff_t>(node.offset_debug(), 0);
  return {.line = LineOfOffset(skipped_ + static_cast<std::size_t>(offset)),
          .element = std::string(LocalName(node.name())),
          .inside = inside};
}

std::unique_ptr<BsdfXml> BsdfXml::Parse(std::string_view xml, const std::string& name) {
  if (IsBlankText(xml)) throw SourceError(name, "the file is empty");
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<BsdfXml> doc(new BsdfXml);
  doc->name_ = name;
  // Kept for the life of the object because LineOfOffset counts line ends in it. load_buffer
  // parses a copy of its own, so this text stays unchanged.
  doc->text_ = std::string(xml);
  const std::string& text = doc->text_;

  // Text before the XML (a generator's note) is set aside: the document starts at its declaration,
  // or, without one, at its first element.
  std::size_t start =
      xml.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  // The search gives npos when nothing but white space is left; std::min turns that into the
  // text's size, which the next test relies on.
  start = std::min(text.find_first_not_of(" \t\r\n", start), text.size());
  // A text that starts with '<' after the mark and white space leaves skipped_ at 0, and the mark
  // itself goes to pugixml.
  if (start < text.size() && text[start] != '<') {
    // The declaration is tried before a bare '<' so that a '<' inside the note is not taken for
    // the start of the document.
    std::size_t xml_start = text.find("<?xml", start);
    if (xml_start == std::string::npos) xml_start = text.find('<', start);
    if (xml_start == std::string::npos) {
      throw SourceError(name, {.line = doc->LineOfOffset(start)}, "holds no XML (no '<')");
    }
    // Quotes the note's first line at most, or less when the XML starts on that same line.
    std::string note =
        text.substr(start, std::min(text.find_first_of("\r\n", start), xml_start) - start);
    // 77 bytes and three dots keep the quoted note within 80.
    if (note.size() > 80) note = note.substr(0, 77) + "...";
    doc->warnings_.push_back(fmt::format("{}: line {}: skipped the text before the XML: '{}'", name,
                                         doc->LineOfOffset(start), note));
    doc->skipped_ = xml_start;
  }

  // Parsing starts behind the note, so the offset in a parse error also needs skipped_ added
  // before it is turned into a line.
  const pugi::xml_parse_result parsed =
      doc->document_.load_buffer(text.data() + doc->skipped_, text.size() - doc->skipped_);
  if (!parsed) {
    throw SourceError(
        name,
        {.line = doc->LineOfOffset(
             doc->skipped_ + static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0)))},
        fmt::format("not well-formed XML: {}", parsed.description()));
  }
  const pugi::xml_node window = ChildNamed(doc->document_, "WindowElement");
  if (!window) {
    throw SourceError(name, "no <WindowElement> root element; not a WINDOW BSDF XML file");
  }
  const pugi::xml_node optical = ChildNamed(window, "Optical");
  if (!optical) throw SourceError(name, doc->At(window), "has no <Optical> element");
  // Flattens the nesting in file order. Every block carries its own copy of the band text and the
  // photopic flag of the WavelengthData around it, so later searches need not climb the tree.
  for (const pugi::xml_node layer : ChildrenNamed(optical, "Layer")) {
    for (const pugi::xml_node data : ChildrenNamed(layer, "WavelengthData")) {
      const std::string band = TextOf(ChildNamed(data, "Wavelength"));
      const bool photopic = IsPhotopic(data);
      for (const pugi::xml_node block : ChildrenNamed(data, "WavelengthDataBlock")) {
        doc->blocks_.push_back(
            {layer, block, band, TextOf(ChildNamed(block, "WavelengthDataDirection")), photopic});
      }
    }
  }
  if (doc->blocks_.empty()) {
    throw SourceError(name, doc->At(optical), "holds no Layer with WavelengthData");
  }
  return doc;
}

std::vector<std::string> BsdfXml::Bands() const {
  std::vector<std::string> bands;
  for (const Block& block : blocks_) {
    // Quadratic, but it keeps file order and the first spelling: "Visible", "solar", "VISIBLE"
    // gives "Visible", "solar".
    if (std::none_of(bands.begin(), bands.end(),
                     [&](const std::string& b) { return SameText(b, block.band); })) {
      bands.push_back(block.band);
    }
  }
  return bands;
}

std::string BsdfXml::DirectionName(const std::string& side, bool reflection) {
  // Any side other than "back" is taken as the front; ScatteringBlock derives the other side by
  // the same test.
  return std::string(reflection ? "Reflection" : "Transmission") +
         (side == "back" ? " Back" : " Front");
}

bool BsdfXml::IsReflection(const Block& block) {
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  return Lowercase(block.direction).rfind("reflection", 0) == 0;
}

// The returned reference is to an element of blocks_ and lives as long as this object.
const BsdfXml::Block& BsdfXml::ScatteringBlock(const std::string& side, const std::string& band,
                                               bool reflection, bool reciprocal) const {
  const std::string other_side = side == "back" ? "front" : "back";
  const std::string direction = DirectionName(side, reflection);
  const std::string other = DirectionName(other_side, reflection);
  std::vector<const Block*> in_band;
  // Appends pointers to the blocks that pass, in file order. Each further call below is made only
  // while in_band is still empty, so no block is taken twice.
  const auto take = [&](auto&& wanted) {
    for (const Block& block : blocks_) {
      if (wanted(block)) in_band.push_back(&block);
    }
  };
  const std::vector<std::string> bands = Bands();
  if (!band.empty()) {
    take([&](const Block& b) { return SameText(b.band, band); });
    if (in_band.empty()) {
      throw SourceError(name_, fmt::format("no <WavelengthData> with <Wavelength> '{}' (the file "
                                           "has {})",
                                           band, NameList(bands)));
    }
  } else {
    take([](const Block& b) { return SameText(b.band, "Visible"); });
    // The detector is asked only when no band is called "Visible", so a named band wins over a
    // photopic one wherever they stand in the file.
    if (in_band.empty()) take([](const Block& b) { return b.photopic; });
    if (in_band.empty()) {
      throw SourceError(name_, fmt::format("no visible (photopic) <WavelengthData> (the file has "
                                           "{}); choose one with the wavelength option",
                                           NameList(bands)));
    }
  }
  // in_band cannot be empty here, as both branches above throw in that case. The text is the
  // file's spelling, not the caller's.
  const std::string band_text = in_band.front()->band;
  std::vector<const Block*> matching;
  std::vector<std::string> directions;  // the band's other directions, for messages
  bool has_other_side = false;
  for (const Block* block : in_band) {
    if (SameText(block->direction, direction)) {
      matching.push_back(block);
    } else {
      directions.push_back(block->direction);
      has_other_side = has_other_side || SameText(block->direction, other);
    }
  }
  // The hints are tried in order and the first that applies is used: the band's block for the
  // other side, then the wanted direction in another band, then a file without any block of the
  // wanted kind. If none applies, the message ends without advice.
  if (matching.empty()) {
    const auto of_kind = [&](const Block& b) {
      return Lowercase(b.direction).rfind(reflection ? "reflection" : "transmission", 0) == 0;
    };
    // Searches the whole file. The chosen blocks have already failed this test, so a hit lies
    // outside them.
    const auto in_other_band = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) {
      return SameText(b.direction, direction);
    });
    std::string what_to_do;
    if (has_other_side && reciprocal) {
      what_to_do = fmt::format(
          "; --reciprocal makes the {} side from the {} side's block, and this file holds the {} "
          "side's own: leave --reciprocal out",
          other_side, side, other_side);
    } else if (has_other_side && reflection) {
      what_to_do = fmt::format("; to build from the '{}' block, use --side {}", other, other_side);
    } else if (has_other_side) {
      what_to_do = fmt::format(
          "; to build from the '{}' block, use --side {}, or --reciprocal to make the {} side "
          "from it (T_{}(in, out) = T_{}(reversed out, reversed in), for a layer with air on "
          "both sides)",
          other, other_side, side, side, other_side);
    } else if (in_other_band != blocks_.end()) {
      what_to_do = fmt::format("; the file's '{}' block is in band '{}': use --wavelength {}",
                               direction, in_other_band->band, in_other_band->band);
    } else if (std::none_of(blocks_.begin(), blocks_.end(), of_kind)) {
      if (reflection) {
        what_to_do = "; the file holds no reflection: leave --reflection out";
      } else {
        // Reflection alone: the library scatters about the specular ray either way.
        const std::string own = DirectionName(side, true);
        const bool has_own = std::any_of(in_band.begin(), in_band.end(), [&](const Block* b) {
          return SameText(b->direction, own);
        });
        what_to_do = has_own ? fmt::format(
                                   "; the file holds reflection alone: --reflection reads "
                                   "its '{}' block",
                                   own)
                             : fmt::format(
                                   "; the file holds reflection alone: --reflection --side "
                                   "{} reads its '{}' block",
                                   other_side, DirectionName(other_side, true));
      }
    }
    throw SourceError(
        name_,
        fmt::format(
            "no <WavelengthDataBlock> with <WavelengthDataDirection> '{}' in the '{}' "
            "<WavelengthData>{}{}",
            direction, band_text,
            directions.empty() ? std::string() : fmt::format(" (it has {})", NameList(directions)),
            what_to_do));
  }
  // Two blocks of one direction may sit in one WavelengthData or in separate ones of the same
  // band; either way the choice would be ambiguous. The error points at the second in file order.
  if (matching.size() > 1) {
    throw SourceError(
        name_, At(matching[1]->block, true),
        fmt::format("a second '{}' block for '{}'; the file must hold one", direction, band_text));
  }
  return *matching.front();
}

pugi::xml_node BsdfXml::DataDefinition(const Block& block) const {
  // The definition belongs to the Layer, so all blocks of one layer share it.
  return ChildNamed(block.layer, "DataDefinition");
}

std::string BsdfXml::IncidentDataStructure(const Block& block) const {
  return TextOf(ChildNamed(DataDefinition(block), "IncidentDataStructure"));
}

void CheckScatteringDataType(const BsdfXml& doc, const BsdfXml::Block& block) {
  const bool reflection = BsdfXml::IsReflection(block);
  const char* expected = reflection ? "BTDF or BRDF" : "BTDF";
  const pugi::xml_node type = ChildNamed(block.block, "ScatteringDataType");
  if (!type) {
    throw SourceError(doc.Name(), doc.At(block.block),
                      fmt::format("<ScatteringDataType> is missing ({} expected)", expected));
  }
  // BTDF passes for both kinds of block, BRDF only for reflection. The comparison ignores case.
  if (!SameText(TextOf(type), "BTDF") && !(reflection && SameText(TextOf(type), "BRDF"))) {
    throw SourceError(doc.Name(), doc.At(type),
                      fmt::format("'{}' is not supported ({} only)", TextOf(type), expected));
  }
}

std::string ReciprocalWarning(const std::string& side, const std::string& block_direction) {
  // The source block lies on the opposite side: for side "back" the text reads T_back(in, out) =
  // T_front(reversed out, reversed in).
  const std::string other = side == "back" ? "front" : "back";
  return fmt::format(
      "the {} side is made from the '{}' block by reciprocity, T_{}(in, out) = T_{}(reversed out, "
      "reversed in): exact for a layer with the same medium (air) on both sides, not for one "
      "between air and glass",
      side, block_direction, side, other);
}

}  // namespace tabscatter::authoring
