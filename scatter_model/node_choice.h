// The node a ray takes, decided without acos and atan2 wherever the decision is certain.
//
// The table choice (table_choice.h: PlaceIncidence, ChooseGridIndex) computes the polar angle
// t = acos(n) and the folded azimuth p = atan2(|m|, |l|) in degrees, and from them and the draws
// u1, u2 (each d / 32767, d in 1..32767) the node: the lower node floor(t / 5) plus 1 when the
// fraction (t - 5 floor(t / 5)) * 0.2 exceeds u1, and likewise floor(p / 15) plus 1 when
// (p - 15 floor(p / 15)) / 15 exceeds u2; a polar node of 5 or more is refused. Those two library
// calls cost a third of a call, yet they only pick one of four nodes: for almost every ray a few
// correct digits of t and p settle it. ChooseNodeWithoutAngles computes G' ~ t / 5 and
// H' ~ p / 15 from n, l and m with a few products, and leaves a ray to ChooseTable itself (the
// very acos, atan2 and comparisons) only when an error within its bound could change the node.
//
// 1. The node as one rounding. In exact arithmetic, with g = t / 5 and u in (0, 1], the choice
//    "floor(g), plus 1 when g - floor(g) > u" is the node floor(v), v = g + 1 - u, for every v
//    that is not a whole number: if g - floor(g) > u, v lies strictly between floor(g) + 1 and
//    floor(g) + 2; otherwise between floor(g) and floor(g) + 1, or it is whole (a tie
//    g - floor(g) = u, or g whole with u = 1). The same holds for h = p / 15 and u2. So the
//    distance of v from the nearest whole number is how far the ray is from a change of node:
//    from the draw threshold of its fraction and from a node boundary alike.
//
// 2. What the exact code rounds. It compares ROUNDED results: t is acos(n) as the platform's C
//    library returns it, times 180 / pi, rounded. Its lower node, the truncation of t / 5, is
//    floor(t / 5) exactly: for a double t and a whole k, t / 5 rounds to k or more only when
//    t >= 5 k, because the doubles near 5 k lie at least 4 times as far apart as those near k,
//    farther than the rounding can reach (for p / 15, 8 times). t - 5 floor(t / 5) is exact
//    (Sterbenz: t lies within a factor 2 of 5 floor(t / 5) when that is not 0); the product by 0.2
//    (itself 0.2 to a relative 2^-54) and its rounding put the fraction within 2.3e-16 of the
//    true g - floor(g). For the azimuth the subtraction is exact as well and the division by 15
//    rounds once (1.2e-16). The draw u = fl(d / 32767) lies within 1.2e-16 of d / 32767. So the
//    exact code takes node floor(v) whenever v lies farther than eta = 4e-16 from a whole number.
//
//    We assume that acos and atan2 return results within 4 units in the last place of the true
//    values (glibc's and msvcrt.dll's are within 1 on the finite, non-negative arguments used
//    here); with 180 / pi and the product rounded once each, t lies within 11 * 2^-53 * t of the
//    true angle, so g lies within 1e-14 of the true G = (180 / pi) acos(n) / 5 for t below 26
//    degrees, and h within 1e-14 of the true H = (180 / pi) atan2(|m|, |l|) / 15.
//
// 3. The polar angle without acos. For n in [0.9, 1], x = 1 - n is exact (Sterbenz) and lies in
//    [0, 0.1] (t up to 25.84 degrees, where floor(t / 5) is at most 5), and
//        acos(1 - x) = 2 asin(sqrt(x / 2)) = sqrt(2 x) sum_k a_k (x / 2)^k,
//        a_k = (2k)! / (4^k (k!)^2 (2k + 1)) = 1, 1/6, 3/40, 5/112, 35/1152, ...
//    All a_k are positive and decrease, so the sum cut after k = 3 falls short of the whole by
//    at most a_4 (x / 2)^4 / (1 - x / 2) <= 2.0e-7 for x <= 0.1, and G' = sqrt(x) (c0 + c1 x +
//    c2 x^2 + c3 x^3), c_k = (36 sqrt 2 / pi) a_k / 2^k, lies below G by at most
//    sqrt(0.1) (36 sqrt 2 / pi) 2.0e-7 = 1.03e-6. Rounding (the square root, four coefficients,
//    three products and three sums of positive terms, each 2^-53 relative) adds less than 1e-14.
//    n below 0.9 (t above 25.84 degrees, or no polar angle) is refused whatever the draws: its
//    lower node is 5.
//
// 4. The azimuth without atan2. Folded to the octant, r = min(|l|, |m|) / max(|l|, |m|) lies in
//    [0, 1] (one correctly rounded division, exact to 1.2e-16 also for subnormal l and m; a sum
//    |l| + |m| that is not finite goes to the exact code), and p = atan r, or 90 degrees - atan r
//    when |m| > |l|. atan has the Chebyshev expansion on [-1, 1]
//        atan r = 2 sum_k (-1)^k v^(2k+1) / (2k + 1) T_(2k+1)(r),   v = tan(pi / 8) = sqrt 2 - 1,
//    and |T_j| <= 1, so the series cut after T_11 is within 2 v^13 / (13 (1 - v^2)) = 1.96e-6
//    radians of atan r on all of [0, 1]: in units of 15 degrees, 7.50e-6. Written out in powers
//    of r, scaled by 12 / pi (radians to units of 15 degrees) and rounded to doubles, it is the
//    odd polynomial below; the coefficients' rounding and its evaluation on r <= 1 add less than
//    1e-14 (six coefficients below 4, some 16 roundings of 2^-53 each). max(|l|, |m|) is taken
//    no smaller than the least positive double, so l = m = 0 gives r = 0 and p = 0, as atan2 of
//    two zeros does; l = 0 gives r = 0 and H' = 6 exactly, as atan2(|m|, 0) gives 90 degrees.
//
// 5. The margins. v' = G' + (32767 - d) / 32767, rounded (below 1e-15 in all), lies within
//    1.03e-6 + 3e-14 of g + 1 - u for the polar node, and within 7.50e-6 + 3e-14 for the
//    azimuth node. A node is certain when v' lies farther than kPolarMargin = 2^-18 = 3.8e-6
//    (azimuth: kAzimuthMargin = 2^-16 = 1.5e-5) from a whole number: that is more than twice the
//    bound plus eta, and the part that the C library's last place and the exact code's roundings
//    can move is 10^8 times smaller than the margin. The node is then floor(v'). The polar angle
//    0.001 degrees below which the azimuth is moot and both signs are +1 (G = 0.0002) gets the
//    same margin: G' below it by more than the margin is node 101 whatever the draws, above it
//    by more is decided as above, and in between goes to the exact code, as does anything within
//    a margin of a whole number. Over random incidences and draws the share so handed on is
//    about 2 (2^-18 + 2^-16), 38 rays in 10^6.
//
// Every step is additions, products, one division and one square root, each correctly rounded
// by IEEE 754 with no fused multiply-add (the model is built with -ffp-contract=off), so the
// decision itself is the same on every platform and every x86-64 level; the exact path, and so
// every result, stays what the platform's acos and atan2 make of the rays that reach it.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "scatter_model/checks.h"
#include "scatter_model/generator.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"

namespace tabscatter {

// A ray's node and mirror signs: the storage slot 7 * polar node + azimuth node of its table.
struct NodeChoice {
  int slot = 0;
  MirrorSigns signs;
};

enum class NodeVerdict {
  kChosen,     // `choice` holds the node and signs the exact computation gives
  kRefused,    // the exact computation refuses the ray
  kUncertain,  // too close to a change of node: leave it to ChooseTable, which computes the angles
};

namespace node_bounds {

// Polar angle: G = t / 5 from x = 1 - n, G' = sqrt(x) (c0 + c1 x + c2 x^2 + c3 x^3), within
// 1.03e-6 below G for x in [0, 0.1] (point 3 of the file comment).
inline constexpr double kLeastCosine = 0.9;  // below it, t > 25.84 degrees: refused
inline constexpr double kPolar0 = 16.20569369082791;
inline constexpr double kPolar1 = 1.3504744742356591;
inline constexpr double kPolar2 = 0.3038567567030233;
inline constexpr double kPolar3 = 0.09043355854256646;

// Azimuth in units of 15 degrees on the octant: H' = r (a0 + a1 r^2 + ... + a5 r^10), within
// 7.50e-6 of (12 / pi) atan r for r in [0, 1] (point 4).
inline constexpr double kAzimuth0 = 3.8196211973747984;
inline constexpr double kAzimuth1 = -1.2703173959053076;
inline constexpr double kAzimuth2 = 0.7381044466909393;
inline constexpr double kAzimuth3 = -0.44205390382549853;
inline constexpr double kAzimuth4 = 0.1984364154387056;
inline constexpr double kAzimuth5 = -0.043796166865513526;

// How far from a whole number v' must lie for its node to be certain (point 5).
inline constexpr double kPolarMargin = 1.0 / (1 << 18);
inline constexpr double kAzimuthMargin = 1.0 / (1 << 16);
inline constexpr std::uint64_t kSignBit = 1ull << 63;
// t = 0.001 degrees, in units of 5 degrees.
inline constexpr double kPolarZero = kPolarZeroThreshold / 5.0;

}  // namespace node_bounds

// G' = sqrt(x) (c0 + c1 x + c2 x^2 + c3 x^3): the polar angle acos(1 - x) in units of 5 degrees,
// at most 1.03e-6 below it for x in [0, 0.1] (point 3 of the file comment).
inline double PolarAngleInSteps(double x) {
  using namespace node_bounds;
  return std::sqrt(x) * (kPolar0 + x * (kPolar1 + x * (kPolar2 + x * kPolar3)));
}

// H': the folded azimuth atan2(am, al) in units of 15 degrees, within 7.50e-6 of it for any
// am, al >= 0 whose sum is finite, and 0 for am = al = 0 as atan2 gives (point 4). Taken through
// the octant, r = min / max, and back: 6 - H' on the far side of 45 degrees, chosen by masks
// rather than a branch, which azimuths spread over the circle would mispredict half the time.
inline double AzimuthInSteps(double al, double am) {
  using namespace node_bounds;
  const double least = std::min(al, am);
  const double most = std::max(al, am);
  const double r = least / (most < DBL_TRUE_MIN ? DBL_TRUE_MIN : most);  // 0 when al = am = 0
  // In pairs (Estrin's scheme) rather than by Horner's rule: the same terms on two chains half as
  // long, on the path every ray waits for.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double octant =
      r * ((kAzimuth0 + kAzimuth1 * r2) +
           r4 * ((kAzimuth2 + kAzimuth3 * r2) + r4 * (kAzimuth4 + kAzimuth5 * r2)));
  const std::uint64_t far_side = -static_cast<std::uint64_t>(am > al);  // all ones or none
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(6.0) & far_side) +
         std::bit_cast<double>(std::bit_cast<std::uint64_t>(octant) ^ (far_side & kSignBit));
}

// The node and signs of ChooseTable, from n, l and m with products, one division and one square
// root, for the draws draw_u1 and draw_u2 (1..32767); kUncertain when the bounds of the file
// comment cannot settle it.
inline NodeVerdict ChooseNodeWithoutAngles(const Direction& k, int draw_u1, int draw_u2,
                                           NodeChoice& choice) {
  using namespace node_bounds;
  // Zero draws never come here: the caller draws them again or restarts (ScatterRay).
  TABSCATTER_DCHECK(draw_u1 >= 1 && draw_u1 <= kDrawMax && draw_u2 >= 1 && draw_u2 <= kDrawMax);
  // Beyond 25.84 degrees (lower polar node 5), toward -z, or no polar angle (n outside -1..1
  // or not a number): refused by the exact code too, whatever the draws.
  if (!(k.n >= kLeastCosine && k.n <= 1.0)) return NodeVerdict::kRefused;
  // l or m not finite (refused), or so large that their sum overflows: left to the exact code.
  const double al = std::fabs(k.l), am = std::fabs(k.m);
  if (!(al + am <= DBL_MAX)) return NodeVerdict::kUncertain;

  const double polar = PolarAngleInSteps(1.0 - k.n);
  if (polar < kPolarZero + kPolarMargin) {
    // Below 0.001 degrees the exact code sets t = p = 0 and both signs +1: no fraction exceeds a
    // draw, so the node is 101 (slot 0) whatever the draws.
    if (!(polar <= kPolarZero - kPolarMargin)) return NodeVerdict::kUncertain;
    choice.slot = 0;
    choice.signs = MirrorSigns{};
    return NodeVerdict::kChosen;
  }
  const double azimuth = AzimuthInSteps(al, am);

  // v' = G' + 1 - u and H' + 1 - u2; the node is floor(v') when v' lies farther than the margin
  // from a whole number, that is when its part after the point lies within the margin's reach of
  // 1/2. v' is never negative or not a number, so truncation is floor.
  constexpr double kUnit = 1.0 / kDrawMax;
  const double polar_v = polar + (kDrawMax - draw_u1) * kUnit;
  const double azimuth_v = azimuth + (kDrawMax - draw_u2) * kUnit;
  const int theta_node = static_cast<int>(polar_v);
  const int phi_node = static_cast<int>(azimuth_v);
  if (!(std::fabs((polar_v - theta_node) - 0.5) < 0.5 - kPolarMargin &&
        std::fabs((azimuth_v - phi_node) - 0.5) < 0.5 - kAzimuthMargin)) {
    return NodeVerdict::kUncertain;
  }
  if (theta_node >= kThetaNodes) return NodeVerdict::kRefused;
  // H' is at most 6 (plus its bound) and v' below 7 unless within the margin of it, which went
  // to the exact code above: the azimuth node is 0..6, the polar node 0..4.
  TABSCATTER_DCHECK(theta_node >= 0 && phi_node >= 0 && phi_node < kPhiNodes);
  choice.slot = kPhiNodes * theta_node + phi_node;
  choice.signs.sx = k.l < 0.0 ? -1.0 : 1.0;
  choice.signs.sy = k.m < 0.0 ? -1.0 : 1.0;
  return NodeVerdict::kChosen;
}

}  // namespace tabscatter
