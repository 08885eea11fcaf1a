/*
 * Calls the library's export on a data block and aborts the process at the first broken property,
 * after printing the slots before and after the call. CheckedCall checks the block against a copy
 * taken before the call; given a TableReach, it also maps the scattered direction back to grid
 * coordinates and looks for a table that can give them. That reach must be measured again whenever
 * the loaded set is replaced or edited, or good directions get reported. CompareWithGeneralPath
 * repeats the call's work in two separate steps and expects the same bits. Temporary directories
 * last until the process exits normally.
 */
#include "fuzz/fuzz_support.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "host_interface/tabscatter.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/table_choice.h"

namespace tabscatter::fuzzing {

namespace {

// A not-a-number with a payload no arithmetic produces.
constexpr std::uint64_t kMarkerBits = 0x7ff4deadbeef0000ull;

// Seventeen significant digits are enough to read a finite double back exactly, so a ray can be
// rebuilt from this output. abort runs no exit handlers, so the temporary directories stay on disk
// after a failure.
[[noreturn]] void Fail(const char* what, const Block& before, const Block& after) {
  std::fprintf(stderr, "property broken: %s\n", what);
  for (int k : {kSlotDirectionL, kSlotDirectionM, kSlotDirectionN, kSlotNormalX, kSlotNormalY,
                kSlotNormalZ, kSlotSeed, kSlotTransmissionParameter}) {
    std::fprintf(stderr, "  slot %2d in %.17g out %.17g\n", k, before.slot[k], after.slot[k]);
  }
  std::abort();
}

// Compares representations, not values: 0.0 and -0.0 differ, while a NaN equals itself when its
// payload is unchanged. The operator == would get both cases the other way round.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::vector<std::string>& DirectoriesToRemove() {
  static std::vector<std::string> directories;
  return directories;
}

}  // namespace

Block::Block() : host_calling::DataBlock(std::bit_cast<double>(kMarkerBits)) {}

void Block::SetDirectory(const unsigned char* bytes, std::size_t count) {
  host_calling::DataBlock::SetDirectory(
      std::string_view(reinterpret_cast<const char*>(bytes), count));
}

void TableReach::Measure(const ScatterTableSet& set) {
  for (int slot = 0; slot < kTableCount; ++slot) MeasureNode(set, slot);
}

// Scans every entry instead of taking the first and last, because an edited run need not rise:
// entries 0, 90, 40 give the range 0..90. It touches this node only, so one call is enough after
// an edit to one slot.
void TableReach::MeasureNode(const ScatterTableSet& set, int slot) {
  Node& n = node[slot];
  const double* rows = set.row_quantiles[slot];
  n.row = {rows[0], rows[0]};
  for (int k = 1; k < kQuantileCount; ++k) {
    n.row.low = std::fmin(n.row.low, rows[k]);
    n.row.high = std::fmax(n.row.high, rows[k]);
  }
  for (int r = 0; r < GridSize; ++r) {
    const double* q = set.column_quantiles[slot] + r * kQuantileCount;
    Range range{q[0], q[0]};
    for (int k = 1; k < kQuantileCount; ++k) {
      range.low = std::fmin(range.low, q[k]);
      range.high = std::fmax(range.high, q[k]);
    }
    n.column[r] = range;
  }
}

namespace {

// Coordinates beyond a table's reach by no more than rounding, in the offsets' conversion back
// (1e-9 of unit length at most) and in the interpolation, still count as within it.
constexpr double kCoordinateSlack = 1e-6;

// A NaN fails both comparisons and so counts as outside.
bool Within(double v, double low, double high) {
  return v >= low - kCoordinateSlack && v <= high + kCoordinateSlack;
}

// Whether `node` can give coordinates (row, col).
bool NodeReaches(const TableReach::Node& node, double row, double col) {
  if (!Within(row, node.row.low, node.row.high)) return false;
  // The slack lets through a row such as -5e-7 or 127.0000005; clamping keeps the two row indices
  // below within the grid.
  const double r = std::fmin(kMaxCoordinate, std::fmax(0.0, row));
  const int lower = static_cast<int>(std::floor(r));
  const int upper = static_cast<int>(std::ceil(r));
  // A row between two grid rows may take its column from a mix of both, so their ranges are
  // joined: row 41.3 uses rows 41 and 42, while row 41 exactly uses row 41 alone.
  const double low = std::fmin(node.column[lower].low, node.column[upper].low);
  const double high = std::fmax(node.column[lower].high, node.column[upper].high);
  return Within(col, low, high);
}

void CheckDrawnFromTable(const Block& before, const Block& after, const TableReach& reach) {
  const Direction k = before.direction();
  // Only incidences of unit length within 1e-9 are traced back, since the slack on the coordinates
  // counts on that. The negated comparison also returns for a NaN length.
  if (!(std::fabs(std::sqrt(k.l * k.l + k.m * k.m + k.n * k.n) - 1.0) <= 1e-9)) return;
  double theta, phi;
  MirrorSigns signs;
  if (!PolarAngleAndAzimuth(k, theta, phi, signs))
    Fail("a ray with no polar angle scattered", before, after);
  // With both signs 1, an offset a of 0.25 gives row 0.75 * 127 = 95.25, and b of 0.25 gives
  // column 0.25 * 127 = 31.75.
  const Offset offset = DirectionToOffset(FrameAbout(k), after.direction());
  // OffsetFromCoordinates inverted: a = (row / 127 - 0.5) sy, b = -(col / 127 - 0.5) sx.
  const double row = (offset.a * signs.sy + 0.5) * kMaxCoordinate;
  const double col = (0.5 - offset.b * signs.sx) * kMaxCoordinate;
  if (!Within(row, 0.0, kMaxCoordinate) || !Within(col, 0.0, kMaxCoordinate)) {
    std::fprintf(stderr, "coordinates (%.17g, %.17g)\n", row, col);
    Fail("the scattered direction lies outside the grid's square", before, after);
  }
  // The lower nodes, and the upper ones only where the fraction toward them is above 0 (a draw
  // is never below 0, so a fraction of 0 never takes the upper node).
  int theta_base = 0, phi_base = 0;
  while (theta_base < kThetaNodes && theta >= kNodeThetaStep * (theta_base + 1)) ++theta_base;
  while (phi_base < kPhiNodes - 1 && phi >= kNodePhiStep * (phi_base + 1)) ++phi_base;
  // An angle of 2.5 steps has base 2 and top 3; one of exactly 2 steps has base and top 2, so node
  // 3 is not accepted for it.
  const int theta_top = theta > kNodeThetaStep * theta_base ? theta_base + 1 : theta_base;
  const int phi_top = phi > kNodePhiStep * phi_base ? phi_base + 1 : phi_base;
  // Past the last polar node the top index equals kThetaNodes, and this bound drops it. From
  // kThetaNodes whole steps on, the base is out of range too, no node is tried, and any scattered
  // direction fails.
  for (int t = theta_base; t <= theta_top && t < kThetaNodes; ++t) {
    for (int p = phi_base; p <= phi_top && p < kPhiNodes; ++p) {
      if (NodeReaches(reach.node[kPhiNodes * t + p], row, col)) return;
    }
  }
  std::fprintf(stderr, "coordinates (%.17g, %.17g)\n", row, col);
  Fail("the scattered direction was not drawn from a table the incidence can choose", before,
       after);
}

}  // namespace

std::int32_t CheckedCall(Block& block) { return CheckedCall(block, nullptr); }

std::int32_t CheckedCall(Block& block, const TableReach* reach) {
  // The call writes into the block in place, so the input has to be copied first.
  const Block before = block;
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = UserScatterDefinition(block.data());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seconds > kCallBound) Fail("the call did not return within the bound", before, block);

  const double* in = before.data();
  const double* out = block.data();
  if (!SameBits(out[kSlotUnity], 1.0)) Fail("slot 10 is not 1.0", before, block);
  const double t = in[kSlotTransmissionParameter];
  // A NaN fails both comparisons and is expected back with its own bits, as is -0.0.
  const double expected_t = (t < 0.0 || t > 1.0) ? 1.0 : t;
  if (!SameBits(out[kSlotTransmission], expected_t))
    Fail("slot 12 is not the transmission", before, block);
  // The slots the library does not own, as runs of whole slots compared with memcmp: one call per
  // run instead of one traced comparison per slot keeps the fuzzer's calls cheap.
  struct Run {
    int first, end;
  };
  // Each end is exclusive. The gaps between the runs are the slots the library may write: the
  // three direction slots, unity and the transmission. Comparing bytes lets NaN fillers match
  // themselves.
  for (const Run run : {Run{0, kSlotDirectionL}, Run{kSlotDirectionN + 1, kSlotUnity},
                        Run{kSlotUnity + 1, kSlotTransmission},
                        Run{kSlotTransmission + 1, host_calling::DataBlock::kSlots}}) {
    if (std::memcmp(in + run.first, out + run.first, sizeof(double) * (run.end - run.first)) != 0)
      Fail("a slot the library does not own was written", before, block);
  }

  // A refusal must leave the direction bits alone, yet the unity and transmission slots have
  // already been required above, so they are written on this path too.
  if (result == -1) {
    for (int k : {kSlotDirectionL, kSlotDirectionM, kSlotDirectionN}) {
      if (!SameBits(in[k], out[k])) Fail("refused, but the direction slots changed", before, block);
    }
    return result;
  }
  if (result != 0) Fail("a result other than 0 and -1", before, block);

  const double l = out[kSlotDirectionL], m = out[kSlotDirectionM], n = out[kSlotDirectionN];
  // This has to come before the side test: a NaN component would make the dot product NaN, which
  // is not below 0 and would pass.
  if (!(std::isfinite(l) && std::isfinite(m) && std::isfinite(n))) {
    Fail("the scattered direction is not finite", before, block);
  }
  const double dot = l * in[kSlotNormalX] + m * in[kSlotNormalY] + n * in[kSlotNormalZ];
  if (dot < 0.0)
    Fail("the scattered direction lies on the negative side of the normal", before, block);
  const double li = in[kSlotDirectionL], mi = in[kSlotDirectionM], ni = in[kSlotDirectionN];
  if (std::fabs(std::sqrt(li * li + mi * mi + ni * ni) - 1.0) <= 1e-9 &&
      !(std::fabs(std::sqrt(l * l + m * m + n * n) - 1.0) <= 1e-9)) {
    Fail("a unit direction came in, but the scattered one is not of unit length", before, block);
  }
  if (reach != nullptr) CheckDrawnFromTable(before, block, *reach);
  return result;
}

// Needs a loaded set and a call that got past the normal test. That test is not repeated here, so
// a call refused by it could show up as a difference.
void CompareWithGeneralPath(const Block& before, const Block& after, std::int32_t result) {
  const double* in = before.data();
  const Direction k{in[kSlotDirectionL], in[kSlotDirectionM], in[kSlotDirectionN]};
  const Direction normal{in[kSlotNormalX], in[kSlotNormalY], in[kSlotNormalZ]};
  Generator generator(SeedFromSlot(in[kSlotSeed]));
  TableChoice choice;
  MirrorSigns signs;
  Direction out;
  // The order matters: ChooseTable fills the choice and signs that SampleDirection reads, and both
  // use the one generator. A failure at any step, or a component that is not finite, means the
  // export must have returned -1.
  const bool general = ChooseTable(k, generator, LoadedTableSet(), choice, signs) &&
                       SampleDirection(k, normal, signs, choice.table, generator, out) &&
                       std::isfinite(out.l) && std::isfinite(out.m) && std::isfinite(out.n);
  const Direction got = after.direction();
  const bool same = general ? result == 0 && SameBits(out.l, got.l) && SameBits(out.m, got.m) &&
                                  SameBits(out.n, got.n)
                            : result == -1;
  if (!same) {
    std::fprintf(stderr, "the export and the general path differ: %d against %s\n", result,
                 general ? "a direction" : "a refusal");
    Fail("the fused path left the general one", before, after);
  }
}

// The process id keeps parallel fuzzers apart, and anything left under the same name is deleted
// first.
std::string MakeTempDirectory(const char* name) {
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("tabscatter-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  // The handler is registered once, for the first directory. This call also constructs the static
  // list before atexit runs, so the list is destroyed only after the handler has used it.
  if (DirectoriesToRemove().empty()) {
    std::atexit([] {
      std::error_code ec;
      // The error_code overload keeps a failed removal from throwing inside an exit handler, which
      // would end in std::terminate.
      for (const std::string& d : DirectoriesToRemove()) std::filesystem::remove_all(d, ec);
    });
  }
  DirectoriesToRemove().push_back(path.string());
  return path.string();
}

}  // namespace tabscatter::fuzzing
