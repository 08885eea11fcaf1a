#include "fuzz_support.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "tabscatter.h"

namespace tabscatter::fuzzing {

namespace {

// A not-a-number with a payload no arithmetic produces.
constexpr std::uint64_t kMarkerBits = 0x7ff4deadbeef0000ull;

[[noreturn]] void Fail(const char* what, const Block& before, const Block& after) {
  std::fprintf(stderr, "property broken: %s\n", what);
  for (int k : {kSlotDirectionL, kSlotDirectionM, kSlotDirectionN, kSlotNormalX, kSlotNormalY,
                kSlotNormalZ, kSlotSeed, kSlotTransmissionParameter}) {
    std::fprintf(stderr, "  slot %2d in %.17g out %.17g\n", k, before.slot[k], after.slot[k]);
  }
  std::abort();
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::vector<std::string>& DirectoriesToRemove() {
  static std::vector<std::string> directories;
  return directories;
}

}  // namespace

Block::Block() {
  for (double& s : slot) s = std::bit_cast<double>(kMarkerBits);
  std::memset(reinterpret_cast<unsigned char*>(slot) + kTableDirectoryByte, 0, kTableDirectoryBytes);
}

void Block::SetDirectory(const unsigned char* bytes, std::size_t count) {
  unsigned char* field = reinterpret_cast<unsigned char*>(slot) + kTableDirectoryByte;
  std::memset(field, 0, kTableDirectoryBytes);
  std::memcpy(field, bytes, count < kTableDirectoryBytes ? count : kTableDirectoryBytes);
}

std::int32_t CheckedCall(Block& block) {
  const Block before = block;
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t result = UserScatterDefinition(block.slot);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seconds > kCallBound) Fail("the call did not return within the bound", before, block);

  const double* in = before.slot;
  const double* out = block.slot;
  if (!SameBits(out[kSlotUnity], 1.0)) Fail("slot 10 is not 1.0", before, block);
  const double t = in[kSlotTransmissionParameter];
  const double expected_t = (t < 0.0 || t > 1.0) ? 1.0 : t;
  if (!SameBits(out[kSlotTransmission], expected_t)) Fail("slot 12 is not the transmission", before, block);
  for (int k = 0; k < 300; ++k) {
    if (k == kSlotDirectionL || k == kSlotDirectionM || k == kSlotDirectionN || k == kSlotUnity ||
        k == kSlotTransmission) {
      continue;
    }
    if (!SameBits(in[k], out[k])) Fail("a slot the library does not own was written", before, block);
  }

  if (result == -1) {
    for (int k : {kSlotDirectionL, kSlotDirectionM, kSlotDirectionN}) {
      if (!SameBits(in[k], out[k])) Fail("refused, but the direction slots changed", before, block);
    }
    return result;
  }
  if (result != 0) Fail("a result other than 0 and -1", before, block);

  const double l = out[kSlotDirectionL], m = out[kSlotDirectionM], n = out[kSlotDirectionN];
  if (!(std::isfinite(l) && std::isfinite(m) && std::isfinite(n))) {
    Fail("the scattered direction is not finite", before, block);
  }
  const double dot = l * in[kSlotNormalX] + m * in[kSlotNormalY] + n * in[kSlotNormalZ];
  if (dot < 0.0) Fail("the scattered direction lies on the negative side of the normal", before, block);
  const double li = in[kSlotDirectionL], mi = in[kSlotDirectionM], ni = in[kSlotDirectionN];
  if (std::fabs(std::sqrt(li * li + mi * mi + ni * ni) - 1.0) <= 1e-9 &&
      !(std::fabs(std::sqrt(l * l + m * m + n * n) - 1.0) <= 1e-9)) {
    Fail("a unit direction came in, but the scattered one is not of unit length", before, block);
  }
  return result;
}

std::string MakeTempDirectory(const char* name) {
  const auto path = std::filesystem::temp_directory_path() /
                    (std::string("tabscatter-") + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  if (DirectoriesToRemove().empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const std::string& d : DirectoriesToRemove()) std::filesystem::remove_all(d, ec);
    });
  }
  DirectoriesToRemove().push_back(path.string());
  return path.string();
}


}  // namespace tabscatter::fuzzing
