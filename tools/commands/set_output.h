// Putting a newly built table set in place without ever losing anything else.
//
// A build may replace a table set and nothing else. The output directory DIR is taken when it does
// not exist yet, when it is empty, or when all it holds is a table set: a QLM directory whose
// entries are all regular files named HOV4417WT*.bin and the set's record (set_record.h), or an
// empty QLM. Anything else there (a
// source file, notes, a .git, a stray folder) makes the build refuse, naming what it found; with
// --force or without. DIR itself is never removed or renamed, so DIR may be the current directory.
//
// The new set is written into a staging directory, read back with the library's own reader and
// load check (ReadTableFile, FindQuantileFault), and only then put in place by one rename: a new
// DIR is renamed into being; an existing DIR gets its QLM swapped for the new one (on Linux by an
// atomic exchange, elsewhere by moving the old QLM aside first and back on failure). A reader of
// DIR sees the old set or the new one whole; a failed build leaves DIR as it was and no staging
// directory behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scatter_model/scatter_model.h"

namespace tabscatter::tool {

struct SetTarget {
  std::filesystem::path directory;  // DIR as the user named it, normalised
  bool exists = false;              // DIR exists (empty, or holding a table set)
  bool has_qlm = false;             // DIR/QLM exists and will be replaced
};

// Checks `out` before any work is done. Throws ToolError when DIR is not a directory, holds
// anything but a table set, holds a set and `force` is false, or when replacing its QLM would
// remove the current directory or one of `inputs` (the files the build reads).
SetTarget PrepareSetTarget(const std::string& out, bool force,
                           const std::vector<std::string>& inputs);

// Writes `set` with its record (SetRecordJson; none when empty), checks the tables as the library
// loads them, and puts both in place (see above). Throws ToolError naming the path and the
// system's own reason on any failure, leaving DIR as it was and no directory made on the way to
// it. Call it within an InterruptsHeldOff section (platform.h), which the caller may stretch over
// whatever else it writes with the set.
void PublishTableSet(const SetTarget& target, const ScatterTableSet& set,
                     const std::string& record = {});

// The directories missing on the way to `directory` (it included), made when the object is made.
// Unless Keep() is called, they are removed again when it goes, deepest first and each only while
// empty: a build that fails after making them leaves no directory of its own behind.
class NewDirectories {
 public:
  // Throws ToolError naming the directory that cannot be made, after removing those it made.
  explicit NewDirectories(const std::filesystem::path& directory);
  ~NewDirectories();
  NewDirectories(const NewDirectories&) = delete;
  NewDirectories& operator=(const NewDirectories&) = delete;
  void Keep() { made_.clear(); }

 private:
  void RemoveMade() noexcept;
  std::vector<std::filesystem::path> made_;  // outermost first
};

// Whether `inner` is `outer` or lies below it, both taken as absolute paths with links resolved as
// far as they exist.
bool LiesWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace tabscatter::tool
