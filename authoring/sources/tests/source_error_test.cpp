/*
 * Checks how SourceError joins a source name, a SourceLocation and a message into one line of
 * text, and that the parts can still be read back apart afterwards. A table of locations drives
 * one loop, and two closing checks build errors without a location and with one written in braces.
 */
#include "authoring/sources/source_error.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace tabscatter::authoring {
namespace {

// Each shape of location reads as the readers' messages do, and the parts stay apart.
TEST(SourceError, SaysTheFileTheLocationAndTheMessageInOneLine) {
  struct Case {
    const char* source;
    std::size_t line, last_line;
    const char* element;
    // Chooses how the element joins the message: true puts a colon after the tag, false lets the
    // message run on as a sentence about it ("<Layer> has no ...").
    bool inside;
    const char* message;
    const char* what;
  };
  const Case cases[] = {
      {"a.csv", 0, 0, "", false, "the file is empty", "a.csv: the file is empty"},
      {"a.csv", 12, 0, "", false, "theta_s '1 5' is not a number",
       "a.csv: line 12: theta_s '1 5' is not a number"},
      {"a.csv", 4, 9, "", false, "the scan of theta_i=10 runs over theta_s 15..40",
       "a.csv: lines 4..9: the scan of theta_i=10 runs over theta_s 15..40"},
      // A block of one line is still a block (a scan of one point).
      {"a.csv", 4, 4, "", false, "the scan of theta_i=10 runs over theta_s 5..5",
       "a.csv: lines 4..4: the scan of theta_i=10 runs over theta_s 5..5"},
      {"b.xml", 7, 0, "Layer", false, "has no <DataDefinition>",
       "b.xml: line 7: <Layer> has no <DataDefinition>"},
      {"b.xml", 40, 0, "ScatteringData", true, "number 3 (row 1, column 3) '-1' is negative",
       "b.xml: line 40: <ScatteringData>: number 3 (row 1, column 3) '-1' is negative"},
      // No file to name.
      {"", 0, 0, "", false, "unknown source format 'npy'", "unknown source format 'npy'"},
  };
  for (const Case& c : cases) {
    SourceLocation where;
    where.line = c.line;
    where.last_line = c.last_line;
    where.element = c.element;
    where.inside = c.inside;
    const SourceError error(c.source, where, c.message);
    EXPECT_EQ(std::string(error.what()), c.what);
    EXPECT_EQ(error.Source(), c.source);
    EXPECT_EQ(error.Message(), c.message);
    EXPECT_EQ(error.Where().line, c.line);
    EXPECT_EQ(error.Where().element, c.element);
  }
  EXPECT_EQ(std::string(SourceError("a.csv", "no data lines after the header").what()),
            "a.csv: no data lines after the header");
  EXPECT_EQ(std::string(SourceError("a.csv", {.line = 3}, "bsdf is missing").what()),
            "a.csv: line 3: bsdf is missing");
}

}  // namespace
}  // namespace tabscatter::authoring
