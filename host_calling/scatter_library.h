// The scatter library as a host meets it: loaded by path at run time (dlopen on Linux,
// LoadLibraryW on Windows), its two entry points looked up by their plain names. The tools, the
// tests, the benchmarks and the Windows host program all load it through this one class.
//
// A test may ask for a private copy: the file is copied under the temporary directory first and
// the copy loaded, so that the library starts unloaded (its own table set, its own loaded flag)
// however often the same process has loaded it before. A shared load is never undone when the
// object goes (the library stays for the life of the process, as under a host, so threads still
// finishing a call never run unmapped code); a private copy is unloaded and its file removed.
//
// Nothing here throws: a failure leaves the object unloaded with one line of text saying why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tabscatter::host_calling {

class ScatterLibrary {
 public:
  using ScatterFunction = std::int32_t (*)(double*);
  using ParamNamesFunction = std::int32_t (*)(char*);

  enum class Copy { kNone, kPrivate };

  // Loads the library at `path`. A path with no directory part names a file in the working
  // directory (it is never searched for on the system's library path).
  explicit ScatterLibrary(const std::filesystem::path& path, Copy copy = Copy::kNone);
  ~ScatterLibrary();
  ScatterLibrary(const ScatterLibrary&) = delete;
  ScatterLibrary& operator=(const ScatterLibrary&) = delete;

  bool loaded() const { return scatter_ != nullptr; }
  // The path as given (not the private copy's).
  const std::filesystem::path& path() const { return path_; }
  // "<path>: cannot load the library: <the system's reason>" or "<path>: the library does not
  // export ...", empty when loaded.
  const std::string& error() const { return error_; }

  ScatterFunction scatter() const { return scatter_; }
  ParamNamesFunction param_names() const { return param_names_; }
  std::int32_t Scatter(double* block) const { return scatter_(block); }
  std::int32_t ParamNames(char* buffer) const { return param_names_(buffer); }
  // The name the library gives for parameter `number`.
  std::string ParamName(int number) const;

  // Unloads the library now (dlclose / FreeLibrary). False, with the reason in error(), when the
  // system reports a failure, as a failing unload notification of a DLL makes FreeLibrary do.
  bool Unload();

 private:
  std::filesystem::path path_;
  std::filesystem::path copy_;  // the private copy, if any
  void* handle_ = nullptr;
  ScatterFunction scatter_ = nullptr;
  ParamNamesFunction param_names_ = nullptr;
  std::string error_;
};

// The library's file name on this system: libtabscatter.so or tabscatter.dll.
const char* LibraryFileName();

}  // namespace tabscatter::host_calling
