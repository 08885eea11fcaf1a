// The CSV tables of measured values that the angle-table and in-plane readers take: a header
// naming the columns, the last of them "bsdf" (the BSDF, 1/sr) or "dsf" (BSDF x cos(theta_s)),
// then one line of numbers per measured point.
//
//   theta_i,theta_s,bsdf
//   # measured 2026          (lines starting with '#', and blank lines, are skipped)
//   10,-30,0.52
//
// Read strictly, each fault one SourceError naming the file and the line: a blank file ("NAME: the
// file is empty"), a header other than the layout's, a line with another count of fields, a field
// that is not one finite number (text_fields.h), and no data line at all. A UTF-8 byte order mark,
// CRLF line ends and blanks around a field are accepted. What the numbers mean (their ranges, the
// division of a dsf by cos(theta_s)) is the reader's to check, row by row as the rows come, so
// that the first fault in the file is the one reported.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/text_fields.h"

namespace tabscatter::authoring {

// The columns a table must have.
struct CsvTableLayout {
  // The leading columns by name, as the header gives them, before the value's column.
  std::span<const std::string_view> columns;
  // Whether the message for a blank file goes on to say what the header must be.
  bool empty_says_header = false;
};

// A table's data lines one at a time:
//
//   CsvTableReader table(text, name, layout);
//   std::array<double, 3> row;  // the leading columns, then the value
//   while (table.Next(row)) Check(row, table.Line());
class CsvTableReader {
 public:
  // Reads the header of `text`, a whole file, whose `name` stands for it in messages. `text` and
  // the layout's columns must outlive the reader. SourceError for a blank text or another header.
  CsvTableReader(std::string_view text, const std::string& name, const CsvTableLayout& layout);

  // Whether the value's column is dsf, not bsdf; its name as the header gives it, for messages.
  bool ValuesAreDsf() const { return values_are_dsf_; }
  const char* ValueName() const { return values_are_dsf_ ? "dsf" : "bsdf"; }

  // The next data line's numbers into `row`, which holds one number for each column (the
  // layout's, then the value); false after the last. SourceError for a line at fault, and at the
  // end of a table that has no data line at all.
  [[nodiscard]] bool Next(std::span<double> row);
  // The line (from 1) of the row Next gave last.
  std::size_t Line() const { return lines_.Number(); }

 private:
  std::string name_;
  CsvTableLayout layout_;
  TextLines lines_;
  std::vector<std::string_view> fields_;
  bool values_are_dsf_ = false;
  std::size_t rows_ = 0;
};

}  // namespace tabscatter::authoring
