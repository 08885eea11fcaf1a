/*
 * Builds a report as one string and hands it to a file. HtmlPage::Text is the centre: it escapes
 * the title, the facts and the date, passes the data object through JsonForScript, and copies the
 * body in as it stands, so whoever builds the body must have escaped it already. The number
 * helpers serve that builder: Figure and Fixed give text to read, DataNumber and DataFixed give
 * JSON values for the plots.
 */
#include "tools/report/html_page.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "host_interface/tabscatter_version.h"
#include "tools/report/report_assets.h"
#include "tools/support/atomic_file.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The replacement is made on the finished text, after dump has done its own quoting. A script that
// parses the JSON gets '<' back from the escape, so the data are unchanged.
std::string JsonForScript(const nlohmann::ordered_json& data) {
  // Invalid UTF-8 in a file name is replaced rather than thrown on: the page still opens.
  const std::string text = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts matter: where plain char is signed, a byte of 0x80 or more would be negative, and
    // its sign bits would spill over the other bytes of the group.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes left over still give four characters, padded with '='. The single byte 'M'
  // (77) gives 77 >> 2 = 19, T, then its low two bits shifted up, 16, Q, so TQ==.
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string PngDataUri(const std::string& png) { return "data:image/png;base64," + Base64(png); }

std::string Figure(double value) {
  if (!std::isfinite(value)) return "-";
  return fmt::format("{:.4g}", value);
}

// Rounding by way of text gives the double nearest to the short decimal, so the JSON stays short
// too: 0.123456789 goes out as 0.123457.
nlohmann::ordered_json DataNumber(double value) {
  if (!std::isfinite(value)) return nullptr;
  return std::strtod(fmt::format("{:.6g}", value).c_str(), nullptr);
}

// Formats twice: -0.004 with 2 decimals first becomes -0.00, is read back as negative zero, made
// positive by the addition, and printed as 0.00.
std::string Fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  const double rounded = std::strtod(fmt::format("{:.{}f}", value, decimals).c_str(), nullptr);
  return fmt::format("{:.{}f}", rounded + 0.0, decimals);  // -0 + 0 is +0
}

nlohmann::ordered_json DataFixed(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  return std::strtod(Fixed(value, decimals).c_str(), nullptr);
}

std::string HtmlPage::Text(const std::string& written) const {
  std::string page;
  page.reserve(body.size() + kUplotJs.size() + 4096);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Nothing from the network: no address to load, no form to send.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n";
  page += "<title>" + EscapeHtml(title) + "</title>\n";
  page += "<style>\n";
  page += kUplotCss;
  page += "\n</style>\n<style>\n";
  page += kPageCss;
  page += "\n</style>\n</head>\n<body>\n<header>\n<h1>" + EscapeHtml(title) + "</h1>\n";
  page += "<dl class=\"facts\">\n";
  for (const PageFact& fact : facts) {
    page += "<dt>" + EscapeHtml(fact.name) + "</dt><dd>" + EscapeHtml(fact.value) + "</dd>\n";
  }
  page += "<dt>tabscatter</dt><dd>" TABSCATTER_VERSION "</dd>\n";
  page += "<dt>written</dt><dd>" + EscapeHtml(written) + "</dd>\n";
  page += "</dl>\n</header>\n";
  page += body;
  page +=
      "<footer><details><summary>uPlot's licence (the plots are drawn by uPlot, which this page "
      "carries)</summary><pre>";
  page += EscapeHtml(kUplotLicense);
  page += "</pre></details></footer>\n";
  // The order of the scripts counts: the data element and uPlot stand before the page's script,
  // which a browser runs as soon as it has read it, so both are there when it starts.
  page += "<script type=\"application/json\" id=\"report-data\">";
  page += JsonForScript(data);
  page += "</script>\n<script>\n";
  page += kUplotJs;
  page += "\n</script>\n<script>\n";
  page += kPageJs;
  page += "\n</script>\n</body>\n</html>\n";
  return page;
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // The two calls take their arguments in opposite order; both fill the caller's tm instead of a
  // shared static one.
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

void WritePage(const std::string& path, const std::string& text) {
  AtomicFile file(path);
  file.Write(text);
  file.Commit();
}

}  // namespace tabscatter::tool
