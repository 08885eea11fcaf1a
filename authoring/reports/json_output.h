// The one way the authoring code and the tools write JSON: a document built as nlohmann's
// ordered_json (keys come out in the order they are set), its numbers made by JsonNumber, and its
// text by JsonText.
//
// JSON has no not-a-number and no infinity. Every number that is not finite (a fit that did not
// converge, a node whose transmittance could not be integrated, a bad table entry) is written as
// null, here and nowhere else: a reader meets a value that plainly says "no number" rather than a
// string it would have to recognise. nlohmann's dump would write null by itself; JsonNumber says
// so explicitly, so that the choice does not rest on a library default.
#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace tabscatter::authoring {

using OrderedJson = nlohmann::ordered_json;

// A double as a JSON value: the number itself (written with the fewest digits that read back to
// the same double), or null when it is not finite.
inline OrderedJson JsonNumber(double v) {
  return std::isfinite(v) ? OrderedJson(v) : OrderedJson(nullptr);
}

enum class JsonLayout {
  kKeyPerLine,  // the outer object one key per line (the files: the energy report, the fit)
  kOneLine,     // the outer object on one line (check --json on the terminal)
};

// The document as text, with a final newline. Every number, string, true, false and null is
// nlohmann's own text; only the whitespace is laid out here, so that a file reads like a table: an
// array of objects (the nodes, the incidences, the problems) has one object per line, and every
// other array or object is written on one line with ", " and ": " between its items. Text is
// UTF-8 and written unchanged; bytes that are not UTF-8 (a file name in a legacy code page, say)
// become U+FFFD rather than an exception or an invalid document.
std::string JsonText(const OrderedJson& document, JsonLayout layout = JsonLayout::kKeyPerLine);

}  // namespace tabscatter::authoring
