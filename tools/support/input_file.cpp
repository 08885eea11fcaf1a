/*
 * Turns a path into an open stream or an error.
 */
#include "tools/support/input_file.h"

#include "tools/support/tool_error.h"

namespace tabscatter::tool {

std::ifstream OpenRegularFile(const std::string& path, std::ios::openmode mode) {
  // Called only for its error; the size is unused.
  RegularFileSize(path);
  std::ifstream in(path, mode);
  if (!in) throw ToolError(path + ": cannot open the file for reading");
  return in;
}

}  // namespace tabscatter::tool
