/*
 * Feeds rows of numbers to a table reader from either of two origins, CSV text or arrays in
 * memory, through the same Next call. Both constructors check the shape first, the header for text
 * and equal lengths for arrays; Next then fills the caller's row, one slot per layout column plus
 * the value last, until it returns false. Only the form of the numbers is checked here: signs and
 * ranges are not, and a dsf value is passed on undivided.
 */
#include "authoring/sources/csv_table.h"

#include <fmt/format.h>
#include <fmt/ranges.h>  // fmt::join

#include <cassert>
#include <cmath>

#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"

namespace tabscatter::authoring {

namespace {

// What a table in `layout` says of its header in messages: "the header must be
// theta_i,theta_s,bsdf (or theta_i,theta_s,dsf)".
std::string ExpectedHeader(const CsvTableLayout& layout) {
  return fmt::format("the header must be {0},bsdf (or {0},dsf)", fmt::join(layout.columns, ","));
}

// `text` checked not to be blank and without its byte order mark.
std::string_view NotBlank(std::string_view text, const std::string& name,
                          const CsvTableLayout& layout) {
  if (IsBlankText(text)) {
    throw SourceError(name, layout.empty_says_header
                                ? fmt::format("the file is empty; {}", ExpectedHeader(layout))
                                : std::string("the file is empty"));
  }
  // A byte order mark left in place would become part of the first header field and make the
  // comparison with the column name fail.
  return WithoutByteOrderMark(text);
}

}  // namespace

// The blank check runs inside the initializer list, so the error for an empty file is thrown
// before any line is read. fields_ has one place more than the layout has columns, for the value.
CsvTableReader::CsvTableReader(std::string_view text, const std::string& name,
                               const CsvTableLayout& layout)
    : name_(name),
      layout_(layout),
      lines_(NotBlank(text, name, layout)),
      fields_(layout.columns.size() + 1) {
  // Not blank, the text has a first line: the header.
  std::string_view header;
  std::size_t count = 0;
  bool matches = lines_.Next(header) && SplitFields(header, fields_, count);
  // Names must match exactly and in order. The loop stops at the first mismatch, and the last
  // field is judged separately because it may be either of two names.
  for (std::size_t c = 0; matches && c < layout.columns.size(); ++c)
    matches = fields_[c] == layout.columns[c];
  values_are_dsf_ = fields_.back() == "dsf";
  if (!matches || (!values_are_dsf_ && fields_.back() != "bsdf")) {
    throw SourceError(name, {.line = 1},
                      fmt::format("{}, not '{}'", ExpectedHeader(layout), header));
  }
}

bool CsvTableReader::Next(std::span<double> row) {
  assert(row.size() == fields_.size());
  std::string_view line;
  for (;;) {
    if (!lines_.Next(line)) {
      // A file with a header alone is an error, while running out after at least one row is the
      // normal end.
      if (rows_ == 0) throw SourceError(name_, "no data lines after the header");
      return false;
    }
    const std::string_view content = TrimBlanks(line);
    if (!content.empty() && content.front() != '#') break;
  }
  const SourceLocation here{.line = lines_.Number()};
  std::size_t count = 0;
  if (!SplitFields(line, fields_, count)) {
    // One field short is reported as a missing value. With four layout columns, a line of 4 fields
    // gets this message, and one of 3 or 6 gets the general one below.
    if (count + 1 == fields_.size()) {
      throw SourceError(name_, here,
                        fmt::format("{} is missing ({} fields, expected {})", ValueName(), count,
                                    fields_.size()));
    }
    throw SourceError(name_, here,
                      fmt::format("{} fields, expected {} ({},{})", count, fields_.size(),
                                  fmt::join(layout_.columns, ","), ValueName()));
  }
  for (std::size_t c = 0; c < fields_.size(); ++c) {
    // Fields are parsed straight into the caller's row, so after a throw the row may be partly
    // overwritten.
    const NumberFault fault = ParseNumber(fields_[c], row[c]);
    if (fault == NumberFault::kNone) continue;
    const std::string_view column = c < layout_.columns.size() ? layout_.columns[c] : ValueName();
    throw SourceError(name_, here,
                      fault == NumberFault::kMissing
                          ? fmt::format("{} {}", column, NumberFaultText(fault))
                          : fmt::format("{} '{}' {}", column, fields_[c], NumberFaultText(fault)));
  }
  // Counted only once the whole row has parsed; the test for a file without data rests on this.
  ++rows_;
  return true;
}

ArrayTableRows::ArrayTableRows(std::span<const std::span<const double>> columns, bool dsf,
                               const std::string& name, const CsvTableLayout& layout)
    : columns_(columns.begin(), columns.end()), dsf_(dsf), name_(name), layout_(layout) {
  assert(columns_.size() == layout_.columns.size() + 1);
  const auto column_name = [&](std::size_t c) -> std::string_view {
    return c < layout_.columns.size() ? layout_.columns[c] : ValueName();
  };
  // Next indexes every column with one counter and tests it against the first column's length
  // alone, so unequal lengths must be refused here.
  for (std::size_t c = 1; c < columns_.size(); ++c) {
    if (columns_[c].size() == columns_[0].size()) continue;
    throw SourceError(
        name_, fmt::format("{} holds {} values and {} {}; the arrays must be of one "
                           "length, a point each",
                           column_name(0), columns_[0].size(), column_name(c), columns_[c].size()));
  }
  // Looking at the first column is enough now that all lengths are equal.
  if (columns_[0].empty()) throw SourceError(name_, "the arrays hold no point");
}

bool ArrayTableRows::Next(std::span<double> row) {
  assert(row.size() == columns_.size());
  if (next_ == columns_[0].size()) return false;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    row[c] = columns_[c][next_];
    // NaN and infinity are the only faults an array element can have here, as there is no text to
    // misread.
    if (std::isfinite(row[c])) continue;
    const std::string_view column = c < layout_.columns.size() ? layout_.columns[c] : ValueName();
    // next_ counts from 0 and messages from 1, so a fault at index 16 is reported as point 17.
    throw SourceError(
        name_, {.line = next_ + 1, .places = Places::kPoints},
        fmt::format("{} {} {}", column, row[c], NumberFaultText(NumberFault::kNotFinite)));
  }
  ++next_;
  return true;
}

}  // namespace tabscatter::authoring
