/*
 * Builds the single line of text a SourceError carries from a file name, a place and a message.
 * The constructors without a place delegate to the one with it, passing an empty location that
 * adds nothing to the line.
 */
#include "authoring/sources/source_error.h"

#include <fmt/format.h>

#include <iterator>

namespace tabscatter::authoring {

namespace {

// The one line every SourceError says: "SOURCE: LOCATION: MESSAGE", each part only when given.
std::string Describe(const std::string& source, const SourceLocation& where,
                     const std::string& message) {
  std::string text;
  auto out = std::back_inserter(text);
  if (!source.empty()) fmt::format_to(out, "{}: ", source);
  // A last_line without a line is ignored, so the place functions, which subtract 1 for points,
  // never get 0 from here and cannot wrap around.
  if (where.line > 0 && where.last_line > 0) {
    fmt::format_to(out, "{}: ", PlacesText(where.places, where.line, where.last_line));
  } else if (where.line > 0) {
    fmt::format_to(out, "{}: ", PlaceText(where.places, where.line));
  }
  if (!where.element.empty())
    fmt::format_to(out, "<{}>{} ", where.element, where.inside ? ":" : "");
  text += message;
  return text;
}

}  // namespace

std::string PlaceText(Places places, std::size_t line) {
  return places == Places::kPoints ? fmt::format("point {}", line - 1)
                                   : fmt::format("line {}", line);
}

std::string PlacesText(Places places, std::size_t line, std::size_t last_line) {
  return places == Places::kPoints ? fmt::format("points {}..{}", line - 1, last_line - 1)
                                   : fmt::format("lines {}..{}", line, last_line);
}

SourceError::SourceError(const std::string& source, const std::string& message)
    : SourceError(source, SourceLocation{}, message) {}

// The base is constructed before the members, so the text is made from the parameters, not from
// source_ or where_.
SourceError::SourceError(const std::string& source, const SourceLocation& where,
                         const std::string& message)
    : std::runtime_error(Describe(source, where, message)),
      source_(source),
      where_(where),
      message_(message) {}

SourceError::SourceError(const std::string& source, FileFault file, const std::string& message)
    : SourceError(source, SourceLocation{}, message) {
  // Assigned in the body because a delegating constructor can have no other member initializer.
  file_ = file;
}

}  // namespace tabscatter::authoring
