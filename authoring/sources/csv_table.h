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
//
// The same rows may come from arrays in memory instead (ArrayTableRows): one array per column,
// each value a point named by its index, refused where it is not finite. A reader takes its rows
// through TableRows and reads both alike, so the same numbers give the same source.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/source_error.h"
#include "authoring/sources/text_fields.h"

namespace tabscatter::authoring {

// The columns a table must have.
struct CsvTableLayout {
  // The leading columns by name, as the header gives them, before the value's column.
  std::span<const std::string_view> columns;
  // Whether the message for a blank file goes on to say what the header must be.
  bool empty_says_header = false;
};

// A table's rows one at a time, from a text or from arrays:
//
//   CsvTableReader table(text, name, layout);
//   std::array<double, 3> row;  // the leading columns, then the value
//   while (table.Next(row)) Check(row, table.Where());
class TableRows {
 public:
  virtual ~TableRows() = default;
  // Whether the value's column is dsf, not bsdf; its name as the header gives it, for messages.
  virtual bool ValuesAreDsf() const = 0;
  const char* ValueName() const { return ValuesAreDsf() ? "dsf" : "bsdf"; }
  // The next row's numbers into `row`, which holds one number for each column (the layout's,
  // then the value); false after the last. SourceError for a row at fault.
  [[nodiscard]] virtual bool Next(std::span<double> row) = 0;
  // The place of the row Next gave last: its line, or its point.
  virtual std::size_t Line() const = 0;
  virtual Places Counted() const = 0;
  SourceLocation Where() const { return {.line = Line(), .places = Counted()}; }
};

// The rows of a CSV text.
class CsvTableReader final : public TableRows {
 public:
  // Reads the header of `text`, a whole file, whose `name` stands for it in messages. `text` and
  // the layout's columns must outlive the reader. SourceError for a blank text or another header.
  CsvTableReader(std::string_view text, const std::string& name, const CsvTableLayout& layout);

  bool ValuesAreDsf() const override { return values_are_dsf_; }
  // SourceError for a line at fault, and at the end of a table that has no data line at all.
  [[nodiscard]] bool Next(std::span<double> row) override;
  // The line (from 1) of the row Next gave last.
  std::size_t Line() const override { return lines_.Number(); }
  Places Counted() const override { return Places::kLines; }

 private:
  std::string name_;
  CsvTableLayout layout_;
  TextLines lines_;
  std::vector<std::string_view> fields_;
  bool values_are_dsf_ = false;
  std::size_t rows_ = 0;
};

// The rows of arrays in memory, one per column of `layout` and one of values (`dsf`: BSDF x
// cos(theta_s)), point i the i-th value of each. The arrays must outlive the reader. SourceError
// naming `name` when they differ in length or hold no point, and from Next for a value that is not
// finite ("point 3: theta_s nan is not a finite number").
class ArrayTableRows final : public TableRows {
 public:
  ArrayTableRows(std::span<const std::span<const double>> columns, bool dsf,
                 const std::string& name, const CsvTableLayout& layout);

  bool ValuesAreDsf() const override { return dsf_; }
  [[nodiscard]] bool Next(std::span<double> row) override;
  std::size_t Line() const override { return next_; }
  Places Counted() const override { return Places::kPoints; }

 private:
  std::vector<std::span<const double>> columns_;
  bool dsf_ = false;
  std::string name_;
  CsvTableLayout layout_;
  std::size_t next_ = 0;  // points given so far
};

}  // namespace tabscatter::authoring
