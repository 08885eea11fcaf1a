#include "authoring/tables/table_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tabscatter::authoring {

bool WriteTableFile(const char* path, const double* row_quantiles, double table_scalar,
                    const double* column_quantiles) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(row_quantiles, sizeof(double), kQuantileCount, file) == kQuantileCount;
  ok = ok && std::fwrite(&table_scalar, sizeof(double), 1, file) == 1;
  ok = ok && std::fwrite(column_quantiles, sizeof(double), kColumnQuantileCount, file) ==
                 static_cast<std::size_t>(kColumnQuantileCount);
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

bool WriteTableSet(const std::string& directory, const ScatterTableSet& set, std::string& error) {
  std::error_code ec;
  // The directory is UTF-8 text, on Windows too; a path made from a plain std::string would be
  // read in the C library's locale there.
  const std::u8string directory_text(directory.begin(), directory.end());
  std::filesystem::create_directories(std::filesystem::path(directory_text) / "QLM", ec);
  if (ec) {
    error = directory + "/QLM: cannot create directory: " + ec.message();
    return false;
  }
  for (int slot = 0; slot < kTableCount; ++slot) {
    char path[kPathBufferBytes];
    if (!TableFilePath(path, directory.c_str(), GridIndexOfSlot(slot))) {
      error = directory + ": directory name longer than 378 characters";
      return false;
    }
    if (!WriteTableFile(path, set.row_quantiles[slot], set.table_scalar[slot],
                        set.column_quantiles[slot])) {
      error = std::string(path) + ": cannot write table file";
      return false;
    }
  }
  return true;
}

}  // namespace tabscatter::authoring
