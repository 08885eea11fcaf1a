#include "authoring/sources/source_error.h"

namespace tabscatter::authoring {

namespace {

std::string Describe(const std::string& source, const SourceLocation& where,
                     const std::string& message) {
  std::string text = source + ": ";
  if (where.line > 0) text += "line " + std::to_string(where.line) + ": ";
  if (!where.element.empty()) text += "<" + where.element + "> ";
  return text + message;
}

}  // namespace

SourceError::SourceError(const std::string& source, const std::string& message)
    : SourceError(source, SourceLocation{}, message) {}

SourceError::SourceError(const std::string& source, const SourceLocation& where,
                         const std::string& message)
    : std::runtime_error(Describe(source, where, message)),
      source_(source),
      where_(where),
      message_(message) {}

}  // namespace tabscatter::authoring
