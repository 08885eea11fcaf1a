// The per-call pseudo-random generator.
//
// Every scatter call seeds a fresh generator from the seed the host passes, so a call's draws
// depend on its own seed alone. Hosts often pass consecutive seeds 0, 1, 2, ..., so the seed is
// first passed through the SplitMix64 finaliser, a bijective 64-bit mix with full avalanche: seeds
// that differ in one bit start from unrelated states. The stream itself is SplitMix64 (a Weyl
// sequence through the same finaliser), and each draw is the top 15 bits of one output, 0..32767.
// Everything is fixed-width integer arithmetic, so the draws are the same on every platform and
// compiler.
#pragma once

#include <cmath>
#include <cstdint>

namespace tabscatter {

// The largest draw: a draw is the top 15 bits of one 64-bit output.
inline constexpr int kDrawMax = (1 << 15) - 1;  // 32767

// A draw as a unit draw, draw / 32767: 0 to 1 inclusive.
constexpr double UnitOfDraw(int draw) { return draw / static_cast<double>(kDrawMax); }

// SplitMix64 finaliser (Stafford's variant 13): a bijection on 64-bit integers.
constexpr std::uint64_t MixBits(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The 32-bit seed of a seed slot value: truncated toward zero to a 64-bit integer, low 32 bits
// kept. A value with no 64-bit integer (not a number, infinite, magnitude 2^63 or more) gives 0.
inline std::uint32_t SeedFromSlot(double value) {
  if (!(std::fabs(value) < 9223372036854775808.0)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// The top 15 bits of MixBits(z), without its last step: z ^ (z >> 31) has the bits of z in its
// top 33 places (z >> 31 has zeros there), so its top 15 bits are those of z before that step.
constexpr int TopDrawBits(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int>(z >> (64 - 15));
}

class Generator {
 public:
  explicit constexpr Generator(std::uint32_t seed) : state_(MixBits(seed ^ kSeedSalt)) {}

  // An integer spread evenly over 0..kDrawMax.
  constexpr int Draw() {
    state_ += kWeylIncrement;
    return TopDrawBits(state_);  // MixBits(state_) >> 49
  }

  // A draw divided by 32767: 0 to 1 inclusive.
  constexpr double UnitDraw() { return UnitOfDraw(Draw()); }

  // A unit draw taken again while it is 0.
  constexpr double NonzeroUnitDraw() {
    int draw = Draw();
    while (draw == 0) draw = Draw();
    return UnitOfDraw(draw);
  }

 private:
  static constexpr std::uint64_t kWeylIncrement = 0x9E3779B97F4A7C15ull;
  static constexpr std::uint64_t kSeedSalt = 0x243F6A8885A308D3ull;
  std::uint64_t state_;
};

}  // namespace tabscatter
