#include "authoring/sources/csv_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/source_error.h"

namespace tabscatter::authoring {
namespace {

constexpr std::array<std::string_view, 2> kColumns = {"x", "y"};
constexpr CsvTableLayout kLayout{.columns = kColumns};

struct Row {
  std::size_t line;
  std::array<double, 3> numbers;
};

std::vector<Row> ReadAll(CsvTableReader& table) {
  std::vector<Row> rows;
  std::array<double, 3> numbers{};
  while (table.Next(numbers)) rows.push_back({table.Line(), numbers});
  return rows;
}

// Rows come in file order with the lines they were on; comments, blank lines, a byte order mark,
// CRLF and blanks around fields change nothing else.
TEST(CsvTable, ReadsRowsWithTheirLines) {
  CsvTableReader table(
      "\xEF\xBB\xBF x , y ,dsf\r\n# a comment\r\n1,2,3\r\n\r\n  # indented comment\n\t4 ,-5, 6e1",
      "t.csv", kLayout);
  EXPECT_TRUE(table.ValuesAreDsf());
  EXPECT_STREQ(table.ValueName(), "dsf");
  const std::vector<Row> rows = ReadAll(table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].line, 3u);
  EXPECT_EQ(rows[0].numbers, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(rows[1].line, 6u);
  EXPECT_EQ(rows[1].numbers, (std::array<double, 3>{4, -5, 60}));

  CsvTableReader bsdf("x,y,bsdf\n0,0,0\n", "t.csv", kLayout);
  EXPECT_FALSE(bsdf.ValuesAreDsf());
  EXPECT_EQ(ReadAll(bsdf).size(), 1u);
}

// Each fault is one line naming the file and, where there is one, the line, with the layout's
// columns in it.
TEST(CsvTable, RefusesFaultsNamingTheLineAndTheColumn) {
  struct Case {
    std::string text;
    bool empty_says_header;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", false, "t.csv: the file is empty"},
      {" \r\n\n", false, "t.csv: the file is empty"},
      {"\xEF\xBB\xBF\n", true,
       "t.csv: the file is empty; the header must be x,y,bsdf (or x,y,dsf)"},
      {"x,y\n1,2\n", false, "t.csv: line 1: the header must be x,y,bsdf (or x,y,dsf), not 'x,y'"},
      {"x,z,bsdf\n", false, "t.csv: line 1: the header must be x,y,bsdf (or x,y,dsf), not"},
      {"x,y,bsdf,w\n", false, "t.csv: line 1: the header must be"},
      {"\nx,y,bsdf\n", false, "t.csv: line 1: the header must be x,y,bsdf (or x,y,dsf), not ''"},
      {"x,y,bsdf\n# nothing\n\n", false, "t.csv: no data lines after the header"},
      {"x,y,dsf\n1,2\n", false, "t.csv: line 2: dsf is missing (2 fields, expected 3)"},
      {"x,y,bsdf\n1\n", false, "t.csv: line 2: 1 fields, expected 3 (x,y,bsdf)"},
      {"x,y,bsdf\n1,2,3,4\n", false, "t.csv: line 2: 4 fields, expected 3 (x,y,bsdf)"},
      {"x,y,bsdf\n1,2,3\n#\n1, ,3\n", false, "t.csv: line 4: y is missing"},
      {"x,y,bsdf\n1,2,3x\n", false, "t.csv: line 2: bsdf '3x' is not a number"},
      {"x,y,bsdf\n-inf,2,3\n", false, "t.csv: line 2: x '-inf' is not a finite number"},
      {"x,y,bsdf\n1,2e999,3\n", false, "t.csv: line 2: y '2e999' is out of range"},
  };
  for (const Case& c : cases) {
    const CsvTableLayout layout{.columns = kColumns, .empty_says_header = c.empty_says_header};
    try {
      CsvTableReader table(c.text, "t.csv", layout);
      ReadAll(table);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const SourceError& error) {
      const std::string what = error.what();
      EXPECT_EQ(what.substr(0, c.message.size()), c.message) << what;
      EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
  }
}

// The rows before a faulty line are given before the fault is: a reader checks each row as it
// comes, so that the first fault in the file is the one it reports.
TEST(CsvTable, GivesTheRowsBeforeAFault) {
  CsvTableReader table("x,y,bsdf\n1,2,3\n4,5,6\n7,x,9\n", "t.csv", kLayout);
  std::array<double, 3> numbers{};
  ASSERT_TRUE(table.Next(numbers));
  ASSERT_TRUE(table.Next(numbers));
  EXPECT_EQ(table.Line(), 3u);
  EXPECT_THROW((void)table.Next(numbers), SourceError);
}

}  // namespace
}  // namespace tabscatter::authoring
