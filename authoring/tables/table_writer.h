// Writing table files: the inverse of the reader, used by the tools and the tests to make sets.
#pragma once

#include <cstdint>
#include <string>

#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

// Writes one table file at `path`: 101 RowQuantiles, the TableScalar and 128 x 101
// ColumnQuantiles, as little-endian doubles. Returns false if the file cannot be written whole;
// errno then says why, where the system said.
[[nodiscard]] bool WriteTableFile(const char* path, const double* row_quantiles,
                                  double table_scalar, const double* column_quantiles);

// The path of the table file of `grid_index` under `directory` (UTF-8 text), named as the library
// names it (TableFilePath): the directory followed by QLM and HOV4417WT<grid index>.bin.
std::string TableFileUnder(const std::string& directory, int grid_index);

// What WriteTableSet asks of the directory's length.
enum class DirectoryLength : std::uint8_t {
  kLibrary,  // at most kMaxDirectoryLength characters: the library can read the set there
  kAny,      // a staging directory, whose set is moved to a place checked apart
};

// Writes all 35 tables of `set` under `directory` (UTF-8 text), creating its QLM sub-directory,
// each file named as the library names it (TableFileUnder). Throws SourceError naming what could
// not be used or written:
//   "DIR: directory name longer than 378 characters"           (with DirectoryLength::kLibrary)
//   "DIR/QLM: cannot create directory: <reason>"
//   "DIR/QLM/HOV4417WT101.bin: cannot write the table file: <reason>"
// A directory too long for the library is refused before anything is made.
void WriteTableSet(const std::string& directory, const ScatterTableSet& set,
                   DirectoryLength length = DirectoryLength::kLibrary);

}  // namespace tabscatter::authoring
