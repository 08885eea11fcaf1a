/*
 * Builds what the table tests start from: private directories, table sets, table files and filled
 * data blocks. A set is filled in memory and written under a directory; TableFileOf then finds one
 * of its files and PutTableValue alters a single double in it, so the file must exist first.
 * FillNodeDistinct takes its values from NodeCoordinates, which lets a test compare against the
 * same numbers.
 */
#include "tests/support/table_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

#include "authoring/tables/table_writer.h"
#include "scatter_model/generator.h"

namespace tabscatter::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("tabscatter-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids are reused, so an earlier run that ended abruptly may have left a directory of
  // this name.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the process.
  std::filesystem::remove_all(path_, ec);
}

std::unique_ptr<ScatterTableSet> NewTableSet() { return std::make_unique<ScatterTableSet>(); }

void FillConstant(ScatterTableSet& set, int slot, double row, double col) {
  for (int k = 0; k < kQuantileCount; ++k) set.row_quantiles[slot][k] = row;
  for (int i = 0; i < kColumnQuantileCount; ++i) set.column_quantiles[slot][i] = col;
  set.table_scalar[slot] = 1.0;
}

Coordinates NodeCoordinates(int slot) {
  // Rows 10, 13, ..., columns 120, 117, ...: distinct for every slot, all within 0..127.
  return {10.0 + 3.0 * slot, 120.0 - 3.0 * slot};
}

void FillNodeDistinct(ScatterTableSet& set) {
  for (int slot = 0; slot < kTableCount; ++slot) {
    const Coordinates c = NodeCoordinates(slot);
    FillConstant(set, slot, c.row, c.col);
  }
}

std::uint32_t SeedWithZeroDraw(int position) {
  for (std::uint32_t seed = 0;; ++seed) {
    Generator g(seed);
    for (int i = 0; i < position; ++i) g.Draw();
    if (g.Draw() == 0) return seed;
  }
}

void WriteSet(const std::string& directory, const ScatterTableSet& set) {
  // A failed ASSERT returns from this helper only; the calling test runs on.
  ASSERT_NO_THROW(authoring::WriteTableSet(directory, set));
}

std::string TableFileOf(const std::string& directory, int grid_index) {
  char path[kPathBufferBytes];
  EXPECT_TRUE(TableFilePath(path, directory.c_str(), grid_index)) << directory;
  return path;
}

void PutTableValue(const std::string& file, std::size_t value_index, double value) {
  // Opening with both in and out keeps the existing contents, where out alone would truncate the
  // file. Value index 101 lands at byte 808.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << file;
  f.seekp(static_cast<std::streamoff>(value_index * sizeof(double)));
  f.write(reinterpret_cast<const char*>(&value), sizeof value);
  ASSERT_TRUE(f.good()) << file;
}

DataBlock::DataBlock() : host_calling::DataBlock(-777.0) {
  SetNormal(0.0, 0.0, 1.0);
  SetDirection(0.0, 0.0, 1.0);
  SetSeed(1.0);
  SetTransmission(0.5);
}

}  // namespace tabscatter::testing
