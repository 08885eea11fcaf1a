/*
 * Runs tables of short strings through the number and integer readers and compares the fault code,
 * and in two of the tables the accepted value, with what the row expects. The readers return the
 * fault and write the result through a reference argument, so a row can check both. The later
 * tests set two ways of cutting text side by side: splitting, where every separator ends a field,
 * and token reading, where a run of separators counts as one.
 */
#include "authoring/sources/text_fields.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tabscatter::authoring {
namespace {

// The number parser takes whole fields only, finite numbers by default.
TEST(TextFields, ParsesWholeFieldsAsFiniteNumbers) {
  struct Case {
    const char* field;
    NumberFault fault;
    double value;
  };
  // Trailing text outranks overflow: "1e999" is out of range, but "1e999x" is not a number at all.
  // White space is dropped at the ends only, so "2.5\r" passes and "1 5" does not.
  const Case cases[] = {
      {"1.5", NumberFault::kNone, 1.5},        {" +2e-3\t", NumberFault::kNone, 2e-3},
      {"-0", NumberFault::kNone, 0.0},         {"", NumberFault::kMissing, 0},
      {"  ", NumberFault::kMissing, 0},        {"1,5", NumberFault::kNotANumber, 0},
      {"1 5", NumberFault::kNotANumber, 0},    {"+-1", NumberFault::kNotANumber, 0},
      {"0x10", NumberFault::kNotANumber, 0},   {"NaN", NumberFault::kNotFinite, 0},
      {"-inf", NumberFault::kNotFinite, 0},    {"1e999", NumberFault::kOutOfRange, 0},
      {"1e999x", NumberFault::kNotANumber, 0}, {"2.5\r", NumberFault::kNone, 2.5}};
  for (const Case& c : cases) {
    // No row expects -1, so a parser that wrote 0 or a partial result before refusing would show
    // up below.
    double value = -1.0;
    EXPECT_EQ(ParseNumber(c.field, value), c.fault) << "'" << c.field << "'";
    if (c.fault == NumberFault::kNone) {
      // -0.0 == 0.0, so the "-0" row does not pin the sign of the zero.
      EXPECT_EQ(value, c.value) << c.field;
    } else {
      EXPECT_EQ(value, -1.0) << "a refused field leaves the value alone: '" << c.field << "'";
    }
  }
}

// Each reader says what it refuses beyond "no number": the density grid takes nan and inf (the
// builder reports them with their node), a Klems matrix refuses negative values, a .npy shape any
// sign. The same field is taken at one call site and refused at another.
TEST(TextFields, RefusesByTheCallSitesRules) {
  const NumberRules finite{};
  const NumberRules any{.finite = false};
  const NumberRules non_negative{.non_negative = true};
  const NumberRules any_non_negative{.finite = false, .non_negative = true};
  const NumberRules no_sign{.unsigned_only = true};
  struct Case {
    const char* field;
    NumberRules rules;
    NumberFault fault;
  };
  // Where two rules could apply, the rows fix which fault is reported: "inf" fails on finiteness,
  // while "-inf" with infinities allowed fails on its sign. "-0" passes non_negative, which goes
  // by value, but not unsigned_only, which goes by the written sign. Lifting the finite rule
  // admits a written infinity, not an overflow such as "1e999".
  const Case cases[] = {
      {"nan", finite, NumberFault::kNotFinite},
      {"nan", any, NumberFault::kNone},
      {"-Infinity", any, NumberFault::kNone},
      {"inf", non_negative, NumberFault::kNotFinite},
      {"-inf", any_non_negative, NumberFault::kNegative},
      {"-1e-300", non_negative, NumberFault::kNegative},
      {"-0", non_negative, NumberFault::kNone},
      {"-1", finite, NumberFault::kNone},
      {"+1", no_sign, NumberFault::kSigned},
      {"-0", no_sign, NumberFault::kSigned},
      {" 7 ", no_sign, NumberFault::kNone},
      {"", no_sign, NumberFault::kMissing},
      {"1e999", any, NumberFault::kOutOfRange},
      {"nanx", any, NumberFault::kNotANumber},
  };
  for (const Case& c : cases) {
    double value = 0.0;
    EXPECT_EQ(ParseNumber(c.field, value, c.rules), c.fault)
        << "'" << c.field << "' finite " << c.rules.finite << " non_negative "
        << c.rules.non_negative << " unsigned_only " << c.rules.unsigned_only;
  }
  double value = 0.0;
  // The table above compares faults only, so this checks that an accepted infinity arrives with
  // its sign.
  ASSERT_EQ(ParseNumber("-inf", value, any), NumberFault::kNone);
  EXPECT_TRUE(std::isinf(value) && value < 0.0);
}

TEST(TextFields, ParsesWholeIntegers) {
  struct Case {
    const char* field;
    NumberRules rules;
    NumberFault fault;
    long long value;
  };
  // Twenty nines exceed a 64-bit long long, whose largest value has 19 digits. The 0 in refused
  // rows is filler and is not compared.
  const Case cases[] = {
      {"128", {}, NumberFault::kNone, 128},
      {" +35\t", {}, NumberFault::kNone, 35},
      {"-3", {}, NumberFault::kNone, -3},
      {"-3", {.non_negative = true}, NumberFault::kNegative, 0},
      {"+35", {.unsigned_only = true}, NumberFault::kSigned, 0},
      {"1.0", {}, NumberFault::kNotANumber, 0},
      {"1 5", {}, NumberFault::kNotANumber, 0},
      {"", {}, NumberFault::kMissing, 0},
      {"99999999999999999999", {}, NumberFault::kOutOfRange, 0},
      {"99999999999999999999x", {}, NumberFault::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    long long value = 0;
    EXPECT_EQ(ParseInteger(c.field, value, c.rules), c.fault) << "'" << c.field << "'";
    if (c.fault == NumberFault::kNone) {
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

TEST(TextFields, SplitsLinesIntoTrimmedFields) {
  // The empty field between two commas is kept, so later fields hold their positions, and an empty
  // line is one empty field, not none.
  EXPECT_EQ(SplitFields(" a , b,,c \r"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitFields(""), (std::vector<std::string_view>{""}));
  EXPECT_EQ(SplitFields("1;2", ';'), (std::vector<std::string_view>{"1", "2"}));

  // The fixed-count form says how many fields there were, whether or not that is the number
  // wanted, and keeps the first ones.
  struct Case {
    const char* line;
    bool exact;
    std::size_t count;
  };
  // n separators make n + 1 fields, so ",," is an exact match for three although all are empty.
  const Case cases[] = {{"1,2,3", true, 3},
                        {"1,2", false, 2},
                        {"1,2,3,4", false, 4},
                        {"", false, 1},
                        {",,", true, 3}};
  for (const Case& c : cases) {
    std::array<std::string_view, 3> fields;
    std::size_t count = 0;
    EXPECT_EQ(SplitFields(c.line, fields, count), c.exact) << c.line;
    EXPECT_EQ(count, c.count) << c.line;
  }
  std::array<std::string_view, 3> fields;
  std::size_t count = 0;
  EXPECT_FALSE(SplitFields(" x ,y,z,w", fields, count));
  EXPECT_EQ(fields, (std::array<std::string_view, 3>{"x", "y", "z"}));
}

// Lists of numbers separated by any run of white space and commas, as a Klems matrix holds them.
TEST(TextFields, TakesTokensBetweenRunsOfSeparators) {
  std::string_view text = "\n  1.5, 2\t,,3\r\n4 ,\n";
  std::vector<std::string_view> tokens;
  // NextToken takes each token off the front of text, and an empty token means the end. That is
  // unambiguous because ",," yields no empty token here.
  for (std::string_view token; !(token = NextToken(text, ", \t\r\n")).empty();)
    tokens.push_back(token);
  EXPECT_EQ(tokens, (std::vector<std::string_view>{"1.5", "2", "3", "4"}));
  // The separators after the last token, " ,\n", must be used up too.
  EXPECT_TRUE(text.empty());
  std::string_view blank = " , ";
  EXPECT_TRUE(NextToken(blank, ", ").empty());
}

}  // namespace
}  // namespace tabscatter::authoring
