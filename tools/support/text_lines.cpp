#include "tools/support/text_lines.h"

#include <fmt/format.h>

#include <string_view>

#include "tools/support/input_file.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TextLineReader::TextLineReader(const std::string& path, std::size_t max_line_length)
    : path_(path),
      in_(OpenRegularFile(path, std::ios::in | std::ios::binary)),
      max_(max_line_length) {}

bool TextLineReader::Next(std::string& line) {
  // One character more than the limit: a line that fills the buffer is too long.
  buffer_.resize(max_ + 2);
  in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  const std::streamsize count = in_.gcount();
  if (in_.bad())
    throw ToolError(fmt::format("{}: line {}: cannot read the file", path_, line_number_ + 1));
  if (count == 0 && in_.eof()) return false;
  ++line_number_;
  if (in_.fail() && !in_.eof()) {
    throw ToolError(
        fmt::format("{}: line {}: longer than {} characters", path_, line_number_, max_));
  }
  // The count includes the line end when one was read (not at the end of the file).
  const auto stored = static_cast<std::size_t>(in_.eof() ? count : count - 1);
  in_.clear(in_.rdstate() & std::ios::eofbit);
  std::string_view text(buffer_.data(), stored);
  if (line_number_ == 1 && text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  if (text.ends_with('\r')) text.remove_suffix(1);
  line.assign(text);
  return true;
}

}  // namespace tabscatter::tool
