// Reading text data strictly: lines of bounded length, fields split on a separator, and numbers
// that must fill their field. A field is taken whole or refused: "1 5" is not 15, "4294967301" is
// not 5, "-3" is not 3. Blanks (spaces, tabs) around a field are allowed, as is a carriage return
// at the end of a line and a UTF-8 byte-order mark at the start of the file.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tabscatter::tool {

// The lines of a text file, numbered from 1.
class TextLineReader {
 public:
  // Opens `path` (a regular file only). Throws ToolError naming the file otherwise.
  explicit TextLineReader(const std::string& path, std::size_t max_line_length = 4096);

  // The next line, without its line end (and without the byte-order mark on line 1). Returns false
  // at the end of the file; throws ToolError naming the file and line for an over-long line or a
  // read error.
  bool Next(std::string& line);

  // The number of the line Next returned last.
  long line_number() const { return line_number_; }

 private:
  std::string path_;
  std::ifstream in_;
  std::size_t max_;
  long line_number_ = 0;
  std::string buffer_;
};

// `text` without blanks (spaces, tabs, CR) at either end.
std::string_view TrimBlanks(std::string_view text);

// The fields of `line` between separators, each trimmed of blanks.
std::vector<std::string_view> SplitFields(std::string_view line, char separator = ',');

enum class FieldFault {
  kNone,
  kNotANumber,  // empty, or anything besides one number: junk, inner blanks, a second number
  kOutOfRange,  // a whole number beyond what a long long holds
};

// A whole field as a decimal integer (an optional sign, then digits).
FieldFault ParseInteger(std::string_view field, long long& value);

// A whole field as a floating-point number, decimal or scientific, or nan, inf, infinity (any
// case, with a sign). A value beyond the range of a double is kOutOfRange.
FieldFault ParseNumber(std::string_view field, double& value);

}  // namespace tabscatter::tool
