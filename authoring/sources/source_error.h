// The one error type of scatter data: a file (or model) that cannot be used, said in one line that
// names the file, where in it the fault lies (a line or lines, an XML element) and what is wrong.
//
//   throw SourceError(path, "the file is empty");
//       -> "PATH: the file is empty"
//   throw SourceError(path, {.line = 12}, "theta_s '1 5' is not a number");
//       -> "PATH: line 12: theta_s '1 5' is not a number"
//   throw SourceError(path, {.line = 4, .last_line = 9}, "the scan of theta_i=10 runs over ...");
//       -> "PATH: lines 4..9: the scan of theta_i=10 runs over ..."
//   throw SourceError(path, {.line = 40, .element = "ScatteringData"}, "holds 21024 numbers; ...");
//       -> "PATH: line 40: <ScatteringData> holds 21024 numbers; ..."
//   throw SourceError(path, {.line = 40, .element = "ScatteringData", .inside = true},
//                     "number 7 (row 1, column 7) 'x' is not a number");
//       -> "PATH: line 40: <ScatteringData>: number 7 (row 1, column 7) 'x' is not a number"
//
// Values given as arrays rather than as a file's text (a caller's measurement in memory) are
// named by their point, the index into the arrays from 0, instead of a line:
//   throw SourceError(name, {.line = 17 + 1, .places = Places::kPoints}, "theta_s 95 lies ...");
//       -> "NAME: point 17: theta_s 95 lies ..."
//
// Every reader, the opening of a file and the table fitting throw it; the tool prints what() as it
// stands, after "tabscatter: error: ".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tabscatter::authoring {

// What the numbers of a location count: the lines of a text (from 1), or the points of values
// given as arrays, each held as its index plus one (so that 0 still says nothing) and named by
// its index.
enum class Places { kLines, kPoints };

// "line 12" or, for points, "point 11" (the place numbered 12); "lines 4..9", "points 3..8".
std::string PlaceText(Places places, std::size_t line);
std::string PlacesText(Places places, std::size_t line, std::size_t last_line);

// Where in a file a fault lies. A line of 0 and an empty element say nothing. Every member has an
// initializer, so that {.line = 12} leaves the others as they are without a compiler warning.
struct SourceLocation {
  std::size_t line = 0;       // from 1
  std::size_t last_line = 0;  // when not 0, the fault spans lines line..last_line
  std::string element{};      // an XML element's name, without the angle brackets
  // How the message follows the element: as what the element is, has or lacks ("<Layer> has no
  // <DataDefinition>"), or, when true, after a colon as a sentence about something inside it
  // ("<ScatteringData>: number 7 ... is not a number").
  bool inside = false;
  Places places = Places::kLines;
};

// Why a file could not be read at all, told apart from a fault of its content: a caller may answer
// the two differently (the Python module raises OSError for the first).
enum class FileFault { kNone, kNotFound, kDirectory, kNotRegular, kUnreadable };

class SourceError : public std::runtime_error {
 public:
  // A fault of the file or model `source` as a whole. An empty `source` stands for no file: a
  // fault found before any file is looked at (a format asked for by a name that is none).
  SourceError(const std::string& source, const std::string& message);
  // A fault at a place in it.
  SourceError(const std::string& source, const SourceLocation& where, const std::string& message);
  // The file `source` could not be read, for the reason `file`.
  SourceError(const std::string& source, FileFault file, const std::string& message);

  const std::string& Source() const { return source_; }
  const SourceLocation& Where() const { return where_; }
  // The message without the file and the location.
  const std::string& Message() const { return message_; }
  FileFault File() const { return file_; }

 private:
  std::string source_;
  SourceLocation where_;
  std::string message_;
  FileFault file_ = FileFault::kNone;
};

}  // namespace tabscatter::authoring
