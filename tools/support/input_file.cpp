#include "tools/support/input_file.h"

#include <filesystem>
#include <system_error>

#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace fs = std::filesystem;

namespace {

const char* KindOf(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

}  // namespace

std::uintmax_t RegularFileSize(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  if (status.type() == fs::file_type::not_found) throw ToolError(path + ": no such file");
  if (ec) throw ToolError(path + ": cannot look at the file: " + ec.message());
  if (status.type() != fs::file_type::regular) {
    throw ToolError(path + ": is " + KindOf(status.type()) + "; only a regular file is read");
  }
  const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
  if (ec) throw ToolError(path + ": cannot look at the file: " + ec.message());
  return size;
}

std::ifstream OpenRegularFile(const std::string& path, std::ios::openmode mode) {
  RegularFileSize(path);
  std::ifstream in(path, mode);
  if (!in) throw ToolError(path + ": cannot open the file for reading");
  return in;
}

}  // namespace tabscatter::tool
