// Writing table files: the inverse of the reader, used by the tools and the tests to make sets.
#pragma once

#include <string>

#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

// Writes one table file at `path`: 101 RowQuantiles, the TableScalar and 128 x 101
// ColumnQuantiles, as little-endian doubles. Returns false if the file cannot be written whole.
bool WriteTableFile(const char* path, const double* row_quantiles, double table_scalar,
                    const double* column_quantiles);

// Writes all 35 tables of `set` under `directory` with the names the library reads, creating
// the QLM sub-directory. On failure returns false and describes it in `error`.
bool WriteTableSet(const std::string& directory, const ScatterTableSet& set, std::string& error);

}  // namespace tabscatter::authoring
