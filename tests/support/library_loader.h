// Loads the shared library the way a host does, with dlopen, from a private copy of the file so
// that every instance starts unloaded: its own table set, its own loaded flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tabscatter::testing {

class FreshLibrary {
 public:
  using ScatterFn = std::int32_t (*)(double*);
  using NamesFn = std::int32_t (*)(char*);

  FreshLibrary();  // copies and opens TABSCATTER_LIBRARY_PATH; fails the test on error
  ~FreshLibrary();
  FreshLibrary(const FreshLibrary&) = delete;
  FreshLibrary& operator=(const FreshLibrary&) = delete;

  std::int32_t Scatter(double* block) const { return scatter_(block); }
  std::int32_t ParamNames(char* buffer) const { return names_(buffer); }
  ScatterFn scatter() const { return scatter_; }

 private:
  std::filesystem::path copy_;
  void* handle_ = nullptr;
  ScatterFn scatter_ = nullptr;
  NamesFn names_ = nullptr;
};

}  // namespace tabscatter::testing
