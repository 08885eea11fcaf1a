/*
 * Reads text in three stages: a line from the file, the line cut into fields, a field turned into
 * a number. The fields are views into the caller's line, so they hold only until that string
 * changes, for instance when it is passed to Next again. An over-long line or a read error throws
 * ToolError, while a bad number comes back as a FieldFault for the caller to report.
 */
#include "tools/support/text_fields.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include "tools/support/input_file.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// std::from_chars takes a '-' but not a '+'.
std::string_view WithoutPlus(std::string_view field) {
  // A second sign keeps the plus in place, so "+-3" is refused rather than read as -3; "+3"
  // becomes "3".
  if (field.size() > 1 && field[0] == '+' && field[1] != '-' && field[1] != '+') field.remove_prefix(1);
  return field;
}

template <typename T>
FieldFault Parse(std::string_view field, T& value) {
  field = WithoutPlus(TrimBlanks(field));
  if (field.empty()) return FieldFault::kNotANumber;
  T parsed{};
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), parsed);
  // Tested before the range, since from_chars moves past all the digits of a number too large: as
  // a long long, twenty nines followed by x are kNotANumber, without the x kOutOfRange. Neither
  // touches the caller's value.
  if (end != field.data() + field.size()) return FieldFault::kNotANumber;
  if (ec == std::errc::result_out_of_range) return FieldFault::kOutOfRange;
  if (ec != std::errc()) return FieldFault::kNotANumber;
  value = parsed;
  return FieldFault::kNone;
}

}  // namespace

TextLineReader::TextLineReader(const std::string& path, std::size_t max_line_length)
    : path_(path), in_(OpenRegularFile(path, std::ios::in | std::ios::binary)), max_(max_line_length) {}

bool TextLineReader::Next(std::string& line) {
  // One character more than the limit: a line that fills the buffer is too long.
  buffer_.resize(max_ + 2);
  in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  const std::streamsize count = in_.gcount();
  if (in_.bad()) throw ToolError(fmt::format("{}: line {}: cannot read the file", path_, line_number_ + 1));
  // An empty line still counts its line end, so 0 means nothing was left: "a\n" is one line, not
  // two.
  if (count == 0 && in_.eof()) return false;
  ++line_number_;
  if (in_.fail() && !in_.eof()) {
    throw ToolError(fmt::format("{}: line {}: longer than {} characters", path_, line_number_, max_));
  }
  // The count includes the line end when one was read (not at the end of the file).
  const auto stored = static_cast<std::size_t>(in_.eof() ? count : count - 1);
  in_.clear(in_.rdstate() & std::ios::eofbit);
  std::string_view text(buffer_.data(), stored);
  if (line_number_ == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (text.ends_with('\r')) text.remove_suffix(1);
  line.assign(text);
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Empty fields are kept: "a,,b," gives four, and an empty line gives one.
std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = line.find(separator);
    fields.push_back(TrimBlanks(line.substr(0, at)));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

FieldFault ParseInteger(std::string_view field, long long& value) { return Parse(field, value); }

FieldFault ParseNumber(std::string_view field, double& value) { return Parse(field, value); }

}  // namespace tabscatter::tool
