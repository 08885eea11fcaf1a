// Fields of text data, read strictly: a line split on a separator, and numbers that must fill
// their field. A field is taken whole or refused: "1 5" is not 15, "4294967301" is not 5, "0x10"
// is not 16. Blanks (spaces, tabs, carriage returns) around a field are allowed.
//
// Every reader of text data (the CSV tables of angle tables and in-plane scans, csv_table.h; the
// Klems matrices; the density grids, density_grid.h) takes its numbers from ParseNumber and
// ParseInteger here; what a reader refuses beyond "not a number" (nan and inf, negative values, a
// sign) it says with NumberRules at the call.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace tabscatter::authoring {

// `text` without blanks (spaces, tabs, CR) at either end.
std::string_view TrimBlanks(std::string_view text);

// The fields of `line` between separators, each trimmed of blanks. An empty line is one empty
// field.
std::vector<std::string_view> SplitFields(std::string_view line, char separator = ',');

// Splits `line` into exactly fields.size() trimmed fields. Returns false when the count differs;
// `count` holds how many fields the line has either way, and the first fields.size() of them are
// stored.
[[nodiscard]] bool SplitFields(std::string_view line, std::span<std::string_view> fields,
                               std::size_t& count, char separator = ',');

// The next run of characters that are none of `separators` in `text`, which is advanced past it;
// empty when only separators are left. Runs of separators count as one, unlike SplitFields: for
// lists of numbers separated by white space and/or commas.
std::string_view NextToken(std::string_view& text, std::string_view separators);

// The lines of a text one by one, each without its end (LF or CRLF), and the number of the line
// last given (from 1), for a reader's messages.
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  // The next line; false at the end of the text.
  [[nodiscard]] bool Next(std::string_view& line) {
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(position_, end - position_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    position_ = end + 1;
    ++number_;
    return true;
  }
  std::size_t Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t number_ = 0;
};

// Why a field is not a number its reader takes.
enum class NumberFault {
  kNone,
  kMissing,     // empty or blank
  kNotANumber,  // anything besides one number: junk, inner blanks, a second number
  kNotFinite,   // nan or inf where NumberRules::finite
  kNegative,    // below 0 where NumberRules::non_negative (-0 is not below 0)
  kSigned,      // a leading '+' or '-' where NumberRules::unsigned_only
  kOutOfRange,  // beyond what the type holds (a double overflows; an integer exceeds long long)
};

// What a call site refuses besides fields that hold no number.
struct NumberRules {
  bool finite = true;          // refuse nan, inf, infinity (any case, any sign): kNotFinite
  bool non_negative = false;   // refuse values below 0: kNegative
  bool unsigned_only = false;  // refuse a leading sign, even "+1" or "-0": kSigned
};

// The whole of `field` (blanks around it allowed) as a double, decimal or scientific, an optional
// leading '+' allowed (a sign after it, "+-1", is junk). With finite off, nan, inf and infinity
// are numbers too. `value` is set only when the result is kNone.
[[nodiscard]] NumberFault ParseNumber(std::string_view field, double& value,
                                      NumberRules rules = {});

// The whole of `field` as a decimal integer (an optional sign, then digits), by the same rules.
[[nodiscard]] NumberFault ParseInteger(std::string_view field, long long& value,
                                       NumberRules rules = {});

// "is missing", "is not a number", "is negative", ... for a fault other than kNone.
const char* NumberFaultText(NumberFault fault);

}  // namespace tabscatter::authoring
