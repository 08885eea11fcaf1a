#include "host_library.h"

#include <filesystem>

#include "scatter_model.h"
#include "tool_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tabscatter::tool {

namespace {

std::filesystem::path ExecutableDirectory() {
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return {};
  return std::filesystem::path(std::string(buffer, length)).parent_path();
#else
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
#endif
}

}  // namespace

HostLibrary::HostLibrary(const std::string& path) : ScatterLibrary(path) {
  if (!loaded()) throw ToolError(error());
}

std::string DefaultLibraryPath() {
  const auto beside = ExecutableDirectory() / host_calling::LibraryFileName();
  std::error_code ec;
  if (!beside.empty() && std::filesystem::exists(beside, ec)) return beside.string();
  return TABSCATTER_DEFAULT_LIBRARY;
}

DataBlock MakeDataBlock(const std::string& table_directory) {
  if (!DataBlock::DirectoryFits(table_directory)) {
    throw ToolError(table_directory + ": the table directory is " +
                    std::to_string(table_directory.size()) + " characters long; the library takes at most " +
                    std::to_string(kMaxDirectoryLength));
  }
  DataBlock block;
  block.SetDirectory(table_directory);
  return block;
}

}  // namespace tabscatter::tool
