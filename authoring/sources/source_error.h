// The one error type of scatter data: a file (or model) that cannot be used, said in one line that
// names the file, where in it the fault lies (a line, an XML element) and what is wrong.
//
//   throw SourceError(path, "the file is empty");
//       -> "PATH: the file is empty"
//   throw SourceError(path, {.line = 12}, "theta_s '1 5' is not a number");
//       -> "PATH: line 12: theta_s '1 5' is not a number"
//   throw SourceError(path, {.line = 40, .element = "ScatteringData"}, "holds 21024 numbers; ...");
//       -> "PATH: line 40: <ScatteringData> holds 21024 numbers; ..."
//
// Every reader, the opening of a file and the table fitting throw it; the tool prints what() as it
// stands, after "tabscatter: error: ".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tabscatter::authoring {

// Where in a file a fault lies. A line of 0 and an empty element say nothing.
struct SourceLocation {
  std::size_t line = 0;  // from 1
  std::string element;   // an XML element's name, without the angle brackets
};

class SourceError : public std::runtime_error {
 public:
  // A fault of the file or model `source` as a whole.
  SourceError(const std::string& source, const std::string& message);
  // A fault at a place in it.
  SourceError(const std::string& source, const SourceLocation& where, const std::string& message);

  // Transitional, while the readers move to the two above: the whole line as given.
  explicit SourceError(const std::string& whole_message)
      : std::runtime_error(whole_message), message_(whole_message) {}

  const std::string& Source() const { return source_; }
  const SourceLocation& Where() const { return where_; }
  // The message without the file and the location.
  const std::string& Message() const { return message_; }

 private:
  std::string source_;
  SourceLocation where_;
  std::string message_;
};

}  // namespace tabscatter::authoring
