// Runs the fixed call list (host_calls.h) through libtabscatter.so, loaded by the shared loader,
// and compares every result with
// the DLL's, as the Windows host wrote them under Wine: equal result codes, equal slots 10 and 12,
// and directions equal to 1e-12.
//
//   linux_call_list <libtabscatter.so> <results of the DLL>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/windows_host/host_calls.h"

namespace {

// Bounds the absolute difference in each direction component. Slots 10 and 12 are compared with a
// tolerance of 0.0 instead.
constexpr double kTolerance = 1e-12;

// Not-a-number matches only not-a-number, whatever its bit pattern. A plain subtraction would
// yield NaN and fail the comparison even when both sides agree. With tolerance 0.0, +0 and -0
// still count as equal.
bool SameValue(double x, double y, double tolerance) {
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  return std::fabs(x - y) <= tolerance;
}

// Sets ok only once the whole file has been read. Each line's index must equal the number of
// results so far, so a skipped, repeated or reordered line stops the reading with ok false. An
// empty file passes here with no results and is caught by the size check in main.
std::vector<host::CallResult> ReadResults(const char* path, bool& ok) {
  std::vector<host::CallResult> results;
  ok = false;
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return results;
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    int index = 0;
    host::CallResult r;
    if (!host::ParseResult(line, index, r) || index != static_cast<int>(results.size())) {
      std::fclose(file);
      return results;
    }
    results.push_back(r);
  }
  std::fclose(file);
  ok = true;
  return results;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: linux_call_list <libtabscatter.so> <results of the DLL>\n");
    return 2;
  }
  const tabscatter::host_calling::ScatterLibrary library{std::filesystem::path(argv[1])};
  if (!library.loaded()) {
    std::fprintf(stderr, "%s (build the default preset first)\n", library.error().c_str());
    return 1;
  }
  const host::ScatterFunction scatter = library.scatter();
  bool read_ok = false;
  const std::vector<host::CallResult> windows = ReadResults(argv[2], read_ok);
  if (!read_ok) {
    std::fprintf(stderr, "cannot read the DLL's results from %s\n", argv[2]);
    return 1;
  }

  char directory[] = "/tmp/tabscatter-calls-XXXXXX";
  // mkdtemp replaces the X's in place, so the name must be a writable array. WriteTableSet then
  // finds the directory already there and only adds QLM and the files.
  if (mkdtemp(directory) == nullptr || !host::WriteTableSet(directory, host::VariedTable)) {
    std::fprintf(stderr, "cannot write the table set\n");
    return 1;
  }
  const std::vector<host::Call> calls = host::CallList();
  std::vector<host::CallResult> linux_results;
  // The calls run in list order, as on the DLL's side, so results pair up by position. The tables
  // must stay on disk until a call has loaded them.
  for (const host::Call& call : calls)
    linux_results.push_back(host::RunCall(scatter, directory, call));
  // With an error_code a failed removal only prints a warning and leaves the exit code alone.
  std::error_code removed;
  std::filesystem::remove_all(directory, removed);
  if (removed) std::fprintf(stderr, "cannot remove %s: %s\n", directory, removed.message().c_str());

  // Must precede the comparison, which indexes both vectors up to calls.size().
  if (windows.size() != calls.size()) {
    std::fprintf(stderr, "the DLL made %zu calls, the list has %zu\n", windows.size(),
                 calls.size());
    return 1;
  }
  int mismatches = 0, scattered = 0, refused = 0;
  double largest_difference = 0.0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const host::CallResult& w = windows[i];
    const host::CallResult& l = linux_results[i];
    bool same = w.code == l.code;
    for (int s = 0; s < 3; ++s) {
      same = same && SameValue(w.out[s], l.out[s], kTolerance);
      // Tracked apart from same, so components after a mismatch still count towards the maximum.
      if (!std::isnan(w.out[s]) && !std::isnan(l.out[s]))
        largest_difference = std::fmax(largest_difference, std::fabs(w.out[s] - l.out[s]));
    }
    for (int s = 3; s < 5; ++s) same = same && SameValue(w.out[s], l.out[s], 0.0);
    (l.code == 0 ? scattered : refused) += 1;
    // Every mismatch is counted, but only the first ten are printed.
    if (!same && ++mismatches <= 10) {
      std::fprintf(stderr,
                   "call %zu: DLL code %d (%.17g, %.17g, %.17g) slots 10, 12 = %.17g, %.17g\n"
                   "          .so code %d (%.17g, %.17g, %.17g) slots 10, 12 = %.17g, %.17g\n",
                   i, w.code, w.out[0], w.out[1], w.out[2], w.out[3], w.out[4], l.code, l.out[0],
                   l.out[1], l.out[2], l.out[3], l.out[4]);
    }
  }
  std::printf(
      "%zu calls (%d scattered, %d refused): %d differ; largest direction difference %.3g\n",
      calls.size(), scattered, refused, mismatches, largest_difference);
  // Both outcomes must be well represented, or agreeing would prove little.
  if (scattered < static_cast<int>(calls.size()) / 2 || refused == 0) {
    // For the list's 2,019 calls, fewer than 1,009 scattered or none refused fails the run, even
    // without a mismatch.
    std::fprintf(stderr, "the call list no longer exercises both outcomes\n");
    return 1;
  }
  return mismatches == 0 ? 0 : 1;
}
