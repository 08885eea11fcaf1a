// tabscatter check: every problem of a table set, and whether the library will load it.
#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "authoring/reports/json_output.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/check_command.h"
#include "tools/commands/set_record.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace fs = std::filesystem;

namespace {

// At most this many entry problems of one file are printed; the count covers the rest.
constexpr int kEntriesShownPerFile = 10;

// Fills only the fields every kind shares; row, percentile and size keep their default of -1 until
// the caller sets them. A grid_index of 0 marks a problem of the directory itself.
TableProblem Problem(TableProblem::Kind kind, bool error, const std::string& file, int grid_index) {
  TableProblem p;
  p.kind = kind;
  p.error = error;
  p.file = file;
  p.grid_index = grid_index;
  return p;
}

// A row of -1 is how ScanField's caller marks RowQuantiles, which has a single list of percentiles
// per table, so no row is printed for it.
std::string Location(const TableProblem& p) {
  return p.row >= 0 ? fmt::format("{} row {} percentile {}", p.field, p.row, p.percentile)
                    : fmt::format("{} percentile {}", p.field, p.percentile);
}

void ScanField(const std::string& file, int g, const char* field, int row, const double* q,
               std::vector<TableProblem>& problems) {
  for (int k = 0; k < kQuantileCount; ++k) {
    // The validity test comes first, so an invalid entry is reported once, as an error, and not
    // also as a decrease.
    if (!IsValidCoordinate(q[k])) {
      TableProblem p = Problem(TableProblem::Kind::kBadEntry, true, file, g);
      p.field = field;
      p.row = row;
      p.percentile = k;
      p.value = q[k];
      problems.push_back(p);
    } else if (k > 0 && IsValidCoordinate(q[k - 1]) && q[k] < q[k - 1]) {
      // A decrease is only a warning and needs a strict drop between two valid neighbours. Equal
      // values pass, and in 5, 200, 3 only the 200 is reported: 3 is compared with its direct
      // predecessor alone, and that one is invalid.
      TableProblem p = Problem(TableProblem::Kind::kDecreasing, false, file, g);
      p.field = field;
      p.row = row;
      p.percentile = k;
      p.value = q[k];
      p.previous = q[k - 1];
      problems.push_back(p);
    }
  }
}

}  // namespace

// These strings are the "kind" values of the JSON report, so renaming one changes that output. The
// switch has no default, which lets a compiler warn when a new Kind is left out; the return after
// it serves only values outside the enumeration.
const char* TableProblem::KindName() const {
  switch (kind) {
    case Kind::kDirectory:
      return "directory";
    case Kind::kMissing:
      return "missing";
    case Kind::kUnreadable:
      return "unreadable";
    case Kind::kNotRegularFile:
      return "not_regular_file";
    case Kind::kShort:
      return "short";
    case Kind::kBadEntry:
      return "bad_entry";
    case Kind::kDecreasing:
      return "decreasing";
    case Kind::kCodePage:
      return "code_page";
  }
  return "unknown";
}

// Draws on whichever fields the kind uses: size for kShort, the location and value for entry
// problems, previous for kDecreasing. Only the texts of the two warning kinds contain "warning:",
// which is how plain output tells them from errors.
std::string TableProblem::Message() const {
  switch (kind) {
    case Kind::kDirectory:
      return fmt::format(
          "{}: the directory text is longer than the {} characters the library takes", file,
          kMaxDirectoryLength);
    case Kind::kMissing:
      return fmt::format("{}: missing", file);
    case Kind::kUnreadable:
      return fmt::format("{}: cannot be opened for reading", file);
    case Kind::kNotRegularFile:
      return fmt::format(
          "{}: not a regular file (a directory, FIFO or device); the library does not read it",
          file);
    case Kind::kShort:
      return fmt::format("{}: short: {} bytes, {} needed", file, size, kTableFileBytes);
    case Kind::kBadEntry:
      return fmt::format("{}: {}: {} is {}", file, Location(*this), value,
                         std::isfinite(value) ? "outside 0..127" : "not finite");
    case Kind::kDecreasing:
      return fmt::format("{}: warning: {}: quantiles decrease ({} after {})", file, Location(*this),
                         value, previous);
    // For this kind file holds the directory, and the explanation is worked out again from it
    // because the problem stores no text of its own.
    case Kind::kCodePage:
      return fmt::format("{}: warning: {}", file, AnsiCodePageProblem(file));
  }
  return file;
}

// Reads each table into its own slot of one ScatterTableSet. A file that cannot be opened or is
// too short gives one problem and is skipped; any other file is scanned entry by entry.
std::vector<TableProblem> CheckTableSet(const std::string& directory) {
  std::vector<TableProblem> problems;
  if (!AnsiCodePageProblem(directory).empty()) {
    problems.push_back(Problem(TableProblem::Kind::kCodePage, false, directory, 0));
  }
  auto set = std::make_unique<ScatterTableSet>();
  for (int slot = 0; slot < kTableCount; ++slot) {
    const int g = GridIndexOfSlot(slot);
    char path[kPathBufferBytes];
    if (!TableFilePath(path, directory.c_str(), g)) {
      // A directory that does not fit ends the check with this one problem instead of repeating it
      // for each table. A code page warning added before the loop stays in the list.
      problems.push_back(Problem(TableProblem::Kind::kDirectory, true, directory, 0));
      return problems;
    }
    const std::string file = path;
    const TableFileReport report = ReadTableFile(path, *set, slot);
    if (report.fault == TableFault::kCannotOpen) {
      // The reader says only that the open failed, so the file system is asked for the reason.
      // Existence is tested first because a missing path is not a regular file either and would
      // otherwise be reported as kNotRegularFile. The error_code overload keeps a failing status
      // call from throwing.
      std::error_code ec;
      const fs::file_status status = fs::status(PathFromUtf8(file), ec);
      const TableProblem::Kind kind = !fs::exists(status) ? TableProblem::Kind::kMissing
                                      : !fs::is_regular_file(status)
                                          ? TableProblem::Kind::kNotRegularFile
                                          : TableProblem::Kind::kUnreadable;
      problems.push_back(Problem(kind, true, file, g));
      continue;
    }
    // A short file has not supplied all the values of its slot, so scanning the slot could report
    // entries the file does not hold.
    if (report.fault == TableFault::kTooShort) {
      TableProblem p = Problem(TableProblem::Kind::kShort, true, file, g);
      p.size = static_cast<long long>(report.bytes_read);
      problems.push_back(p);
      continue;
    }
    // The library stops at the first bad entry (FindQuantileFault); a user fixing the file wants
    // them all.
    ScanField(file, g, "RowQuantiles", -1, set->row_quantiles[slot], problems);
    // Row r starts r * kQuantileCount entries into the slot's array. Scanning row by row keeps the
    // first entry of a row from being compared with the last entry of the row before.
    for (int r = 0; r < GridSize; ++r) {
      ScanField(file, g, "ColumnQuantiles", r, set->column_quantiles[slot] + r * kQuantileCount,
                problems);
    }
  }
  return problems;
}

std::unique_ptr<ScatterTableSet> ReadTableSetOrThrow(const std::string& directory) {
  auto set = std::make_unique<ScatterTableSet>();
  const TableFileReport report = ReadTableSet(directory.c_str(), *set);
  if (report.fault == TableFault::kNone) return set;
  char path[kPathBufferBytes] = {};
  // A grid_index of 0 means the fault is tied to no single table, and the message then names the
  // directory instead of a file.
  if (report.grid_index != 0) TableFilePath(path, directory.c_str(), report.grid_index);
  throw TableSetError(
      fmt::format(
          "{}: {}; the library will not load this set (tabscatter check lists every problem)",
          report.grid_index != 0 ? path : directory.c_str(), TableFaultText(report.fault)),
      report.fault);
}

bool LibraryWillLoad(const std::vector<TableProblem>& problems) {
  return std::none_of(problems.begin(), problems.end(),
                      [](const TableProblem& p) { return p.error; });
}

int RunCheck(const CheckOptions& options) {
  const auto problems = CheckTableSet(options.directory);
  const bool loads = LibraryWillLoad(problems);
  const auto errors =
      std::count_if(problems.begin(), problems.end(), [](const auto& p) { return p.error; });
  const auto warnings = static_cast<long>(problems.size()) - errors;
  // What the set was made from, where it says (set_record.h): nothing the library reads.
  std::string record_problem;
  // A problem with the record is reported but counted neither as an error nor as a warning, so it
  // does not affect the exit status.
  const std::optional<SetRecord> record = ReadSetRecord(options.directory, record_problem);

  if (options.json) {
    authoring::OrderedJson document;
    document["directory"] = options.directory;
    document["loads"] = loads;
    document["errors"] = errors;
    document["warnings"] = warnings;
    if (record) {
      document["set"] = authoring::OrderedJson::parse(SetRecordJson(*record));
    } else if (!record_problem.empty()) {
      document["set_record_problem"] = record_problem;
    }
    // listed refers to an element inside document, so document gets no further keys while the loop
    // fills the array.
    authoring::OrderedJson& listed = document["problems"] = authoring::OrderedJson::array();
    for (const auto& p : problems) {
      authoring::OrderedJson problem;
      problem["file"] = p.file;
      problem["grid_index"] = p.grid_index;
      problem["severity"] = p.error ? "error" : "warning";
      problem["kind"] = p.KindName();
      if (p.kind == TableProblem::Kind::kShort) problem["size"] = p.size;
      // Only entry problems set field, so the others omit these keys instead of showing defaults.
      // RowQuantiles entries have row -1. A bad value may be nan or infinite, which JSON cannot
      // write as a number, hence JsonNumber.
      if (!p.field.empty()) {
        problem["field"] = p.field;
        problem["row"] = p.row;
        problem["percentile"] = p.percentile;
        problem["value"] = authoring::JsonNumber(p.value);
      }
      problem["message"] = p.Message();
      listed.push_back(std::move(problem));
    }
    fmt::print("{}", authoring::JsonText(document, authoring::JsonLayout::kOneLine));
    return loads ? 0 : 1;
  }

  std::map<int, int> shown;  // grid index -> entry problems printed
  std::map<int, int> hidden;
  for (const auto& p : problems) {
    const bool entry =
        p.kind == TableProblem::Kind::kBadEntry || p.kind == TableProblem::Kind::kDecreasing;
    // Bad and decreasing entries of a file share one limit: with 25 of them, 10 are printed and 15
    // are counted in hidden. Problems of other kinds are always printed.
    if (entry && shown[p.grid_index] >= kEntriesShownPerFile) {
      ++hidden[p.grid_index];
      continue;
    }
    if (entry) ++shown[p.grid_index];
    fmt::print("{}\n", p.Message());
  }
  for (const auto& [g, count] : hidden) {
    char path[kPathBufferBytes];
    // A hidden count exists only for a table whose path CheckTableSet already built from this
    // directory, so the result is not tested again.
    TableFilePath(path, options.directory.c_str(), g);
    fmt::print("{}: and {} more entry problems (--json lists them all)\n", path, count);
  }
  if (record) fmt::print("{}\n", SetRecordLine(*record));
  if (!record_problem.empty()) fmt::print("{}\n", record_problem);
  if (loads) {
    fmt::print("ok: the library will load this set ({} files, {} warnings)\n", kTableCount,
               warnings);
  } else {
    fmt::print("FAILED: the library will not load this set ({} errors, {} warnings)\n", errors,
               warnings);
  }
  return loads ? 0 : 1;
}

Command AddCheckCommand(CLI::App& tool) {
  // CLI11 writes the parsed values into *options after this function has returned. The lambda's
  // copy of the shared_ptr keeps them alive, so the returned Command has to be kept until parsing
  // and the run are over.
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = tool.add_subcommand(
      "check", "Report every problem of a table set and whether the library will load it");
  check->add_option("DIR", options->directory, "Table directory")->required();
  check->add_flag("--json", options->json, "Print the report as JSON");
  return {check, [options] { return RunCheck(*options); }};
}

}  // namespace tabscatter::tool
