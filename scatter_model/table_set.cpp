// Table files: naming, reading and checking; the process-wide table set and its one-time load.
//
// The process-wide set is filled under a lock held only while loading. Until every file has been
// read and checked the storage is only staging: the loaded flag is still clear, so no ray reads
// it, and a failed attempt leaves it for the next attempt to overwrite. The flag is set with
// release order once all 35 tables are in place and read with acquire order on every call, so a
// thread that sees it set also sees the tables, and no lock is taken per ray.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "scatter_model/checks.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter {

namespace {

#ifdef _WIN32
constexpr const char* kFileNamePiece = "\\QLM\\HOV4417WT";
#else
constexpr const char* kFileNamePiece = "/QLM/HOV4417WT";
#endif

std::mutex g_load_mutex;

TableFileReport QuantileFault(TableFault fault, int row, int percentile, double value) {
  TableFileReport report;
  report.fault = fault;
  report.row = row;
  report.percentile = percentile;
  report.value = value;
  return report;
}

}  // namespace

namespace detail {
ScatterTableSet g_table_set;  // zero-filled static storage
std::atomic<bool> g_table_set_loaded{false};
}  // namespace detail

bool TableFilePath(char (&path)[kPathBufferBytes], const char* directory, int grid_index) {
  const std::size_t length = std::strlen(directory);
  if (length > kMaxDirectoryLength) return false;
  std::snprintf(path, kPathBufferBytes, "%s%s%3d.bin", directory, kFileNamePiece, grid_index);
  return true;
}

const char* TableFaultText(TableFault fault) {
  switch (fault) {
    case TableFault::kNone:
      return "ok";
    case TableFault::kCannotOpen:
      return "cannot be opened";
    case TableFault::kTooShort:
      return "is shorter than 104240 bytes";
    case TableFault::kBadRowQuantile:
      return "has a RowQuantiles entry that is not finite or lies outside 0..127";
    case TableFault::kBadColumnQuantile:
      return "has a ColumnQuantiles entry that is not finite or lies outside 0..127";
    case TableFault::kBadDirectory:
      return "directory text has no terminating zero or is longer than 378 characters";
  }
  return "unknown fault";
}

TableFileReport ReadTableFile(const char* path, ScatterTableSet& set, int slot) {
  TABSCATTER_DCHECK(slot >= 0 && slot < kTableCount);
  TableFileReport report;
#ifndef _WIN32
  // Only a regular file is opened: opening a FIFO blocks until a writer comes, and a device may
  // never end. On Windows no file-system name is a FIFO, and fopen reads the 8-bit path in the
  // process's ANSI code page while std::filesystem converts narrow text its own way, so the same
  // check there would refuse good files under a directory with non-ASCII characters.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec))) {
    report.fault = TableFault::kCannotOpen;
    return report;
  }
#endif
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    report.fault = TableFault::kCannotOpen;
    return report;
  }
  // Values are taken exactly as stored: the files are little-endian like every host we serve.
  report.bytes_read +=
      std::fread(set.row_quantiles[slot], 1, kQuantileCount * sizeof(double), file);
  report.bytes_read += std::fread(&set.table_scalar[slot], 1, sizeof(double), file);
  report.bytes_read +=
      std::fread(set.column_quantiles[slot], 1, kColumnQuantileCount * sizeof(double), file);
  std::fclose(file);
  if (report.bytes_read < kTableFileBytes) report.fault = TableFault::kTooShort;
  return report;
}

TableFileReport FindQuantileFault(const ScatterTableSet& set, int slot) {
  const double* rows = set.row_quantiles[slot];
  for (int k = 0; k < kQuantileCount; ++k) {
    if (!IsValidCoordinate(rows[k]))
      return QuantileFault(TableFault::kBadRowQuantile, -1, k, rows[k]);
  }
  const double* columns = set.column_quantiles[slot];
  for (int i = 0; i < kColumnQuantileCount; ++i) {
    if (!IsValidCoordinate(columns[i])) {
      return QuantileFault(TableFault::kBadColumnQuantile, i / kQuantileCount, i % kQuantileCount,
                           columns[i]);
    }
  }
  return {};
}

TableFileReport ReadTableSet(const char* directory, ScatterTableSet& set) {
  for (int slot = 0; slot < kTableCount; ++slot) {
    const int grid_index = GridIndexOfSlot(slot);
    char path[kPathBufferBytes];
    TableFileReport report;
    if (!TableFilePath(path, directory, grid_index)) {
      report.fault = TableFault::kBadDirectory;
      return report;
    }
    report = ReadTableFile(path, set, slot);
    if (report.fault == TableFault::kNone) report = FindQuantileFault(set, slot);
    if (report.fault != TableFault::kNone) {
      report.grid_index = grid_index;
      return report;
    }
  }
  return {};
}

namespace {

// The load itself, under the lock; EnsureTableSetLoaded catches whatever it throws.
bool LoadTableSetLocked(const unsigned char* directory_field) {
  using detail::g_table_set;
  using detail::g_table_set_loaded;
  std::lock_guard<std::mutex> lock(g_load_mutex);
  if (g_table_set_loaded.load(std::memory_order_relaxed)) return true;

  // The directory is read from a copy of the block's 400 bytes and must end within them.
  char directory[kPathBufferBytes];
  std::memcpy(directory, directory_field, kPathBufferBytes);
  if (std::memchr(directory, '\0', kPathBufferBytes) == nullptr) return false;

  if (ReadTableSet(directory, g_table_set).fault != TableFault::kNone) return false;
  // What every ray from now on takes for granted, without a test of its own: each entry of the
  // set is a coordinate within 0..127 (the fused path's single range test, the truncations that
  // index ColumnQuantiles). Decreasing quantiles are legal and not asked for.
  for (int slot = 0; slot < kTableCount; ++slot) {
    TABSCATTER_DCHECK(FindQuantileFault(g_table_set, slot).fault == TableFault::kNone);
  }
  g_table_set_loaded.store(true, std::memory_order_release);
  return true;
}

}  // namespace

bool EnsureTableSetLoaded(const unsigned char* directory_field) noexcept {
  if (detail::g_table_set_loaded.load(std::memory_order_acquire)) return true;
  // No exception may leave a scatter call for the host: locking the mutex can throw
  // std::system_error, and the C++ runtime may throw from within the reading. Any of them is a
  // load that failed: the flag is still clear, so the next call tries again.
  try {
    return LoadTableSetLocked(directory_field);
  } catch (...) {
    return false;
  }
}

void ForgetLoadedTableSet() { detail::g_table_set_loaded.store(false, std::memory_order_release); }

}  // namespace tabscatter
