// An LBNL BSDF XML document (WINDOW's BSDF-v1.x schema) as the readers of its two data structures
// take it: the Klems matrix (klems_source.h) and the tensor tree (tensor_tree_source.h).
//
// The document: WindowElement / Optical / Layer holds a DataDefinition (the IncidentDataStructure:
// "Columns" or "Rows" for a Klems matrix, "TensorTree3" or "TensorTree4" for a tree) and
// WavelengthData elements, each naming its band in Wavelength ("Visible", "Solar", ...) and
// holding WavelengthDataBlocks; a block names its WavelengthDataDirection ("Transmission Front",
// "Transmission Back", "Reflection Front", "Reflection Back") and holds its ScatteringData.
//
// Real files differ in ways that do not change their data, and every one of them is read:
//   - text before the XML declaration (a generator's note on the first line): skipped, with a
//     warning that names it;
//   - a UTF-8 byte order mark; LF, CR LF or CR alone (or a mix) between lines;
//   - any namespace or none: elements are matched by their local names, so
//     <bsdf:WindowElement xmlns:bsdf="..."> is <WindowElement>;
//   - blocks in any order, several in one WavelengthData or each in its own;
//   - band names and directions in any case ("solar" is "Solar").
// Every fault is a SourceError naming the file, the element and its line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "authoring/sources/source_error.h"

namespace tabscatter::authoring {

class BsdfXml {
 public:
  // One WavelengthDataBlock with the band and the Layer it belongs to.
  struct Block {
    pugi::xml_node layer;
    pugi::xml_node block;
    std::string band;       // the band's Wavelength text, as the file spells it
    std::string direction;  // the block's WavelengthDataDirection text
    bool photopic = false;  // the band's detector is the photopic CIE 1931 Y one
  };

  // Parses the whole file's text. SourceError for a blank text, XML that is not well-formed, or
  // no WindowElement / Optical / Layer with WavelengthData.
  static std::unique_ptr<BsdfXml> Parse(std::string_view xml, const std::string& name);

  const std::string& Name() const { return name_; }
  // What was set aside while reading (the text before the XML declaration), one line each.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // Every block, in file order.
  const std::vector<Block>& Blocks() const { return blocks_; }
  // The bands, each once (case ignored), in file order, as the file first spells them.
  std::vector<std::string> Bands() const;

  // The block a build reads: "Transmission Front" or "Transmission Back" for `side` ("front" or
  // "back"), or with `reflection` "Reflection Front" or "Reflection Back", of the band named `band`
  // (case ignored), or, when `band` is empty, of the visible band: "Visible", else a band whose
  // detector is photopic. SourceError that says what to do: a band the file lacks lists those it
  // has; a block it lacks lists the band's blocks and names the option that reads one of them
  // ("use --side back", "use --reflection", "leave --reflection out"); two blocks of one kind are
  // refused. `reciprocal`: the transmission block is wanted to make the other side from (the
  // reciprocity option), which the messages name.
  const Block& ScatteringBlock(const std::string& side, const std::string& band, bool reflection,
                               bool reciprocal = false) const;

  // Whether a block holds reflected light ("Reflection Front" or "Reflection Back").
  static bool IsReflection(const Block& block);
  // The WavelengthDataDirection of the block of `side` ("front" or "back"): "Transmission Front",
  // ..., "Reflection Back".
  static std::string DirectionName(const std::string& side, bool reflection);

  // The layer's IncidentDataStructure text ("" when it has none) and its element.
  pugi::xml_node DataDefinition(const Block& block) const;
  std::string IncidentDataStructure(const Block& block) const;

  // Where a node lies, for messages ("<ScatteringData> ...", or with `inside`
  // "<ScatteringData>: ...").
  SourceLocation At(const pugi::xml_node& node, bool inside = false) const;
  // The line (from 1) of a byte of the text as given (before anything was skipped).
  std::size_t LineOfOffset(std::size_t offset) const;

 private:
  BsdfXml() = default;

  std::string name_;
  std::string text_;         // the file's text
  std::size_t skipped_ = 0;  // bytes of it before the XML
  pugi::xml_document document_;
  std::vector<Block> blocks_;
  std::vector<std::string> warnings_;
};

// Helpers the readers share: elements by local name (any namespace prefix), text without the
// white space around it, comparison ignoring case.
// The note a source made by reciprocity carries among its warnings: which side, from which block,
// and the relation, which holds for a layer with the same medium (air) on both sides.
std::string ReciprocalWarning(const std::string& side, const std::string& block_direction);

// A block's ScatteringDataType must be BTDF, the BSDF in 1/sr (the files write BTDF for their
// reflection blocks too), or for a reflection block BRDF. SourceError otherwise.
void CheckScatteringDataType(const BsdfXml& doc, const BsdfXml::Block& block);

pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view local_name);
std::vector<pugi::xml_node> ChildrenNamed(const pugi::xml_node& node, std::string_view local_name);
std::string TextOf(const pugi::xml_node& node);
bool SameText(std::string_view a, std::string_view b);

}  // namespace tabscatter::authoring
