// Fuzzes the per-ray path in volume: one realistic table set, loaded once at start, and inputs
// that describe only data blocks and a few edits of the loaded tables that keep them valid. No
// input reloads anything, so each runs hundreds of calls and the sanitizers still see every one.
//
// An input is read as
//   byte 0         the number of table edits, 0..3 (its value modulo 4)
//   8 bytes each   an edit (see ApplyEdit): the node, what it edits (RowQuantiles, one row of
//                  ColumnQuantiles, or every row), a range of percentiles, and what goes there:
//                  a plateau at 0 or at 127, a step to a value, or a plateau at the range's first
//                  entry. Every entry stays within 0..127, so the set stays one the library could
//                  have loaded.
//   16 bytes each  a ray (see RayOf): polar angle and azimuth (or the bits of a raw direction),
//                  the normal, a seed, the transmission; each ray is called with 16 seeds in a row (one
//                  when the normal points down).
// The edits are undone after the input, so every input starts from the realistic set.
//
// Every call gets the checks of CheckedCall, among them that a scattered direction was drawn
// from a table the incidence can choose (the reach of the edited set), and every call that passes
// the normal test is compared bit for bit with the general path. At exit the fuzzer prints how
// many calls it made.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "authoring/tables/table_writer.h"
#include "fuzz/fuzz_support.h"
#include "host_interface/tabscatter.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/realistic_tables.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::fuzzing;

constexpr int kMaxEdits = 3;
constexpr std::size_t kEditBytes = 8;
constexpr std::size_t kRayBytes = 16;
constexpr int kSeedsPerRay = 16;

std::string g_directory;
std::unique_ptr<ScatterTableSet> g_pristine;  // the realistic set as loaded
TableReach g_reach;
std::uint64_t g_calls = 0;
std::uint64_t g_scattered = 0;

// The library's own set, edited in place between calls. The set is an ordinary global the
// library fills at its load; nothing else runs while the fuzzer edits it.
ScatterTableSet& LiveSet() { return const_cast<ScatterTableSet&>(LoadedTableSet()); }

void Restore(int slot) {
  ScatterTableSet& live = LiveSet();
  std::memcpy(live.row_quantiles[slot], g_pristine->row_quantiles[slot],
              sizeof live.row_quantiles[slot]);
  std::memcpy(live.column_quantiles[slot], g_pristine->column_quantiles[slot],
              sizeof live.column_quantiles[slot]);
  g_reach.MeasureNode(live, slot);
}

// Applies one edit to a run of quantile entries q[first..last].
void EditRun(double* q, int first, int last, int kind, double value) {
  const double start = q[first];
  for (int k = first; k <= last; ++k) {
    switch (kind) {
      case 0:
        q[k] = 0.0;
        break;  // plateau at 0
      case 1:
        q[k] = kMaxCoordinate;
        break;  // plateau at 127
      case 2:
        q[k] = value;
        break;  // step to a value
      default:
        q[k] = start;
        break;  // plateau at the first entry
    }
  }
}

// An edit: byte 0 the node (modulo 35); byte 1 the target (0..63 RowQuantiles, 64..127 every row
// of ColumnQuantiles, otherwise ColumnQuantiles row byte 2 modulo 128); bytes 3, 4 the range of
// percentiles (modulo 101, in either order); byte 5 the kind (modulo 4); bytes 6, 7 the step's
// value, 0..127.
int ApplyEdit(const std::uint8_t* e) {
  const int slot = e[0] % kTableCount;
  int first = e[3] % kQuantileCount, last = e[4] % kQuantileCount;
  if (first > last) std::swap(first, last);
  const int kind = e[5] % 4;
  const double value = kMaxCoordinate * ((e[6] << 8) | e[7]) / 65535.0;
  ScatterTableSet& live = LiveSet();
  if (e[1] < 64) {
    EditRun(live.row_quantiles[slot], first, last, kind, value);
  } else if (e[1] < 128) {
    for (int r = 0; r < GridSize; ++r)
      EditRun(live.column_quantiles[slot] + r * kQuantileCount, first, last, kind, value);
  } else {
    EditRun(live.column_quantiles[slot] + (e[2] % GridSize) * kQuantileCount, first, last, kind,
            value);
  }
  g_reach.MeasureNode(live, slot);
  return slot;
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return U16(p) | (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}

// A ray: bytes 0..3 polar angle 0..26 degrees and azimuth 0..360 (two 16-bit fractions); bytes
// 4..7 the seed; byte 8 the normal; byte 9 the transmission; byte 10 what else happens to the
// direction (flip n toward -z, signed zeros on an axis, lengthen it, or take bytes 11..15 as the
// low bits of l, m, n's perturbation).
void RayOf(const std::uint8_t* r, Block& block) {
  const double theta = 26.0 * U16(r) / 65535.0;
  const double phi = 360.0 * U16(r + 2) / 65535.0;
  Direction k = DirectionFromAngles(theta, phi);
  switch (r[10] % 8) {
    case 1:
      k.n = -k.n;
      break;
    case 2:
      k.l = r[11] & 1 ? -0.0 : 0.0;
      k.n = std::sqrt(1.0 - k.m * k.m);
      break;
    case 3:
      k.m = r[11] & 1 ? -0.0 : 0.0;
      k.n = std::sqrt(1.0 - k.l * k.l);
      break;
    case 4:
      k.l *= 1.0 + r[11] * 1e-12;
      break;  // off unit length by up to a few 1e-10
    case 5:   // a few units in the last place
      k.l = std::bit_cast<double>(std::bit_cast<std::uint64_t>(k.l) ^ (r[11] & 7));
      k.m = std::bit_cast<double>(std::bit_cast<std::uint64_t>(k.m) ^ (r[12] & 7));
      k.n = std::bit_cast<double>(std::bit_cast<std::uint64_t>(k.n) ^ (r[13] & 7));
      break;
    default:
      break;
  }
  Direction normal{0.0, 0.0, 1.0};
  switch (r[8] % 8) {
    case 1:
      normal = {r[12] * 1e-6, 0.0, 0.9999999};
      break;
    case 2:
      normal = {0.0, r[12] * 1e-6, 0.9999998};
      break;  // refused by the normal test
    case 3:
      normal = {0.0, 0.0, std::nan("")};
      break;
    default:
      break;
  }
  // Pointing down, every candidate lies below the surface and the call runs all its restarts,
  // the cost of thousands of ordinary calls: one ray in 256.
  if (r[8] == 255) normal = {0.0, 0.0, -1.0};
  block.SetRay(k, normal, static_cast<double>(U32(r + 4)), r[9] / 200.0 - 0.1);
}

void CallAndCheck(Block& block) {
  const Block before = block;
  const std::int32_t result = CheckedCall(block, &g_reach);
  if (!(std::fabs(before.slot[kSlotNormalZ]) < kNormalTolerance))
    CompareWithGeneralPath(before, block, result);
  ++g_calls;
  g_scattered += result == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_directory = MakeTempDirectory("fuzz-realistic-calls");
  g_pristine = std::make_unique<ScatterTableSet>();
  tabscatter::testing::FillRealistic(*g_pristine);
  try {
    authoring::WriteTableSet(g_directory, *g_pristine);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot write the table set: %s\n", e.what());
    std::abort();
  }
  Block block;
  block.SetDirectory(reinterpret_cast<const unsigned char*>(g_directory.data()),
                     g_directory.size());
  block.SetRay({0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, 1.0, 0.5);
  if (CheckedCall(block) != 0 ||
      std::memcmp(&LoadedTableSet(), g_pristine.get(), sizeof(ScatterTableSet)) != 0) {
    std::fprintf(stderr, "the realistic set did not load as written\n");
    std::abort();
  }
  g_reach.Measure(LoadedTableSet());
  std::atexit([] {
    std::fprintf(stderr, "fuzz_realistic_calls: %llu calls, %llu scattered, every one checked\n",
                 static_cast<unsigned long long>(g_calls),
                 static_cast<unsigned long long>(g_scattered));
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int edits = data[0] % (kMaxEdits + 1);
  std::size_t at = 1;
  int edited[kMaxEdits];
  int applied = 0;
  for (; applied < edits && at + kEditBytes <= size; ++applied, at += kEditBytes)
    edited[applied] = ApplyEdit(data + at);

  Block block;
  block.SetDirectory(reinterpret_cast<const unsigned char*>(g_directory.data()),
                     g_directory.size());
  for (; at + kRayBytes <= size; at += kRayBytes) {
    RayOf(data + at, block);
    const double seed = block.slot[kSlotSeed];
    const int seeds = block.slot[kSlotNormalZ] == -1.0 ? 1 : kSeedsPerRay;
    for (int s = 0; s < seeds; ++s) {
      block.SetSeed(seed + s);
      const Direction k = block.direction();
      CallAndCheck(block);
      block.SetDirection(k);
    }
  }

  for (int i = 0; i < applied; ++i) Restore(edited[i]);
  return 0;
}
