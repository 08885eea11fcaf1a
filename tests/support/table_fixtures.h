// Test fixtures: temporary directories and table sets made to show what the library does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host_calling/data_block.h"
#include "host_interface/tabscatter.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/realistic_tables.h"

namespace tabscatter::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A zero-filled table set on the heap (3.6 MB is too much for a stack).
std::unique_ptr<ScatterTableSet> NewTableSet();

// Every quantile of `slot` set to one value: each sample then lands on row `row` and column `col`,
// so the scattered direction is exact.
void FillConstant(ScatterTableSet& set, int slot, double row, double col);

// Every node constant, at coordinates that differ from node to node (see NodeCoordinates), so
// the chosen node can be read off the scattered direction.
void FillNodeDistinct(ScatterTableSet& set);
struct Coordinates {
  double row, col;
};
Coordinates NodeCoordinates(int slot);

// Writes `set` under `directory` (QLM/HOV4417WT<g>.bin); fails the test on error.
void WriteSet(const std::string& directory, const ScatterTableSet& set);

// The path of the table file of `grid_index` under `directory`, as the library names it.
std::string TableFileOf(const std::string& directory, int grid_index);

// Overwrites one double of a table file at value index `value_index` (0 = RowQuantiles entry 0,
// 101 = TableScalar, 102 = ColumnQuantiles row 0 entry 0), leaving the rest of the file as it is.
void PutTableValue(const std::string& file, std::size_t value_index, double value);

// A seed whose draw number `position` (0-based) is 0, found by search: about one seed in 32768.
std::uint32_t SeedWithZeroDraw(int position);

// A data block as the tests fill it: every slot the library must not touch carries a marker, so
// a stray write shows; a unit ray straight down the normal (0, 0, 1), seed 1, transmission 0.5.
struct DataBlock : host_calling::DataBlock {
  DataBlock();
  std::array<double, 3> Direction() const {
    return {slot[kSlotDirectionL], slot[kSlotDirectionM], slot[kSlotDirectionN]};
  }
};

}  // namespace tabscatter::testing
