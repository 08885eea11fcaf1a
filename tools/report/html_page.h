// The frame of the tool's HTML reports: one self-contained page, its scripts, styles, data and
// pictures inline, which opens from a file in a browser and asks the network for nothing.
//
// A page is written as its body's HTML (in which every text from outside, a file name, a command
// line, goes through EscapeHtml), a data object for the page's script (JSON in a
// <script type="application/json"> element, read by tools/report_page/page.js) and the lines the
// header names. HtmlPage::Text puts them together with uPlot and the page's script and style.
//
// Lines that carry the date or a path stand alone on their lines, so two pages of the same set,
// written on two machines, can be compared line by line with those lines left out.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tabscatter::tool {

// Text as HTML element content or a quoted attribute value: & < > " ' as character references.
std::string EscapeHtml(std::string_view text);

// JSON text that may stand inside a <script> element: every '<' written \u003c (it occurs in JSON
// only inside strings), so no "</script" or "<!--" can end or change the element.
std::string JsonForScript(const nlohmann::ordered_json& data);

// Standard base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

// A PNG as a data: URI for an <img src>.
std::string PngDataUri(const std::string& png);

// A number as the page shows it: %.4g, and "-" for a value that is not finite.
std::string Figure(double value);
// A number as it goes into the data: 6 significant digits (or null when not finite), enough for a
// plot and the same on every platform that computes it to within a part in 10^7.
nlohmann::ordered_json DataNumber(double value);
// A number with `decimals` decimals, for values that pass through 0 (an angle): a value rounding
// to zero is 0 whatever its sign or last bits, which differ from one C library to another.
nlohmann::ordered_json DataFixed(double value, int decimals);
std::string Fixed(double value, int decimals);

// One line of the header's facts: a name and its value (escaped here).
struct PageFact {
  std::string name, value;
};

struct HtmlPage {
  std::string title;            // the <title> and the <h1>
  std::vector<PageFact> facts;  // the header's facts, one to a line
  std::string body;             // HTML after the header
  nlohmann::ordered_json data;  // the page script's data (kind, nodes, ...)
  // The whole page. Every fact is a line of its own, and so is the date (`written`).
  std::string Text(const std::string& written) const;
};

// The current time as the page's date line shows it, e.g. "2026-12-30 20:14:29 UTC".
std::string UtcNow();

// Writes the page to `path` (throws ToolError when it cannot).
void WritePage(const std::string& path, const std::string& text);

}  // namespace tabscatter::tool
