// Checking a table set the way the library loads it, but listing every problem instead of
// stopping at the first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scatter_model/scatter_model.h"
#include "tools/commands/command.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

struct TableProblem {
  // kCodePage (Windows only, a warning): the directory name cannot be written in the system's ANSI
  // code page, the text a host hands the library.
  enum class Kind {
    kDirectory,
    kMissing,
    kUnreadable,
    kNotRegularFile,
    kShort,
    kBadEntry,
    kDecreasing,
    kCodePage
  };
  Kind kind = Kind::kMissing;
  bool error = true;  // false for a warning: the library still loads the set
  std::string file;   // the path as the library builds it
  int grid_index = 0;
  long long size = -1;  // kShort: the file's size in bytes
  std::string field;    // "RowQuantiles" or "ColumnQuantiles"
  int row = -1;         // ColumnQuantiles only
  int percentile = -1;
  double value = 0.0;
  double previous = 0.0;  // kDecreasing: the value at the percentile before
  std::string Message() const;
  const char* KindName() const;
};

// Every problem of the set under `directory`, files in increasing grid index.
std::vector<TableProblem> CheckTableSet(const std::string& directory);

// Whether the library loads a set with these problems (no errors, warnings allowed).
bool LibraryWillLoad(const std::vector<TableProblem>& problems);

// The error of a set the library would not load: the first fault, as the library's reader met it.
class TableSetError : public ToolError {
 public:
  TableSetError(const std::string& message, TableFault fault) : ToolError(message), fault_(fault) {}
  TableFault Fault() const { return fault_; }

 private:
  TableFault fault_;
};

// The set under `directory` read as the library reads it; throws TableSetError naming the first
// fault when the library would not load it.
std::unique_ptr<ScatterTableSet> ReadTableSetOrThrow(const std::string& directory);

// The subcommand: every problem of the set, as text or JSON; exit 0 only if the library will load it.
struct CheckOptions {
  std::string directory;
  bool json = false;
};
int RunCheck(const CheckOptions& options);

// `check` on the tool's command line.
Command AddCheckCommand(CLI::App& tool);

}  // namespace tabscatter::tool
