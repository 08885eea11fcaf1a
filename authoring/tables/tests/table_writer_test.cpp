// The table writer: every value lands where the library's reader looks for it, byte for byte, and
// a set that cannot be written whole says why.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/sources/source_error.h"
#include "authoring/tables/table_writer.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::authoring {
namespace {

using testing::NewTableSet;
using testing::TempDir;

// The doubles of a file, as stored (little-endian, the only order the tools run on).
std::vector<double> FileValues(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<double> values;
  double v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) values.push_back(v);
  return values;
}

// Each table's three parts in their places: RowQuantiles at 0, TableScalar at 101,
// ColumnQuantiles from 102, and nothing after. Every value is distinct (slot, part and index in
// it), so a part written in the wrong place, a slot written to another node's file or a value
// dropped shows; the spare row value (index 101 of the stored rows) is never written.
TEST(WriteTableSet, EveryValueLandsWhereTheReaderLooks) {
  TempDir dir;
  auto set = NewTableSet();
  for (int slot = 0; slot < kTableCount; ++slot) {
    for (int k = 0; k < kRowQuantileStride; ++k) set->row_quantiles[slot][k] = slot + k / 1000.0;
    set->table_scalar[slot] = -1.0 - slot;
    for (int i = 0; i < kColumnQuantileCount; ++i)
      set->column_quantiles[slot][i] = slot + i / 100000.0;
  }
  set->column_quantiles[3][5] = -0.0;  // a negative zero stays one
  ASSERT_NO_THROW(WriteTableSet(dir.str(), *set));

  for (int slot = 0; slot < kTableCount; ++slot) {
    SCOPED_TRACE(GridIndexOfSlot(slot));
    char path[kPathBufferBytes];
    ASSERT_TRUE(TableFilePath(path, dir.str().c_str(), GridIndexOfSlot(slot)));
    const std::vector<double> values = FileValues(path);
    ASSERT_EQ(values.size(), kTableFileValues);
    for (int k = 0; k < kQuantileCount; ++k) ASSERT_EQ(values[k], set->row_quantiles[slot][k]) << k;
    EXPECT_EQ(values[kQuantileCount], set->table_scalar[slot]);
    for (int i = 0; i < kColumnQuantileCount; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(values[kQuantileCount + 1 + i]),
                std::bit_cast<std::uint64_t>(set->column_quantiles[slot][i]))
          << i;
    }
  }
}

// A set that cannot be written is refused with the reason, naming the file; the directory name the
// library could not use (longer than 378 characters) is refused before anything is written, but
// taken for a staging directory, whose set moves to a place checked apart.
TEST(WriteTableSet, RefusesWhatCannotBeWrittenAndSaysWhy) {
  TempDir dir;
  auto set = NewTableSet();
  std::ofstream(dir.path() / "a file") << "in the way";
  std::filesystem::create_directories(dir.path() / "taken" / "QLM" / "HOV4417WT304.bin");
  // Two names of 200 characters: each a name the file system takes, together too long.
  const std::string too_long =
      dir.str() + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  struct Case {
    const char* what;
    std::string directory;
    std::string message;
  } cases[] = {
      {"a file where the directory goes", (dir.path() / "a file").string(),
       "/QLM: cannot create directory"},
      {"a directory name too long for the library", too_long,
       "directory name longer than 378 characters"},
      {"a directory where a table file goes", (dir.path() / "taken").string(),
       "/QLM/HOV4417WT304.bin: cannot write the table file: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    try {
      WriteTableSet(c.directory, *set);
    } catch (const SourceError& e) {
      error = e.what();
    }
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(too_long) / "QLM" / "HOV4417WT101.bin"));
  EXPECT_NO_THROW(WriteTableSet(too_long, *set, DirectoryLength::kAny));
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(too_long) / "QLM" / "HOV4417WT507.bin"));
  EXPECT_FALSE(WriteTableFile((dir.path() / "nowhere" / "x.bin").string().c_str(),
                              set->row_quantiles[0], 1.0, set->column_quantiles[0]));
}

}  // namespace
}  // namespace tabscatter::authoring
