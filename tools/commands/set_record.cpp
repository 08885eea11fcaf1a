/*
 * Turns a table set's record into JSON text, reads it back from the QLM directory, and words it as
 * one line for people. Writer and reader share their key names, so a key renamed in one must be
 * renamed in the other. Optional entries are left out when unset, and the reader takes their
 * absence as unset.
 */
#include "tools/commands/set_record.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "authoring/reports/json_output.h"
#include "authoring/sources/scatter_source.h"
#include "tools/support/platform.h"

namespace tabscatter::tool {

std::string SetRecordJson(const SetRecord& record) {
  authoring::OrderedJson document;
  document["made_by"] = record.made_by;
  document["source"] = record.source;
  if (!record.read_as.empty()) document["read_as"] = record.read_as;
  document["scatter"] = authoring::ScatterWordsFor(record.reflection).kind;
  if (record.transmission) document["transmission"] = authoring::JsonNumber(*record.transmission);
  return authoring::JsonText(document);
}

// An empty result has two meanings, told apart by `problem`: it stays empty when the file cannot
// be opened and is filled when the content is no record.
std::optional<SetRecord> ReadSetRecord(const std::string& directory, std::string& problem) {
  problem.clear();
  const auto path = PathFromUtf8(directory) / "QLM" / kSetRecordName;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which is not an object and so
  // fails the check below.
  const authoring::OrderedJson document =
      authoring::OrderedJson::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  const auto text_of = [&](const char* key) {
    const auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!document.is_object() || text_of("made_by").empty()) {
    problem =
        fmt::format("{}: not a set record; the tables do not depend on it", Utf8FromPath(path));
    return std::nullopt;
  }
  SetRecord record;
  record.made_by = text_of("made_by");
  record.source = text_of("source");
  record.read_as = text_of("read_as");
  // Any other word, or none, reads as transmission, so the word SetRecordJson writes for
  // reflection must stay exactly this one.
  record.reflection = text_of("scatter") == "reflection";
  const auto transmission = document.find("transmission");
  if (transmission != document.end() && transmission->is_number())
    record.transmission = transmission->get<double>();
  return record;
}

std::string SetRecordLine(const SetRecord& record) {
  std::string line = fmt::format("made from {}", record.source);
  if (!record.read_as.empty()) line += fmt::format(", read as {},", record.read_as);
  line += fmt::format(" by {}: {}", record.made_by,
                      record.reflection ? "reflection, the tables scatter about the specular "
                                          "ray the host passes (mirror-reflected)"
                                        : "transmission, the tables scatter about the "
                                          "straight-through ray the host passes (refracted)");
  // Tests presence, not value: a transmission of 0 still prints, as 0.0000.
  if (record.transmission)
    line += fmt::format("; Transmission to give the host {:.4f}", *record.transmission);
  return line;
}

}  // namespace tabscatter::tool
