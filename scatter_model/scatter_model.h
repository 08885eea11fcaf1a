// The tabulated scatter model: the table set and its files, the table of a grid node and the
// grid constants.
//
// The surface's scatter distribution is measured at 35 incidence directions: polar angles 0, 5,
// 10, 15 and 20 degrees (theta node 0..4) crossed with azimuths 0, 15, ..., 90 degrees (phi node
// 0..6). Each node has one sampling table, stored in its own binary file and named by its grid
// index 100 * (theta node + 1) + (phi node + 1), so 101..107, 201..207, ..., 501..507.
//
// A table is a two-stage quantile description of a density on a 128 x 128 grid of offsets:
// RowQuantiles[k] is the row coordinate reached at percentile k (k = 0..100) of the distribution
// over rows, and ColumnQuantiles[r][k] the column coordinate reached at percentile k of row r's
// distribution over columns. Coordinates run from 0 to GridSize - 1 = 127.
//
// File layout (no header, padding or trailer; 13,030 little-endian IEEE 754 doubles):
//   byte 0     RowQuantiles, 101 values
//   byte 808   TableScalar, 1 value (carried with the table, never read by sampling)
//   byte 816   ColumnQuantiles, 128 rows of 101 values
// Bytes past 104,240 are ignored.
//
// The set is loaded once, at the first scatter call whose normal passes the normal test, into
// static storage that lives as long as the library. Loading is all or nothing: every file must
// open, be long enough and hold only finite quantiles within 0..127, or the set stays unloaded and
// the next call tries again. Once loaded it never changes, so rays read it without locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "scatter_model/checks.h"

namespace tabscatter {

inline constexpr int GridSize = 128;
inline constexpr int MaxGridIndex = 507;

inline constexpr int kThetaNodes = 5;
inline constexpr int kPhiNodes = 7;
inline constexpr int kTableCount = kThetaNodes * kPhiNodes;  // 35
inline constexpr int kQuantileCount = 101;                   // percentiles 0..100
inline constexpr int kRowQuantileStride = 102;               // one spare value per row, kept 0
inline constexpr int kColumnQuantileCount = GridSize * kQuantileCount;  // 12,928
inline constexpr double kMaxCoordinate = GridSize - 1;                  // 127

inline constexpr std::size_t kTableFileValues = kQuantileCount + 1 + kColumnQuantileCount;
inline constexpr std::size_t kTableFileBytes = kTableFileValues * sizeof(double);  // 104,240

// The path buffer holds the directory, the 21 characters of the file-name part and a zero.
inline constexpr std::size_t kPathBufferBytes = 400;
inline constexpr std::size_t kFileNamePartLength = 21;
inline constexpr std::size_t kMaxDirectoryLength =
    kPathBufferBytes - kFileNamePartLength - 1;  // 378

// Grid index of theta node t (0..4) and phi node p (0..6): 101..507.
constexpr int GridIndex(int theta_node, int phi_node) {
  return 100 * (theta_node + 1) + (phi_node + 1);
}

// Storage slot of a grid index: 7 * (g / 100 - 1) + (g % 100 - 1), i.e. g - 93 * (g / 100) - 8.
constexpr int TableSlot(int grid_index) { return grid_index - 93 * (grid_index / 100) - 8; }

// Grid index of a storage slot (0..34); the inverse of TableSlot.
constexpr int GridIndexOfSlot(int slot) { return GridIndex(slot / kPhiNodes, slot % kPhiNodes); }

// The 35 tables in slot order, as three arrays indexed by TableSlot.
struct ScatterTableSet {
  double column_quantiles[kTableCount][kColumnQuantileCount];
  double row_quantiles[kTableCount][kRowQuantileStride];
  double table_scalar[kTableCount];
};

// One table, by reference into a ScatterTableSet; no values are copied.
struct ScatterTable {
  const double* row_quantiles = nullptr;     // 101 values
  const double* column_quantiles = nullptr;  // 128 x 101 values, row after row
};

inline ScatterTable TableAt(const ScatterTableSet& set, int slot) {
  TABSCATTER_DCHECK(slot >= 0 && slot < kTableCount);
  return {set.row_quantiles[slot], set.column_quantiles[slot]};
}

// The table of `grid_index` (a grid node, 101..507). A call's choice of table is a value of
// that call alone: nothing is kept between calls or per thread.
inline ScatterTable SelectTable(const ScatterTableSet& set, int grid_index) {
  // A node's index: polar node 1..5 in the hundreds, azimuth node 1..7 in the units. ChooseTable
  // refuses a polar node beyond the grid before it asks, and its azimuth node is 7 at most.
  TABSCATTER_DCHECK(grid_index / 100 >= 1 && grid_index / 100 <= kThetaNodes &&
                    grid_index % 100 >= 1 && grid_index % 100 <= kPhiNodes);
  return TableAt(set, TableSlot(grid_index));
}

// ---- Table files ----------------------------------------------------------------------------

// Writes the path of the table file for `grid_index` into `path` (kPathBufferBytes bytes): the
// directory text followed by "\QLM\HOV4417WT<grid index>.bin", whose backslashes are written as
// '/' where that is the separator. Returns false, writing nothing, when the directory is longer
// than kMaxDirectoryLength characters.
bool TableFilePath(char (&path)[kPathBufferBytes], const char* directory, int grid_index);

// Why a table file, or a table set, could not be used.
enum class TableFault : std::uint8_t {
  kNone,
  kCannotOpen,         // missing, unreadable, or (POSIX) not a regular file
  kTooShort,           // fewer than kTableFileBytes bytes
  kBadRowQuantile,     // a RowQuantiles entry that is not finite or lies outside 0..127
  kBadColumnQuantile,  // a ColumnQuantiles entry that is not finite or lies outside 0..127
  kBadDirectory,       // no terminating zero in the directory text, or too long for a path
};

const char* TableFaultText(TableFault fault);

// Where a load stopped: the fault, the grid index of the file (0 for a directory fault), the
// bytes read from a short file, and for a bad entry its row (ColumnQuantiles only), its
// percentile and its value.
struct TableFileReport {
  TableFault fault = TableFault::kNone;
  int grid_index = 0;
  std::size_t bytes_read = 0;
  int row = -1;
  int percentile = -1;
  double value = 0.0;
};

// A coordinate that the sampler may meet: finite and within 0..127.
inline bool IsValidCoordinate(double v) { return v >= 0.0 && v <= kMaxCoordinate; }

// Reads one table file into the given slot of `set`, taking the values exactly as stored. The
// entries are not checked here (see FindQuantileFault); the report says only whether the file
// opened and was long enough.
TableFileReport ReadTableFile(const char* path, ScatterTableSet& set, int slot);

// First RowQuantiles or ColumnQuantiles entry of `slot` that is not a valid coordinate.
TableFileReport FindQuantileFault(const ScatterTableSet& set, int slot);

// Reads and checks all 35 files under `directory`, in increasing grid index, into `set`. Stops at
// the first fault and reports it; `set` then holds a partial read and must not be used.
TableFileReport ReadTableSet(const char* directory, ScatterTableSet& set);

// ---- The library's own table set -----------------------------------------------------------

namespace detail {
// The process-wide set and its loaded flag (table_set.cpp). Declared here only so that the two
// accessors below inline into the per-ray path; nothing else names them.
extern ScatterTableSet g_table_set;
extern std::atomic<bool> g_table_set_loaded;
}  // namespace detail

// The process-wide table set, filled once by EnsureTableSetLoaded.
inline const ScatterTableSet& LoadedTableSet() { return detail::g_table_set; }

// True once the process-wide set has been loaded (acquire: the tables are then visible).
inline bool TableSetLoaded() { return detail::g_table_set_loaded.load(std::memory_order_acquire); }

// Loads the process-wide set from the 400-byte directory field of a data block unless it is
// loaded already. Safe to call from many threads: one loads while the others wait for it. A
// failed attempt publishes nothing, so the set stays unloaded and a later call tries again. Never
// throws: an exception on the way (a lock that cannot be taken, say) is a failed attempt.
// Returns whether the set is loaded.
bool EnsureTableSetLoaded(const unsigned char* directory_field) noexcept;

// Clears the loaded flag, so that the next call loads the set again from its own directory. For
// the fuzzers, which feed a new table set or directory with every input; it must not run while
// a scatter call is in flight.
void ForgetLoadedTableSet();

}  // namespace tabscatter
