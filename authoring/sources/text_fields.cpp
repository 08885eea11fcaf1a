/*
 * Cuts lines into trimmed views and converts single fields to numbers, reporting a bad field
 * through the returned fault. The splitters and the number parser share one trimming step, so both
 * ignore the same blanks. Both public number functions forward to one template, which keeps their
 * rules alike. Every returned view points into the caller's text, which must outlive it.
 */
#include "authoring/sources/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>

namespace tabscatter::authoring {

namespace {

constexpr std::string_view kBlanks = " \t\r";

// The checks run from text to value, so the first that fails names the fault: "-5" under both sign
// rules is kSigned, not kNegative.
template <typename T>
NumberFault Parse(std::string_view field, T& value, NumberRules rules) {
  field = TrimBlanks(field);
  if (field.empty()) return NumberFault::kMissing;
  // Must come before the '+' is dropped below, or "+1" would pass as unsigned.
  if (rules.unsigned_only && (field.front() == '+' || field.front() == '-'))
    return NumberFault::kSigned;
  // std::from_chars takes a '-' but not a '+'; a sign after the '+' ("+-1") stays junk.
  if (field.size() > 1 && field[0] == '+' && field[1] != '-' && field[1] != '+')
    field.remove_prefix(1);
  T parsed{};
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, parsed);
  // Junk after a number makes the field no number, however large the number before it.
  if (stop != end) return NumberFault::kNotANumber;
  if (error == std::errc::result_out_of_range) return NumberFault::kOutOfRange;
  if (error != std::errc()) return NumberFault::kNotANumber;
  if constexpr (std::is_floating_point_v<T>) {
    if (rules.finite && !std::isfinite(parsed)) return NumberFault::kNotFinite;
  }
  // False for nan, so with finite off a nan passes even where negatives are refused.
  if (rules.non_negative && parsed < 0) return NumberFault::kNegative;
  value = parsed;
  return NumberFault::kNone;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // Cannot be npos, since a non-blank was found above.
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t at = line.find(separator);
    fields.push_back(TrimBlanks(line.substr(0, at)));
    if (at == std::string_view::npos) return fields;
    // A separator at the very end leaves an empty line for one more round, so "a,b," gives three
    // fields, the last empty.
    line.remove_prefix(at + 1);
  }
}

bool SplitFields(std::string_view line, std::span<std::string_view> fields, std::size_t& count,
                 char separator) {
  count = 0;
  for (;;) {
    const std::size_t at = line.find(separator);
    // Surplus fields are counted but not stored; with too few, the remaining slots keep their old
    // contents.
    if (count < fields.size()) fields[count] = TrimBlanks(line.substr(0, at));
    ++count;
    if (at == std::string_view::npos) return count == fields.size();
    line.remove_prefix(at + 1);
  }
}

std::string_view NextToken(std::string_view& text, std::string_view separators) {
  const std::size_t first = text.find_first_not_of(separators);
  if (first == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(first);
  // The min turns npos into the text's length when the last token runs to the end.
  const std::size_t end = std::min(text.find_first_of(separators), text.size());
  const std::string_view token = text.substr(0, end);
  text.remove_prefix(end);
  return token;
}

NumberFault ParseNumber(std::string_view field, double& value, NumberRules rules) {
  return Parse(field, value, rules);
}

NumberFault ParseInteger(std::string_view field, long long& value, NumberRules rules) {
  return Parse(field, value, rules);
}

const char* NumberFaultText(NumberFault fault) {
  switch (fault) {
    case NumberFault::kNone:
      return "is a number";
    case NumberFault::kMissing:
      return "is missing";
    case NumberFault::kNotANumber:
      return "is not a number";
    case NumberFault::kNotFinite:
      return "is not a finite number";
    case NumberFault::kNegative:
      return "is negative";
    case NumberFault::kSigned:
      return "has a sign";
    case NumberFault::kOutOfRange:
      return "is out of range";
  }
  return "is not a number";
}

}  // namespace tabscatter::authoring
