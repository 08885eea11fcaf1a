#include "host_library.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform.h"
#include "scatter_model.h"
#include "tabscatter.h"
#include "tool_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tabscatter::tool {

namespace {

#ifdef _WIN32
constexpr const char* kLibraryFileName = "tabscatter.dll";
#else
constexpr const char* kLibraryFileName = "libtabscatter.so";
#endif

std::filesystem::path ExecutableDirectory() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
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

HostLibrary::HostLibrary(const std::string& path) : path_(path) {
#ifdef _WIN32
  // Wide, as a host loads it: the path may hold any character. LoadLibrary wants backslashes.
  std::filesystem::path file = PathFromUtf8(path);
  HMODULE module = LoadLibraryW(file.make_preferred().c_str());
  if (module == nullptr) {
    throw ToolError(path + ": cannot load the library (Windows error " + std::to_string(GetLastError()) + ")");
  }
  handle_ = module;
  // GetProcAddress types every entry point alike; the detour through void* says the cast is meant.
  scatter_ = reinterpret_cast<ScatterFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "UserScatterDefinition")));
  param_names_ = reinterpret_cast<ParamNamesFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "UserParamNames")));
#else
  // A host path without a slash would be searched for on the library path; ours name a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw ToolError(path + ": cannot load the library: " + (why ? why : "unknown error"));
  }
  scatter_ = reinterpret_cast<ScatterFunction>(dlsym(handle_, "UserScatterDefinition"));
  param_names_ = reinterpret_cast<ParamNamesFunction>(dlsym(handle_, "UserParamNames"));
#endif
  if (scatter_ == nullptr || param_names_ == nullptr) {
    throw ToolError(path + ": the library does not export UserScatterDefinition and UserParamNames");
  }
}

HostLibrary::~HostLibrary() {
  // The library keeps its table set for the life of the process, as under a host; it stays loaded
  // so that threads still finishing a call never run unmapped code.
}

std::string HostLibrary::ParamName(int number) const {
  char buffer[64] = {};
  buffer[0] = static_cast<char>(static_cast<signed char>(number));
  param_names_(buffer);
  buffer[sizeof(buffer) - 1] = '\0';
  return buffer;
}

std::string DefaultLibraryPath() {
  const auto beside = ExecutableDirectory() / kLibraryFileName;
  std::error_code ec;
  if (!beside.empty() && std::filesystem::exists(beside, ec)) return Utf8FromPath(beside);
  return TABSCATTER_DEFAULT_LIBRARY;
}

std::vector<double> MakeDataBlock(const std::string& table_directory) {
  if (table_directory.size() > kMaxDirectoryLength) {
    throw ToolError(table_directory + ": the table directory is " +
                    std::to_string(table_directory.size()) + " characters long; the library takes at most " +
                    std::to_string(kMaxDirectoryLength));
  }
  std::vector<double> block(kDataBlockMinBytes / sizeof(double), 0.0);
  auto* bytes = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(bytes + kTableDirectoryByte, table_directory.c_str(), table_directory.size() + 1);
  return block;
}

void SetRayInputs(double* block, const Direction& k, const Direction& normal, double seed,
                  double transmission) {
  block[kSlotDirectionL] = k.l;
  block[kSlotDirectionM] = k.m;
  block[kSlotDirectionN] = k.n;
  block[kSlotNormalX] = normal.l;
  block[kSlotNormalY] = normal.m;
  block[kSlotNormalZ] = normal.n;
  block[kSlotSeed] = seed;
  block[kSlotTransmissionParameter] = transmission;
}

}  // namespace tabscatter::tool
