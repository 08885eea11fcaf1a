/*
 * Converts source formats to their short names and back; both directions must list the same
 * spellings, or a printed name will not read back.
 */
#include "source_files.h"

namespace tabscatter::authoring {

const char* SourceFormatName(SourceFormat format) {
  switch (format) {
    case SourceFormat::kGrid:
      return "grid";
    case SourceFormat::kAngles:
      return "angles";
    case SourceFormat::kKlems:
      return "klems";
  }
  // Reached only by a value outside the cases above; SourceFormatFromName rejects this word.
  return "unknown";
}

SourceFormat SourceFormatFromName(const std::string& name) {
  if (name == "grid") return SourceFormat::kGrid;
  if (name == "angles") return SourceFormat::kAngles;
  if (name == "klems") return SourceFormat::kKlems;
  // Matching is exact, so "Grid" or an empty name ends here.
  throw SourceError("unknown source format '" + name + "' (accepted: grid, angles, klems)");
}

SourceFormat DetectSourceFormat(const std::string& path) {
  throw SourceError(path + ": format detection not yet implemented");
}

std::unique_ptr<ScatterSource> OpenScatterSource(const std::string& path, SourceFormat,
                                                 const SourceOptions&) {
  throw SourceError(path + ": scatter-source readers not yet implemented");
}

}  // namespace tabscatter::authoring
