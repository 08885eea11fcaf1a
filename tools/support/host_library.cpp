/*
 * Finds the scatter library, loads it, reads its version text and prepares its data block.
 * DefaultLibraryPath prefers a library beside the executable and falls back to the built-in path
 * when the directory is unknown or holds none. LibraryVersion scans the file's bytes without
 * loading it.
 */
#include "tools/support/host_library.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "scatter_model/scatter_model.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tabscatter::tool {

namespace {

std::filesystem::path ExecutableDirectory() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length equal to the buffer's means the path was cut off, so it counts as unknown.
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

std::string LibraryVersion(const std::string& path) {
  // Searched in pieces, each overlapping the last by the marker and the longest text kept, so a
  // marker across two pieces is found too.
  constexpr std::string_view kMarker = "@(#)tabscatter ";
  constexpr std::size_t kLongest = 64;  // of the version text after the marker
  constexpr std::size_t kPiece = 1 << 16;
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) return {};
  std::string window;
  std::vector<char> piece(kPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    window.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    const std::size_t at = window.find(kMarker);
    // A marker near the window's end waits for 64 more bytes or the end of the file, so the
    // version is not cut short between pieces.
    if (at != std::string::npos && (window.size() - at >= kMarker.size() + kLongest || !in)) {
      const std::size_t start = at + 4;  // the text after "@(#)"
      std::size_t end = start;
      // The marker has 15 characters, so at most 15 - 4 + 64 = 75 are taken, ending sooner at the
      // first byte that is not printable ASCII, such as a terminating NUL.
      while (end < window.size() && end - start < kMarker.size() - 4 + kLongest &&
             window[end] >= 0x20 && window[end] < 0x7f) {
        ++end;
      }
      return window.substr(start, end - start);
    }
    // Keeps the last 14 bytes, the longest beginning of a marker that the next piece could
    // complete.
    if (at == std::string::npos && window.size() > kMarker.size()) {
      window.erase(0, window.size() - (kMarker.size() - 1));
    }
  }
  return {};
}

DataBlock MakeDataBlock(const std::string& table_directory) {
  // Checked before SetDirectory, so an over-long path is reported with its length and the limit.
  if (!DataBlock::DirectoryFits(table_directory)) {
    throw ToolError(
        table_directory + ": the table directory is " + std::to_string(table_directory.size()) +
        " characters long; the library takes at most " + std::to_string(kMaxDirectoryLength));
  }
  DataBlock block;
  block.SetDirectory(table_directory);
  return block;
}

}  // namespace tabscatter::tool
