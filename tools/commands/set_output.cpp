#include "tools/commands/set_output.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#if defined(__linux__)
#include <fcntl.h>  // AT_FDCWD
#endif

#include "authoring/tables/table_writer.h"
#include "tools/commands/set_record.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTablePrefix = "HOV4417WT";
constexpr const char* kTableSuffix = ".bin";

bool IsTableFileName(const std::string& name) {
  return name.size() > std::strlen(kTablePrefix) + std::strlen(kTableSuffix) &&
         name.starts_with(kTablePrefix) && name.ends_with(kTableSuffix);
}

// What a directory holds, as far as replacing it goes.
struct Contents {
  bool qlm = false;                  // a QLM directory (not a link)
  int tables = 0;                    // regular files QLM/HOV4417WT*.bin
  std::vector<std::string> foreign;  // everything else, relative to the directory
};

std::vector<fs::directory_entry> Entries(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) throw ToolError(Utf8FromPath(dir) + ": cannot list the directory: " + ec.message());
  return entries;
}

Contents Scan(const fs::path& dir) {
  Contents contents;
  for (const auto& entry : Entries(dir)) {
    const std::string name = Utf8FromPath(entry.path().filename());
    std::error_code ec;
    if (name != "QLM" || !entry.is_directory(ec) || entry.is_symlink(ec)) {
      contents.foreign.push_back(name);
      continue;
    }
    contents.qlm = true;
    for (const auto& table : Entries(entry.path())) {
      const std::string table_name = Utf8FromPath(table.path().filename());
      if (IsTableFileName(table_name) && table.is_regular_file(ec) && !table.is_symlink(ec)) {
        ++contents.tables;
      } else if (table_name == kSetRecordName && table.is_regular_file(ec) &&
                 !table.is_symlink(ec)) {
        // The set's record belongs to the set and goes with it.
      } else {
        contents.foreign.push_back("QLM/" + table_name);
      }
    }
  }
  std::sort(contents.foreign.begin(), contents.foreign.end());
  return contents;
}

// "a, b, c and 4 more"
std::string ListNames(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t i = 0; i < std::min(names.size(), kShown); ++i)
    text += (i ? ", " : "") + names[i];
  if (names.size() > kShown) text += fmt::format(" and {} more", names.size() - kShown);
  return text;
}

// Whether `inner` is `outer` or lies below it (both absolute and free of links).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path Resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p).lexically_normal() : r;
}

// A fresh directory under `parent`; the random part keeps two builds from meeting.
fs::path MakeStagingDirectory(const fs::path& parent) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = parent / fmt::format(".tabscatter-new-{:08x}", entropy());
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec) throw ToolError(Utf8FromPath(candidate) + ": cannot create directory: " + ec.message());
  }
  throw ToolError(Utf8FromPath(parent) + ": cannot find a free temporary name in it");
}

// The file of `grid_index` under `directory`, named as the library names it (the directory may be
// longer than the library takes, since a staging directory is longer than the set's final place).
std::string TableFileUnder(const fs::path& directory, int grid_index) {
  return authoring::TableFileUnder(Utf8FromPath(directory), grid_index);
}

// Writes the set and its record under `staging` and reads the tables back as the library loads
// them.
void WriteAndCheck(const fs::path& staging, const fs::path& final_directory,
                   const ScatterTableSet& set, const std::string& record) {
  // The staging directory is longer than the set's place, whose length PrepareSetTarget checked.
  authoring::WriteTableSet(Utf8FromPath(staging), set, authoring::DirectoryLength::kAny);
  if (!record.empty()) {
    const fs::path path = staging / "QLM" / kSetRecordName;
    std::ofstream out(path, std::ios::binary);
    out << record;
    out.close();
    if (!out) {
      throw ToolError(Utf8FromPath(final_directory / "QLM" / kSetRecordName) +
                      ": cannot write the set's record; nothing was replaced");
    }
  }
  auto check = std::make_unique<ScatterTableSet>();
  for (int slot = 0; slot < kTableCount; ++slot) {
    const int g = GridIndexOfSlot(slot);
    TableFileReport report = ReadTableFile(TableFileUnder(staging, g).c_str(), *check, slot);
    if (report.fault == TableFault::kNone) report = FindQuantileFault(*check, slot);
    if (report.fault != TableFault::kNone) {
      throw ToolError(
          fmt::format("{}: the built table {}, so the library would not load the set; "
                      "nothing was replaced",
                      TableFileUnder(final_directory, g), TableFaultText(report.fault)));
    }
  }
}

// Swaps two directories in one step where the system can; reports whether it did.
bool Exchange(const fs::path& a, const fs::path& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  (void)a;
  (void)b;
  return false;
#endif
}

// Puts staging/QLM in the place of target/QLM; the old QLM ends up inside `staging`.
void SwapQlm(const fs::path& staging, const fs::path& target) {
  const fs::path fresh = staging / "QLM", current = target / "QLM";
  if (Exchange(fresh, current)) return;
  // Without an exchange: the old QLM moves aside into the staging directory, the new one takes its
  // place, and on failure the old one comes back.
  const fs::path aside = staging / "QLM.old";
  std::error_code ec;
  fs::rename(current, aside, ec);
  if (ec)
    throw ToolError(Utf8FromPath(current) + ": cannot move the old set aside: " + ec.message());
  fs::rename(fresh, current, ec);
  if (ec) {
    const std::string why = ec.message();
    fs::rename(aside, current, ec);
    throw ToolError(Utf8FromPath(current) + ": cannot move the new set into place: " + why);
  }
}

}  // namespace

SetTarget PrepareSetTarget(const std::string& out, bool force,
                           const std::vector<std::string>& inputs) {
  SetTarget target;
  fs::path dir = PathFromUtf8(out).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();  // "dir/" names dir
  if (dir.empty()) throw ToolError("--out: an output directory is needed");
  target.directory = dir;
  const std::string text = Utf8FromPath(dir);
  if (text.size() > kMaxDirectoryLength) {
    throw ToolError(fmt::format("{}: the library takes table directories of at most {} characters",
                                text, kMaxDirectoryLength));
  }

  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw ToolError(text + ": cannot look at it: " + ec.message());
  }
  if (!fs::exists(status)) {
    if (fs::is_symlink(fs::symlink_status(dir, ec)))
      throw ToolError(text + ": is a link to nothing");
    return target;
  }
  if (!fs::is_directory(status)) throw ToolError(text + ": exists and is not a directory");
  target.exists = true;

  const Contents contents = Scan(dir);
  if (!contents.foreign.empty()) {
    throw ToolError(
        fmt::format("{}: holds more than a table set ({}); build writes only into a new "
                    "or empty directory or over a table set (QLM/HOV4417WT*.bin)",
                    text, ListNames(contents.foreign)));
  }
  target.has_qlm = contents.qlm;
  if (contents.tables > 0 && !force) {
    throw ToolError(
        fmt::format("{}: a table set is there already ({} files QLM/HOV4417WT*.bin); "
                    "--force replaces it",
                    text, contents.tables));
  }
  if (target.has_qlm) {
    // Replacing QLM removes it: it must hold neither the current directory nor an input.
    const fs::path qlm = Resolved(dir / "QLM");
    if (IsWithin(Resolved(fs::current_path(ec)), qlm)) {
      throw ToolError(Utf8FromPath(qlm) +
                      ": is the current directory or holds it; build would remove it");
    }
    for (const auto& input : inputs) {
      if (IsWithin(Resolved(PathFromUtf8(input)), qlm)) {
        throw ToolError(
            fmt::format("{}: lies in the set it would replace ({})", input, Utf8FromPath(qlm)));
      }
    }
  }
  return target;
}

NewDirectories::NewDirectories(const fs::path& directory) {
  std::vector<fs::path> missing;  // deepest first
  std::error_code ec;
  for (fs::path p = directory; !p.empty(); p = p.parent_path()) {
    const fs::file_status status = fs::status(p, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) throw ToolError(Utf8FromPath(p) + ": is not a directory");
      break;
    }
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) && ec) {
      const std::string why = ec.message();
      RemoveMade();
      throw ToolError(Utf8FromPath(*it) + ": cannot create directory: " + why);
    }
    made_.push_back(*it);
  }
}

NewDirectories::~NewDirectories() { RemoveMade(); }

void NewDirectories::RemoveMade() noexcept {
  std::error_code ec;
  // fs::remove takes an empty directory only: anything someone else put there stays.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::remove(*it, ec);
  made_.clear();
}

bool LiesWithin(const fs::path& inner, const fs::path& outer) {
  return IsWithin(Resolved(inner), Resolved(outer));
}

void PublishTableSet(const SetTarget& target, const ScatterTableSet& set,
                     const std::string& record) {
  // From the staging directory's making to its removal an interrupt waits: the caller holds
  // interrupts off (platform.h).
  const fs::path& dir = target.directory;
  std::error_code ec;
  fs::path staging_parent = dir;
  std::unique_ptr<NewDirectories> parents;
  if (!target.exists) {
    staging_parent = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
    parents = std::make_unique<NewDirectories>(staging_parent);
  }
  const fs::path staging = MakeStagingDirectory(staging_parent);
  try {
    WriteAndCheck(staging, dir, set, record);
    if (!target.exists) {
      fs::rename(staging, dir, ec);
      if (ec)
        throw ToolError(Utf8FromPath(dir) +
                        ": cannot move the new set into place: " + ec.message());
      parents->Keep();
      return;
    }
    // The directory may have changed since it was first looked at: look again just before.
    const Contents now = Scan(dir);
    const auto ours =
        std::find(now.foreign.begin(), now.foreign.end(), Utf8FromPath(staging.filename()));
    if (now.foreign.size() != 1 || ours == now.foreign.end()) {
      throw ToolError(Utf8FromPath(dir) + ": changed during the build; nothing was replaced");
    }
    if (now.qlm) {
      SwapQlm(staging, dir);
    } else {
      fs::rename(staging / "QLM", dir / "QLM", ec);
      if (ec)
        throw ToolError(Utf8FromPath(dir / "QLM") +
                        ": cannot move the new set into place: " + ec.message());
    }
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
  // The staging directory now holds the old set (or nothing).
  fs::remove_all(staging, ec);
  if (ec) {
    fmt::print(stderr, "tabscatter: warning: {}: cannot remove the replaced set: {}\n",
               Utf8FromPath(staging), ec.message());
  }
}

}  // namespace tabscatter::tool
