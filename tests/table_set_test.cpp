// The table set: grid index to slot, file naming, reading every file into its slot, and every
// fault that makes a set unusable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "scatter_model/scatter_model.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

// The hundreds digit of a grid index counts groups of seven and the last digit the place within a
// group, both from 1: 305 gives (3 - 1) * 7 + (5 - 1) = 18. The pair 107 and 201 checks the step
// from one group to the next, slots 6 and 7.
TEST(TableSlot, MapsGridIndexToSlotAndBack) {
  struct Case {
    int grid_index, slot;
  } cases[] = {{101, 0}, {107, 6}, {201, 7}, {305, 18}, {507, 34}};
  for (const Case& c : cases) EXPECT_EQ(TableSlot(c.grid_index), c.slot) << c.grid_index;
  // The round trip over every slot also shows that no two slots share a grid index.
  for (int slot = 0; slot < kTableCount; ++slot) EXPECT_EQ(TableSlot(GridIndexOfSlot(slot)), slot);
  EXPECT_EQ(GridIndexOfSlot(0), 101);
  EXPECT_EQ(GridIndexOfSlot(34), 507);
}

TEST(TableFilePath, AppendsFileNameToDirectory) {
  char path[kPathBufferBytes];
  // The separator is added even to an empty directory, so the path then starts at the root and not
  // in the working directory.
  ASSERT_TRUE(TableFilePath(path, "", 101));
  EXPECT_STREQ(path, "/QLM/HOV4417WT101.bin");
  ASSERT_TRUE(TableFilePath(path, "/data/tables", 203));
  EXPECT_STREQ(path, "/data/tables/QLM/HOV4417WT203.bin");

  // 378 characters is the longest directory whose path fits the 400-byte buffer.
  const std::string longest(kMaxDirectoryLength, 'd');
  // The appended "/QLM/HOV4417WT507.bin" is 21 characters: 378 + 21 = 399, and the terminating
  // null fills the 400th byte.
  ASSERT_TRUE(TableFilePath(path, longest.c_str(), 507));
  EXPECT_EQ(std::string(path), longest + "/QLM/HOV4417WT507.bin");
  EXPECT_EQ(std::strlen(path), kPathBufferBytes - 1);
  // One more character would need 401 bytes, so the call must report failure.
  EXPECT_FALSE(TableFilePath(path, (longest + "d").c_str(), 507));
}

TEST(ReadTableSet, EveryNodeFileLandsInItsSlot) {
  TempDir dir;
  auto written = NewTableSet();
  FillNodeDistinct(*written);
  // A different scalar in each slot, 100 for slot 0 and 118 for slot 18, exposes a file read into
  // the wrong slot.
  for (int slot = 0; slot < kTableCount; ++slot) written->table_scalar[slot] = 100.0 + slot;
  WriteSet(dir.str(), *written);

  // Reading goes into a second set, so the values checked below cannot be left over from the one
  // that was written.
  auto read = NewTableSet();
  const TableFileReport report = ReadTableSet(dir.str().c_str(), *read);
  ASSERT_EQ(report.fault, TableFault::kNone)
      << TableFaultText(report.fault) << " " << report.grid_index;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const Coordinates c = NodeCoordinates(slot);
    EXPECT_EQ(read->row_quantiles[slot][0], c.row) << slot;
    EXPECT_EQ(read->row_quantiles[slot][100], c.row) << slot;
    // Percentiles 0..100 fill the first 101 places; the spare value after them belongs to no
    // percentile.
    EXPECT_EQ(read->row_quantiles[slot][101], 0.0) << "spare value of slot " << slot;
    EXPECT_EQ(read->column_quantiles[slot][0], c.col) << slot;
    EXPECT_EQ(read->column_quantiles[slot][kColumnQuantileCount - 1], c.col) << slot;
    EXPECT_EQ(read->table_scalar[slot], 100.0 + slot) << slot;
  }
}

TEST(ReadTableSet, ReportsTheFirstFaultWithItsFileAndPlace) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  // PutTableValue takes an index counted in values over the whole file. The column quantiles start
  // after the row quantiles and their spare value, at 102, and hold 101 values a row: row 5,
  // percentile 7 is 102 + 505 + 7 = 614.
  constexpr std::size_t kColumnStart = kQuantileCount + 1;
  struct Case {
    const char* what;
    int grid_index;
    std::function<void(const std::string&)> spoil;
    TableFault fault;
    // -1 stands for a place that does not apply: both for a fault of the file as a whole, the row
    // alone for a bad row quantile.
    int row, percentile;
  } cases[] = {
      {"missing", 305, [](const std::string& p) { std::filesystem::remove(p); },
       TableFault::kCannotOpen, -1, -1},
      {"one byte short", 507,
       [](const std::string& p) { std::filesystem::resize_file(p, kTableFileBytes - 1); },
       TableFault::kTooShort, -1, -1},
      {"empty", 101, [](const std::string& p) { std::filesystem::resize_file(p, 0); },
       TableFault::kTooShort, -1, -1},
      {"row NaN", 101, [&](const std::string& p) { PutTableValue(p, 37, nan); },
       TableFault::kBadRowQuantile, -1, 37},
      {"row negative", 206, [](const std::string& p) { PutTableValue(p, 0, -0.001); },
       TableFault::kBadRowQuantile, -1, 0},
      {"column above 127", 402,
       [](const std::string& p) { PutTableValue(p, kColumnStart + 5 * 101 + 7, 127.5); },
       TableFault::kBadColumnQuantile, 5, 7},
      {"column infinite", 507,
       [&](const std::string& p) { PutTableValue(p, kColumnStart + 127 * 101 + 100, inf); },
       TableFault::kBadColumnQuantile, 127, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes its own complete set and then spoils one file of it, so the reported fault
    // can only come from that file and no damage carries over to the next case.
    TempDir dir;
    auto set = NewTableSet();
    FillNodeDistinct(*set);
    WriteSet(dir.str(), *set);
    c.spoil(TableFileOf(dir.str(), c.grid_index));

    auto read = NewTableSet();
    const TableFileReport report = ReadTableSet(dir.str().c_str(), *read);
    EXPECT_EQ(report.fault, c.fault) << TableFaultText(report.fault);
    EXPECT_EQ(report.grid_index, c.grid_index);
    EXPECT_EQ(report.row, c.row);
    EXPECT_EQ(report.percentile, c.percentile);
    if (c.fault == TableFault::kTooShort) {
      // The spoiled file is still on disk, so its real size is the expected count: kTableFileBytes
      // - 1 in one case, 0 in the other.
      EXPECT_EQ(report.bytes_read,
                std::filesystem::file_size(TableFileOf(dir.str(), c.grid_index)));
    }
  }
}

TEST(ReadTableSet, AcceptsLongFilesAndAnyTableScalar) {
  TempDir dir;
  auto set = NewTableSet();
  FillNodeDistinct(*set);
  set->table_scalar[3] = std::nan("");  // carried, not checked
  WriteSet(dir.str(), *set);
  {
    // Append mode keeps the table already in the file. The enclosing block closes the stream,
    // which flushes the extra bytes before the set is read.
    std::ofstream extra(TableFileOf(dir.str(), 101), std::ios::app | std::ios::binary);
    extra << "trailing bytes are ignored";
  }
  auto read = NewTableSet();
  EXPECT_EQ(ReadTableSet(dir.str().c_str(), *read).fault, TableFault::kNone);
  EXPECT_EQ(read->column_quantiles[0][kColumnQuantileCount - 1], NodeCoordinates(0).col);
  // NaN compares unequal even to itself, so EXPECT_EQ could not check this value.
  EXPECT_TRUE(std::isnan(read->table_scalar[3]));
}

TEST(SelectTable, GivesTheTableOfTheGridIndexInPlace) {
  auto set = NewTableSet();
  struct Case {
    int grid_index, slot;
  } cases[] = {{101, 0}, {107, 6}, {201, 7}, {305, 18}, {507, 34}};
  for (const Case& c : cases) {
    const ScatterTable table = SelectTable(*set, c.grid_index);
    // These compare addresses, not contents, so the set needs no filling. The selected table
    // points into the set and is valid only as long as the set lives.
    EXPECT_EQ(table.row_quantiles, set->row_quantiles[c.slot]) << c.grid_index;
    EXPECT_EQ(table.column_quantiles, set->column_quantiles[c.slot]) << c.grid_index;
  }
}

}  // namespace
}  // namespace tabscatter::testing
