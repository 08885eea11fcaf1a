#include "authoring/tables/table_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "authoring/sources/source_error.h"
#include "authoring/support/file_paths.h"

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

std::string TableFileUnder(const std::string& directory, int grid_index) {
  // The library's own naming for the part after the directory, which may be longer than the
  // library takes (a staging directory).
  char piece[kPathBufferBytes];
  TableFilePath(piece, "", grid_index);
  return directory + piece;
}

void WriteTableSet(const std::string& directory, const ScatterTableSet& set,
                   DirectoryLength length) {
  if (length == DirectoryLength::kLibrary && directory.size() > kMaxDirectoryLength) {
    throw SourceError(directory, "directory name longer than " +
                                     std::to_string(kMaxDirectoryLength) + " characters");
  }
  // The directory is UTF-8 text, on Windows too; a path made from a plain std::string would be
  // read in the C library's locale there.
  const std::filesystem::path qlm = PathFromUtf8(directory) / "QLM";
  std::error_code ec;
  std::filesystem::create_directories(qlm, ec);
  if (ec) throw SourceError(Utf8FromPath(qlm), "cannot create directory: " + ec.message());
  for (int slot = 0; slot < kTableCount; ++slot) {
    const std::string path = TableFileUnder(directory, GridIndexOfSlot(slot));
    errno = 0;
    if (!WriteTableFile(path.c_str(), set.row_quantiles[slot], set.table_scalar[slot],
                        set.column_quantiles[slot])) {
      const int why = errno;
      throw SourceError(path, std::string("cannot write the table file: ") +
                                  (why != 0 ? std::strerror(why) : "short write"));
    }
  }
}

}  // namespace tabscatter::authoring
