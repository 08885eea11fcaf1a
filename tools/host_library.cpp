/*
 * Locates the scatter library, loads it and prepares the block it is called with, raising failures
 * as ToolError. A path given by the caller or by DefaultLibraryPath goes to HostLibrary, whose
 * base class constructor does the loading, so the check in the body sees the outcome at once.
 * MakeDataBlock is independent of the loading.
 */
#include "host_library.h"

#include <filesystem>

#include "platform.h"
#include "scatter_model.h"
#include "tool_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tabscatter::tool {

namespace {

std::filesystem::path ExecutableDirectory() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length of 0 means the call failed, and one equal to the buffer's size that the path was cut
  // short; both give an empty path.
  if (length == 0 || length == buffer.size()) return {};
  buffer.resize(length);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
#endif
}

}  // namespace

// The path is UTF-8 text (platform.h); Windows' loader wants backslashes.
HostLibrary::HostLibrary(const std::string& path, Copy copy)
    : ScatterLibrary(PathFromUtf8(path).make_preferred(), copy) {
  if (!loaded()) throw ToolError(error());
}

std::string DefaultLibraryPath() {
  const auto beside = ExecutableDirectory() / host_calling::LibraryFileName();
  std::error_code ec;
  if (!beside.empty() && std::filesystem::exists(beside, ec)) return Utf8FromPath(beside);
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
