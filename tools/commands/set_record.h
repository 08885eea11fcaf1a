// The record a built set carries beside its tables, QLM/tabscatter-set.json: what the set was made
// from and how it is meant (transmission or reflection), and the Transmission to give the host.
//
// A set is 35 table files that say nothing of their origin, and a set of reflection tables looks
// like any other. The record travels with the tables: it is written into the staging QLM with
// them and put in place by the same rename (set_output.h), so a copy of the QLM folder keeps it.
// The host opens the table files by name and never reads it; `check` shows it. A set without one
// (made by hand, or by an older tool) is still a set.
#pragma once

#include <optional>
#include <string>

namespace tabscatter::tool {

inline constexpr const char* kSetRecordName = "tabscatter-set.json";

struct SetRecord {
  std::string made_by;  // "tabscatter 0.2.0"
  std::string source;   // the file or model the set was made from
  std::string read_as;  // how it was read ("BSDF XML data (Klems matrix, Reflection Front, ...)")
  bool reflection = false;
  std::optional<double> transmission;  // the Transmission to give the host, where reported
};

// The record as the file holds it (JSON, one object).
std::string SetRecordJson(const SetRecord& record);

// The record of the set under `directory` (DIR/QLM/tabscatter-set.json): none when there is no
// such file; when it cannot be read or is not a record, none and `problem` says why.
std::optional<SetRecord> ReadSetRecord(const std::string& directory, std::string& problem);

// One line for `check`: "made from FILE (read as ...) by tabscatter 0.2.0: reflection, ...".
std::string SetRecordLine(const SetRecord& record);

}  // namespace tabscatter::tool
