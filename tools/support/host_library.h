// The scatter library as the tools call it: the shared loader and data block (host_calling/),
// with failures turned into the tools' one-line errors.
#pragma once

#include <string>

#include "host_calling/data_block.h"
#include "host_calling/scatter_library.h"

namespace tabscatter::tool {

using host_calling::DataBlock;

class HostLibrary : public host_calling::ScatterLibrary {
 public:
  // Loads the library at `path`; throws ToolError when it cannot be loaded or lacks an entry point.
  // With Copy::kPrivate a private copy is loaded, with a table set of its own (a process that
  // checks several sets, such as a test).
  explicit HostLibrary(const std::string& path, Copy copy = Copy::kNone);
};

// The library path used when none is given: libtabscatter.so (tabscatter.dll) beside the running
// tool, else the one this build made.
std::string DefaultLibraryPath();

// The version the library file at `path` carries: the text after its what(1) marker
// "@(#)tabscatter " (host_interface/exports.cpp), as "tabscatter 0.2.0", or an empty string when
// the file holds no such marker (a library of another make, or one built before the marker) or
// cannot be read.
std::string LibraryVersion(const std::string& path);

// A data block for one thread with `table_directory` as its table directory. Throws ToolError
// when the directory text is longer than the library takes.
DataBlock MakeDataBlock(const std::string& table_directory);

}  // namespace tabscatter::tool
