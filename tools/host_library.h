// The scatter library as a host sees it: loaded by path at run time (dlopen / LoadLibrary), its two
// entry points looked up by their plain names, and called with a data block the host owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_choice.h"

namespace tabscatter::tool {

class HostLibrary {
 public:
  using ScatterFunction = std::int32_t (*)(double*);
  using ParamNamesFunction = std::int32_t (*)(char*);

  // Loads the library at `path`; throws ToolError when it cannot be loaded or lacks an entry point.
  explicit HostLibrary(const std::string& path);
  ~HostLibrary();
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  ScatterFunction scatter() const { return scatter_; }
  // The name the library gives for parameter `number`.
  std::string ParamName(int number) const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  ScatterFunction scatter_ = nullptr;
  ParamNamesFunction param_names_ = nullptr;
};

// The library path used when none is given: libtabscatter.so (tabscatter.dll) beside the running
// tool, else the one this build made.
std::string DefaultLibraryPath();

// A data block for one thread: slots 0..299 with the table directory written into bytes
// 2000..2399. Throws ToolError when the directory text is longer than the library takes.
std::vector<double> MakeDataBlock(const std::string& table_directory);

// Fills the per-ray inputs of a data block: direction, normal, seed and transmission.
void SetRayInputs(double* block, const Direction& k, const Direction& normal, double seed,
                  double transmission);

}  // namespace tabscatter::tool
