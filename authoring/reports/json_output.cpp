#include "authoring/reports/json_output.h"

#include <algorithm>

namespace tabscatter::authoring {

namespace {

// A leaf, or a key, as nlohmann writes it (compact; invalid UTF-8 replaced).
std::string Leaf(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void Inline(const OrderedJson& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& item : value.items()) {
      if (!first) out += ", ";
      first = false;
      out += Leaf(OrderedJson(item.key()));
      out += ": ";
      Inline(item.value(), out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ", ";
      Inline(value[i], out);
    }
    out += ']';
  } else {
    out += Leaf(value);
  }
}

// A member's value: an array of objects one object per line at `indent` spaces, its closing
// bracket at `closing` spaces; anything else on one line.
void MemberValue(const OrderedJson& value, int indent, int closing, std::string& out) {
  const bool rows =
      value.is_array() && !value.empty() &&
      std::all_of(value.begin(), value.end(), [](const OrderedJson& v) { return v.is_object(); });
  if (!rows) {
    Inline(value, out);
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.append(static_cast<std::size_t>(indent), ' ');
    Inline(value[i], out);
    out += i + 1 < value.size() ? ",\n" : "\n";
  }
  out.append(static_cast<std::size_t>(closing), ' ');
  out += ']';
}

}  // namespace

std::string JsonText(const OrderedJson& document, JsonLayout layout) {
  std::string out;
  if (!document.is_object()) {
    Inline(document, out);
    return out + "\n";
  }
  const bool per_line = layout == JsonLayout::kKeyPerLine;
  out += per_line ? "{\n" : "{";
  bool first = true;
  for (const auto& item : document.items()) {
    if (!first) out += per_line ? ",\n" : ", ";
    first = false;
    if (per_line) out += "  ";
    out += Leaf(OrderedJson(item.key()));
    out += ": ";
    MemberValue(item.value(), per_line ? 4 : 2, per_line ? 2 : 0, out);
  }
  out += per_line ? "\n}\n" : "}\n";
  return out;
}

}  // namespace tabscatter::authoring
