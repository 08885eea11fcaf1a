// Opening a user's input file: only a regular file is read. A FIFO would block the reader until
// some other process writes to it, and a device such as /dev/zero never ends; both are refused
// before anything is opened.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "authoring/sources/source_files.h"

namespace tabscatter::tool {

// The size in bytes of the regular file at `path`; an error naming the path when it does not exist,
// cannot be looked at, or is not a regular file (a directory, FIFO, device, socket). The one check
// every input of the tool passes, scatter data and densities alike.
using authoring::RegularFileSize;

// `path` opened for reading, after RegularFileSize has accepted it.
std::ifstream OpenRegularFile(const std::string& path, std::ios::openmode mode = std::ios::in);

}  // namespace tabscatter::tool
