// Reading a text file strictly, line by line: lines of bounded length, a carriage return at the
// end of a line and a UTF-8 byte-order mark at the start of the file allowed. The lines' fields
// and numbers are read with authoring/text_fields.h.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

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

}  // namespace tabscatter::tool
