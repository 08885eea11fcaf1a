// Fuzzes the 35 table files: their presence, their lengths and their bytes.
//
// An input describes every file in increasing grid index, one record each:
//   mode byte   mode % 4: 0 the file is absent; 1 it is exactly 104,240 bytes long; 2 it is longer,
//               by 8 times the next byte plus 1; 3 it is shorter, its length the next two bytes
//               (little-endian) times 2, modulo 104,240
//   pattern     a length byte P (taken modulo 65), then P bytes; the file is the pattern repeated
//               to its length, and an empty pattern stands for the double 63.5 repeated
// Files the input does not reach are exact and hold the default pattern, so short inputs make
// sets that load and the fuzzer spends its time on what is in the tables.
//
// Every input is written to disk, the process-wide set is forgotten, and four rays are scattered
// through UserScatterDefinition, which loads the set at the first of them. Besides the checks
// every call gets (see CheckedCall), the load itself is checked: the straight-down ray on a
// normal along z is scattered exactly when every file is present, long enough and holds only
// quantiles within 0..127.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host_interface/tabscatter.h"
#include "scatter_model/scatter_model.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::fuzzing;

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool done() const { return at >= size; }
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// A file as the input describes it: absent, or its length and the pattern it repeats.
struct FilePlan {
  bool present = true;
  std::size_t length = kTableFileBytes;
  std::vector<unsigned char> pattern;
  bool operator==(const FilePlan&) const = default;
};

FilePlan DescribeFile(Reader& in) {
  FilePlan plan;
  if (!in.done()) {
    const int mode = in.Byte() % 4;
    if (mode == 0) {
      plan.present = false;
      return plan;
    }
    if (mode == 2) plan.length += 8 * std::size_t{in.Byte()} + 1;
    if (mode == 3) {
      const std::size_t low = in.Byte();
      plan.length = ((low | std::size_t{in.Byte()} << 8) * 2) % kTableFileBytes;
    }
    const std::size_t pattern_length = in.Byte() % 65;
    for (std::size_t i = 0; i < pattern_length && !in.done(); ++i)
      plan.pattern.push_back(in.Byte());
  }
  if (plan.pattern.empty()) {
    const double fill = 63.5;
    plan.pattern.resize(sizeof fill);
    std::memcpy(plan.pattern.data(), &fill, sizeof fill);
  }
  return plan;
}

// The bytes of a present file: the pattern repeated to the file's length.
void FileContent(const FilePlan& plan, std::vector<unsigned char>& content) {
  content.resize(plan.length);
  if (plan.length == 0) return;
  const std::size_t first = std::min(plan.length, plan.pattern.size());
  std::memcpy(content.data(), plan.pattern.data(), first);
  for (std::size_t done = first; done < plan.length;) {
    const std::size_t n = std::min(done, plan.length - done);  // doubling copies of whole periods
    std::memcpy(content.data() + done, content.data(), n - n % plan.pattern.size());
    done += n - n % plan.pattern.size();
    if (n < plan.pattern.size()) {
      for (; done < plan.length; ++done) content[done] = plan.pattern[done % plan.pattern.size()];
    }
  }
}

// Whether a file of this content may be loaded: long enough, every quantile a valid coordinate.
bool Loadable(const std::vector<unsigned char>& content) {
  if (content.size() < kTableFileBytes) return false;
  for (std::size_t i = 0; i < kTableFileValues; ++i) {
    if (i == kQuantileCount) continue;  // TableScalar, carried and not checked
    double v;
    std::memcpy(&v, content.data() + 8 * i, sizeof v);
    if (!IsValidCoordinate(v)) return false;
  }
  return true;
}

const std::string& TableDirectory() {
  static const std::string directory = [] {
    const std::string d = MakeTempDirectory("fuzz-table-files");
    std::filesystem::create_directories(d + "/QLM");
    return d;
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& directory = TableDirectory();
  // Files are rewritten only when their description changed since the last input: a mutation
  // usually touches one or two of them, and writing all 3.6 MB each time would dominate.
  static FilePlan written[kTableCount];
  static bool written_loadable[kTableCount];
  static bool first_input = true;
  Reader in{data, size};
  bool loadable = true;
  std::vector<unsigned char> content;
  for (int slot = 0; slot < kTableCount; ++slot) {
    const FilePlan plan = DescribeFile(in);
    if (first_input || !(plan == written[slot])) {
      char path[kPathBufferBytes];
      TableFilePath(path, directory.c_str(), GridIndexOfSlot(slot));
      if (plan.present) {
        FileContent(plan, content);
        written_loadable[slot] = Loadable(content);
        std::FILE* file = std::fopen(path, "wb");
        if (file == nullptr ||
            std::fwrite(content.data(), 1, content.size(), file) != content.size()) {
          std::fprintf(stderr, "cannot write %s\n", path);
          std::abort();
        }
        std::fclose(file);
      } else {
        std::remove(path);
        written_loadable[slot] = false;
      }
      written[slot] = plan;
    }
    loadable = loadable && written_loadable[slot];
  }
  first_input = false;

  ForgetLoadedTableSet();
  Block block;
  block.SetDirectory(reinterpret_cast<const unsigned char*>(directory.c_str()), directory.size());
  block.slot[kSlotNormalX] = 0.0;
  block.slot[kSlotNormalY] = 0.0;
  block.slot[kSlotNormalZ] = 1.0;
  block.slot[kSlotTransmissionParameter] = 0.5;

  // The straight-down ray: scattered on every table within 0..127, refused when the load fails.
  block.SetDirectionAngles(0.0, 0.0);
  block.slot[kSlotSeed] = 1.0;
  const bool scattered = CheckedCall(block) == 0;
  // Every later call is checked against the set this one loaded.
  static TableReach reach;
  if (scattered) reach.Measure(LoadedTableSet());
  if (scattered != loadable) {
    std::fprintf(stderr, "the set %s, but the files %s\n", scattered ? "loaded" : "did not load",
                 loadable ? "are all valid" : "are not");
    std::abort();
  }

  // Rays inside the grid, at its edge, and one whose every candidate the normal discards.
  const struct {
    double theta, phi, nz, seed;
  } rays[] = {{12.0, 200.0, 1.0, 2.0}, {22.0, 40.0, 1.0, 3.0}, {7.0, 95.0, -1.0, 4.0}};
  for (const auto& ray : rays) {
    Block b = block;
    b.SetDirectionAngles(ray.theta, ray.phi);
    b.slot[kSlotNormalZ] = ray.nz;
    b.slot[kSlotSeed] = ray.seed;
    CheckedCall(b, scattered ? &reach : nullptr);
  }
  return 0;
}
