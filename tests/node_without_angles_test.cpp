// The node chosen without acos and atan2 (ChooseNodeWithoutAngles, and the export that uses it)
// against the per-ray table choice as it was computed before, with the angles: kept here as the
// reference, copied from the per-ray path (PolarAngleAndAzimuth, the lower nodes by NodeBelow,
// the fractions and the comparisons with the draws), so that no later change to the library can
// move the reference along with it.
//
// The node must be the reference's for every ray the fast decision settles (kChosen, kRefused),
// bit for bit in the mirror signs; the rest (kUncertain) goes to the general path, which computes
// the angles. The rays are where a wrong bound would show: incidences at and a hair either side
// of every node boundary and of the draw thresholds of both fractions (1e-15 to 1e-7 degrees, and
// a few margins' widths, where the fast decision takes over), exact ties of a fraction and its
// draw (the lower node is taken), the polar angle 0.001 degrees below which the azimuth and the
// signs are moot, signed zeros, the axes, all four quadrants, directions with no polar angle, and
// random incidences and draws. The same rays then go through the exported function and must give
// the reference's result to the bit.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host_interface/tabscatter.h"
#include "scatter_model/direction_sampling.h"
#include "scatter_model/generator.h"
#include "scatter_model/node_choice.h"
#include "scatter_model/table_choice.h"
#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

// ---- The reference: the table choice with acos and atan2, as the per-ray path made it ------------

namespace reference {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

bool PolarAngleAndAzimuth(const Direction& k, double& theta, double& phi, MirrorSigns& signs) {
  if (!(k.n >= -1.0 && k.n <= 1.0) || !std::isfinite(k.l) || !std::isfinite(k.m)) return false;
  theta = std::acos(k.n) * kDegreesPerRadian;
  phi = 0.0;
  signs = MirrorSigns{};
  if (theta < 0.001) {
    theta = 0.0;
  } else {
    signs.sx = k.l < 0.0 ? -1.0 : 1.0;
    signs.sy = k.m < 0.0 ? -1.0 : 1.0;
    phi = std::atan2(std::fabs(k.m), std::fabs(k.l)) * kDegreesPerRadian;
  }
  return true;
}

// floor(angle / step), capped at `count`, by exact comparisons.
template <int count>
int NodeBelow(double angle, double step) {
  int node = 0;
  for (int i = 1; i <= count; ++i) node += angle >= i * step ? 1 : 0;
  return node;
}

struct Fractions {
  bool placed = false;
  double theta = 0.0, phi = 0.0;
  int theta_base = 0, phi_base = 0;
  double theta_fraction = 0.0, phi_fraction = 0.0;
  MirrorSigns signs;
};

Fractions Place(const Direction& k) {
  Fractions f;
  f.placed = reference::PolarAngleAndAzimuth(k, f.theta, f.phi, f.signs);
  if (!f.placed) return f;
  f.theta_base = NodeBelow<kThetaNodes>(f.theta, 5.0);
  f.phi_base = NodeBelow<kPhiNodes - 1>(f.phi, 15.0);
  f.theta_fraction = (f.theta - 5.0 * f.theta_base) * 0.2;
  f.phi_fraction = (f.phi - 15.0 * f.phi_base) / 15.0;
  return f;
}

struct Node {
  bool refused = true;
  int slot = 0;
  MirrorSigns signs;
};

Node ChooseNode(const Direction& k, int draw_u1, int draw_u2) {
  const Fractions f = Place(k);
  Node node;
  if (!f.placed) return node;
  const int theta_node = f.theta_base + (f.theta_fraction > UnitOfDraw(draw_u1) ? 1 : 0);
  const int phi_node = f.phi_base + (f.phi_fraction > UnitOfDraw(draw_u2) ? 1 : 0);
  if (theta_node >= kThetaNodes) return node;
  node.refused = false;
  node.slot = kPhiNodes * theta_node + phi_node;
  node.signs = f.signs;
  return node;
}

// One whole ray after the normal test, as the per-ray path made it: a zero among the first four
// draws hands the ray to ChooseTable and SampleDirection; otherwise the node above, then the
// sampling loop from the generator past the two draws of the choice. A result that is not finite
// is refused.
bool Ray(const Direction& k, const Direction& normal, double seed_slot, const ScatterTableSet& set,
         Direction& out) {
  if (std::fabs(normal.n) < 0.9999999) return false;
  const std::uint32_t seed = SeedFromSlot(seed_slot);
  Generator generator(seed);
  const int d1 = generator.Draw(), d2 = generator.Draw(), d3 = generator.Draw(),
            d4 = generator.Draw();
  auto finite = [&] {
    return std::isfinite(out.l) && std::isfinite(out.m) && std::isfinite(out.n);
  };
  if (d1 == 0 || d2 == 0 || d3 == 0 || d4 == 0) {
    Generator again(seed);
    TableChoice choice;
    MirrorSigns signs;
    return ChooseTable(k, again, set, choice, signs) &&
           SampleDirection(k, normal, signs, choice.table, again, out) && finite();
  }
  const Node node = ChooseNode(k, d1, d2);
  if (node.refused) return false;
  Generator again(seed);
  again.Draw();
  again.Draw();
  return SampleDirection(k, normal, node.signs, TableAt(set, node.slot), again, out) && finite();
}

}  // namespace reference

// ---- Incidences -----------------------------------------------------------------------------

std::string Describe(const Direction& k) {
  std::ostringstream s;
  s.precision(17);
  s << "(" << k.l << ", " << k.m << ", " << k.n << ")";
  return s.str();
}

// The unit direction at polar angle theta and azimuth phi (degrees), in all four quadrants:
// phi, 180 - phi, 180 + phi and 360 - phi, that is every sign of l and of m.
void AddQuadrants(std::vector<Direction>& out, const Direction& k) {
  out.push_back({k.l, k.m, k.n});
  out.push_back({-k.l, k.m, k.n});
  out.push_back({k.l, -k.m, k.n});
  out.push_back({-k.l, -k.m, k.n});
}

// Offsets "a hair either side" of a boundary, in degrees, and a few widths of the fast decision's
// margins, where it takes over: 5 kPolarMargin degrees = 1.9e-5, 15 kAzimuthMargin = 2.3e-4.
const std::vector<double>& Hairs() {
  static const std::vector<double> hairs = [] {
    std::vector<double> h{0.0};
    for (double d : {1e-15, 3e-15, 1e-14,  1e-13, 1e-12, 1e-11, 1e-10, 1e-9,   1e-8, 1e-7,
                     1e-6,  1e-5,  1.5e-5, 2e-5,  4e-5,  1e-4,  2e-4,  2.5e-4, 5e-4, 1e-3}) {
      h.push_back(d);
      h.push_back(-d);
    }
    return h;
  }();
  return hairs;
}

// The doubles n nearest cos(theta degrees), `ulps` on either side: rays whose rounded polar angle
// sits on, and within a few units in the last place of, theta.
void AddCosinesAround(std::vector<double>& out, double theta, int ulps) {
  double n = std::cos(theta / reference::kDegreesPerRadian);
  for (int i = 0; i < ulps; ++i) n = std::nextafter(n, 2.0);
  for (int i = 0; i <= 2 * ulps; ++i, n = std::nextafter(n, 0.0)) out.push_back(n);
}

// Unit directions at (theta, phi) degrees, phi as given (first quadrant).
Direction At(double theta, double phi) { return DirectionFromAngles(theta, phi); }

// A direction with cosine n and azimuth phi (degrees): l and m scaled to unit length.
Direction WithCosine(double n, double phi) {
  const double s = std::sqrt(std::fmax(0.0, 1.0 - n * n));
  const double p = phi / reference::kDegreesPerRadian;
  return {s * std::cos(p), s * std::sin(p), n};
}

// ---- The decision against the reference ---------------------------------------------------------

struct Tally {
  long chosen = 0, refused = 0, uncertain = 0, rays = 0;
  int faults = 0;
};

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One ray and one pair of draws: a settled decision must be the reference's.
void Check(const Direction& k, int d1, int d2, Tally& tally) {
  NodeChoice got;
  const NodeVerdict verdict = ChooseNodeWithoutAngles(k, d1, d2, got);
  const reference::Node want = reference::ChooseNode(k, d1, d2);
  ++tally.rays;
  bool same = true;
  switch (verdict) {
    case NodeVerdict::kChosen:
      ++tally.chosen;
      same = !want.refused && got.slot == want.slot && SameBits(got.signs.sx, want.signs.sx) &&
             SameBits(got.signs.sy, want.signs.sy);
      break;
    case NodeVerdict::kRefused:
      ++tally.refused;
      same = want.refused;
      break;
    case NodeVerdict::kUncertain:
      ++tally.uncertain;
      break;
  }
  if (!same && ++tally.faults <= 10) {
    ADD_FAILURE() << "k " << Describe(k) << " draws " << d1 << ", " << d2 << ": fast "
                  << (verdict == NodeVerdict::kRefused
                          ? std::string("refused")
                          : "slot " + std::to_string(got.slot) + " signs " +
                                std::to_string(got.signs.sx) + ", " + std::to_string(got.signs.sy))
                  << ", reference "
                  << (want.refused ? std::string("refused")
                                   : "slot " + std::to_string(want.slot) + " signs " +
                                         std::to_string(want.signs.sx) + ", " +
                                         std::to_string(want.signs.sy));
  }
}

// Draws that meet every part of a fraction's range, the ends above all (1, 32767 and their
// neighbours decide the rays on a node boundary).
const std::vector<int>& SpreadDraws() {
  static const std::vector<int> draws = [] {
    std::vector<int> d;
    for (int i = 1; i <= 6; ++i) d.push_back(i);
    for (int i = 251; i < kDrawMax - 6; i += 251) d.push_back(i);
    for (int i = kDrawMax - 5; i <= kDrawMax; ++i) d.push_back(i);
    return d;
  }();
  return draws;
}

// Every incidence with every spread draw for u1 and for u2 (paired both ways round).
void CheckWithSpreadDraws(const std::vector<Direction>& incidences, Tally& tally) {
  const std::vector<int>& draws = SpreadDraws();
  for (const Direction& k : incidences) {
    for (std::size_t i = 0; i < draws.size(); ++i) {
      Check(k, draws[i], draws[i], tally);
      Check(k, draws[i], draws[draws.size() - 1 - i], tally);
    }
  }
}

// Both outcomes of the fast decision must occur, or agreement means little.
void ExpectBothOutcomes(const Tally& t) {
  EXPECT_EQ(t.faults, 0) << "of " << t.rays << " rays";
  EXPECT_GT(t.chosen + t.refused, 0);
  EXPECT_GT(t.uncertain, 0);
}

TEST(NodeWithoutAngles, AtAndAroundEveryPolarNodeBoundary) {
  std::vector<Direction> incidences;
  for (int node = 0; node <= kThetaNodes + 1; ++node) {
    std::vector<double> cosines;
    AddCosinesAround(cosines, 5.0 * node, 24);
    for (double hair : Hairs()) {
      if (5.0 * node + hair > 0.0)
        cosines.push_back(std::cos((5.0 * node + hair) / reference::kDegreesPerRadian));
    }
    for (double n : cosines) {
      for (double phi : {0.0, 7.3, 37.9, 45.0, 81.2}) AddQuadrants(incidences, WithCosine(n, phi));
    }
  }
  Tally tally;
  CheckWithSpreadDraws(incidences, tally);
  ExpectBothOutcomes(tally);
}

TEST(NodeWithoutAngles, AtAndAroundEveryAzimuthNodeBoundary) {
  std::vector<Direction> incidences;
  for (double theta : {0.5, 3.7, 12.0, 17.4, 22.9}) {
    const double n = std::cos(theta / reference::kDegreesPerRadian);
    const double s = std::sin(theta / reference::kDegreesPerRadian);
    for (int node = 0; node < kPhiNodes; ++node) {
      for (double hair : Hairs()) {
        const double phi = 15.0 * node + hair;
        if (phi >= 0.0 && phi <= 90.0) AddQuadrants(incidences, WithCosine(n, phi));
      }
      // m stepped by units in the last place about l tan(15 node): the rounded azimuth on and
      // next to the boundary.
      if (node > 0 && node < kPhiNodes - 1) {
        const double p = 15.0 * node / reference::kDegreesPerRadian;
        const double l = s * std::cos(p);
        double m = s * std::sin(p);
        for (int i = 0; i < 16; ++i) m = std::nextafter(m, 1.0);
        for (int i = 0; i <= 32; ++i, m = std::nextafter(m, 0.0))
          AddQuadrants(incidences, {l, m, n});
      }
    }
  }
  Tally tally;
  CheckWithSpreadDraws(incidences, tally);
  ExpectBothOutcomes(tally);
}

// A polar angle 5 (node + u) +- a hair, with u = d / 32767, against the draws d - 1, d, d + 1:
// the fraction a hair either side of its draw; likewise the azimuth 15 (node + u).
TEST(NodeWithoutAngles, AtAndAroundTheDrawThresholdsOfBothFractions) {
  Tally tally;
  Generator pick(4242);
  for (int i = 0; i < 160; ++i) {
    int d = 1 + pick.Draw() % (kDrawMax - 2);
    if (i < 4) d = i < 2 ? 1 + i : kDrawMax - 3 + i;  // the extreme draws too
    const double u = UnitOfDraw(d);
    const int theta_node = i % kThetaNodes;
    const int phi_node = i % (kPhiNodes - 1);
    for (double hair : Hairs()) {
      const double theta = 5.0 * (theta_node + u) + hair;
      const double phi = 15.0 * (phi_node + u) + hair * 3.0;
      std::vector<Direction> incidences;
      if (theta > 0.0) AddQuadrants(incidences, At(theta, 33.0 + i % 20));
      if (phi >= 0.0 && phi <= 90.0) AddQuadrants(incidences, At(2.5 + 0.1 * (i % 150), phi));
      for (const Direction& k : incidences) {
        for (int dd = std::max(1, d - 1); dd <= std::min(kDrawMax, d + 1); ++dd) {
          Check(k, dd, dd, tally);
          Check(k, dd, kDrawMax + 1 - dd, tally);
          Check(k, kDrawMax + 1 - dd, dd, tally);
        }
      }
    }
  }
  ExpectBothOutcomes(tally);
}

// A fraction exactly equal to its draw takes the lower node. Ties are found by stepping the
// cosine (polar) or m (azimuth) by units in the last place about the threshold; each must be
// one, and must go to the exact computation or give the lower node.
TEST(NodeWithoutAngles, ExactTiesOfAFractionAndItsDrawTakeTheLowerNode) {
  Tally tally;
  int polar_ties = 0, azimuth_ties = 0;
  Generator pick(777);
  for (int i = 0; i < 4000; ++i) {
    const int d = 1 + pick.Draw() % (kDrawMax - 1);
    const double u = UnitOfDraw(d);
    const double theta = 5.0 * (i % 4 + u);
    std::vector<double> cosines;
    AddCosinesAround(cosines, theta, 40);
    for (double n : cosines) {
      const Direction k = WithCosine(n, 20.0 + i % 50);
      const reference::Fractions f = reference::Place(k);
      if (f.theta_fraction != u) continue;
      ++polar_ties;
      EXPECT_EQ(reference::ChooseNode(k, d, kDrawMax).slot, kPhiNodes * f.theta_base + f.phi_base);
      std::vector<Direction> quadrants;
      AddQuadrants(quadrants, k);
      for (const Direction& q : quadrants) Check(q, d, 1 + (d * 7) % kDrawMax, tally);
    }
    if (i % 10 != 0) continue;
    const double phi = 15.0 * (i % 5 + u);
    const double s = std::sin(12.0 / reference::kDegreesPerRadian);
    const double l = s * std::cos(phi / reference::kDegreesPerRadian);
    double m = s * std::sin(phi / reference::kDegreesPerRadian);
    for (int j = 0; j < 40; ++j) m = std::nextafter(m, 1.0);
    for (int j = 0; j <= 80; ++j, m = std::nextafter(m, 0.0)) {
      const Direction k{l, m, std::cos(12.0 / reference::kDegreesPerRadian)};
      const reference::Fractions f = reference::Place(k);
      if (f.phi_fraction != u) continue;
      ++azimuth_ties;
      std::vector<Direction> quadrants;
      AddQuadrants(quadrants, k);
      for (const Direction& q : quadrants) Check(q, 1 + (d * 7) % kDrawMax, d, tally);
    }
  }
  EXPECT_GT(polar_ties, 20);
  EXPECT_GT(azimuth_ties, 20);
  EXPECT_EQ(tally.faults, 0);
  // A tie lies nearer its draw than any margin: the fast decision never settles one.
  EXPECT_EQ(tally.chosen + tally.refused, 0);
}

// The ray of seed 0 at this incidence has an azimuth fraction equal to its draw u2, on a polar
// angle a few units in the last place above 10 degrees: the lower azimuth node is taken.
TEST(NodeWithoutAngles, TheTieOfSeedZeroIsATieAndTakesTheLowerNode) {
  const Direction k{0.17194600747453548, 0.024254074309542083, 0.98480775301220802};
  Generator g(0);
  const int d1 = g.Draw(), d2 = g.Draw();
  const reference::Fractions f = reference::Place(k);
  ASSERT_TRUE(f.placed);
  EXPECT_EQ(f.phi_fraction, UnitOfDraw(d2)) << "not a tie of the azimuth fraction";
  EXPECT_EQ(f.theta_base, 2);
  const reference::Node want = reference::ChooseNode(k, d1, d2);
  ASSERT_FALSE(want.refused);
  EXPECT_EQ(want.slot, kPhiNodes * 2 + f.phi_base) << "the lower azimuth node";
  NodeChoice got;
  EXPECT_EQ(ChooseNodeWithoutAngles(k, d1, d2, got), NodeVerdict::kUncertain);
}

// Below 0.001 degrees the azimuth is moot and both signs are +1 whatever l and m are; at and
// above it they follow l and m.
TEST(NodeWithoutAngles, AroundThePolarAngleBelowWhichTheAzimuthIsMoot) {
  std::vector<Direction> incidences;
  std::vector<double> cosines;
  AddCosinesAround(cosines, 0.001, 24);
  for (double hair : Hairs()) {
    for (double scale : {1e-3, 1e-2, 0.1, 1.0}) {
      const double theta = 0.001 + hair * scale;
      if (theta > 0.0) cosines.push_back(std::cos(theta / reference::kDegreesPerRadian));
    }
  }
  cosines.push_back(1.0);
  cosines.push_back(std::nextafter(1.0, 0.0));
  for (double n : cosines) {
    for (double phi : {0.0, 10.0, 44.0, 46.0, 77.0, 90.0})
      AddQuadrants(incidences, WithCosine(n, phi));
  }
  Tally tally;
  CheckWithSpreadDraws(incidences, tally);
  ExpectBothOutcomes(tally);
}

// Signed zeros, the axes, and directions that are not of unit length or have no polar angle.
std::vector<Direction> SpecialIncidences() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double c12 = std::cos(12.0 / reference::kDegreesPerRadian);
  const double s12 = std::sin(12.0 / reference::kDegreesPerRadian);
  std::vector<Direction> k;
  for (double n : {1.0, 0.99999999, 0.99, 0.95, 0.5, -1.0}) {
    for (double l : {0.0, -0.0}) {
      for (double m : {0.0, -0.0}) k.push_back({l, m, n});
    }
  }
  for (double z : {0.0, -0.0}) {
    AddQuadrants(k, {z, s12, c12});  // azimuth 90 exactly (l = 0)
    AddQuadrants(k, {s12, z, c12});  // azimuth 0 exactly (m = 0)
  }
  AddQuadrants(k, {s12 / std::sqrt(2.0), s12 / std::sqrt(2.0), c12});  // 45 degrees
  AddQuadrants(k, {0.1, 0.1, 0.9});                                    // not of unit length
  AddQuadrants(k, {2.0, 3.0, 0.95});
  AddQuadrants(k, {1e200, 1e200, 0.95});
  AddQuadrants(k, {DBL_MAX, DBL_MAX / 3.0, 0.99});  // l + m overflows
  AddQuadrants(k, {1e-310, 3e-310, 0.99});          // subnormal l and m
  AddQuadrants(k, {DBL_TRUE_MIN, 0.0, 0.99});
  AddQuadrants(k, {0.0, DBL_TRUE_MIN, 0.99});
  AddQuadrants(k, {1e-300, 1e-300, 0.999});
  for (double n : {std::nextafter(1.0, 2.0), 1.5, std::nextafter(-1.0, -2.0), nan, inf, -inf}) {
    AddQuadrants(k, {0.1, 0.1, n});  // no polar angle
  }
  for (double bad : {inf, nan}) {
    AddQuadrants(k, {bad, 0.1, 0.99});
    AddQuadrants(k, {0.1, bad, 0.99});
  }
  // Where refusal begins: n of 0.9 (25.84 degrees) and its neighbours, 25 and 20 degrees.
  std::vector<double> cosines{0.9, std::nextafter(0.9, 0.0), std::nextafter(0.9, 1.0)};
  AddCosinesAround(cosines, 25.0, 8);
  for (double n : cosines) AddQuadrants(k, WithCosine(n, 33.0));
  for (double n : {-0.5, 0.0, 0.3, 0.8999}) AddQuadrants(k, WithCosine(n, 33.0));  // toward -z too
  return k;
}

TEST(NodeWithoutAngles, SignedZerosAxesAndDirectionsWithoutAPolarAngle) {
  Tally tally;
  CheckWithSpreadDraws(SpecialIncidences(), tally);
  EXPECT_EQ(tally.faults, 0);
  EXPECT_GT(tally.refused, 0);
  EXPECT_GT(tally.chosen, 0);
}

TEST(NodeWithoutAngles, RandomIncidencesAndDraws) {
  Tally tally;
  Generator g(20261215);
  for (int i = 0; i < 400000; ++i) {
    const double theta = 27.0 * g.UnitDraw() + g.UnitDraw() / 32767.0;
    const double phi = 360.0 * g.UnitDraw() + g.UnitDraw() / 32767.0;
    Direction k = At(theta, phi);
    if (i % 5 == 0) {  // not of unit length: l and m scaled, n as it is
      const double scale = 0.25 + 4.0 * g.UnitDraw();
      k.l *= scale;
      k.m *= scale;
    }
    Check(k, 1 + g.Draw() % kDrawMax, 1 + g.Draw() % kDrawMax, tally);
  }
  ExpectBothOutcomes(tally);
  // The margins hand on about 4 (2^-18 + 2^-16) of the rays at random: some 80 in 10^6 here,
  // with rays beyond 20 degrees that are refused by their lower node alone.
  EXPECT_LT(tally.uncertain, tally.rays / 2000);
}

// The bounds the margins rest on, measured against the C library's long double acos and atan2:
// G' from below, within 1.03e-6, over x in [0, 0.1]; H' within 7.50e-6 over the quarter circle.
TEST(NodeWithoutAngles, PolarAndAzimuthStayWithinTheirBounds) {
  const long double steps_per_radian = 180.0L / (5.0L * 3.14159265358979323846264338327950288L);
  double worst_below = 0.0, worst_above = 0.0;
  for (int i = 0; i <= 1000000; ++i) {
    const double x = 0.1 * i / 1000000.0;
    const long double exact = std::acos(1.0L - x) * steps_per_radian;
    const double error = static_cast<double>(exact - PolarAngleInSteps(x));
    worst_below = std::fmax(worst_below, error);
    worst_above = std::fmax(worst_above, -error);
  }
  EXPECT_LE(worst_below, 1.03e-6);
  EXPECT_LE(worst_above, 1e-14);
  EXPECT_GT(worst_below, 0.5e-6);  // the bound is close, not loose by orders of magnitude

  double worst = 0.0;
  for (int i = 0; i <= 1000000; ++i) {
    const long double p = 1.5707963267948966L * i / 1000000.0L;
    const double al = static_cast<double>(std::cos(p)), am = static_cast<double>(std::sin(p));
    const long double exact =
        std::atan2(static_cast<long double>(am), static_cast<long double>(al)) *
        (12.0L / 3.14159265358979323846264338327950288L);
    worst = std::fmax(worst, static_cast<double>(std::fabs(exact - AzimuthInSteps(al, am))));
  }
  EXPECT_LE(worst, 7.50e-6);
  EXPECT_GT(worst, 3e-6);
  EXPECT_EQ(AzimuthInSteps(0.0, 0.0), 0.0);
  EXPECT_EQ(AzimuthInSteps(0.0, 0.3), 6.0);
  EXPECT_EQ(AzimuthInSteps(0.3, 0.0), 0.0);
}

// ---- Through the export -------------------------------------------------------------------------

// A seed whose draw number `position` (0 or 1) is `draw`: the first in a table of 2^21 seeds.
class SeedsByDraw {
 public:
  SeedsByDraw() : first_(2 * (kDrawMax + 1), -1) {
    for (std::int64_t seed = 0; seed < (1 << 21); ++seed) {
      Generator g(static_cast<std::uint32_t>(seed));
      const int d1 = g.Draw(), d2 = g.Draw();
      if (first_[d1] < 0) first_[d1] = seed;
      if (first_[kDrawMax + 1 + d2] < 0) first_[kDrawMax + 1 + d2] = seed;
    }
  }
  // -1 when none of the seeds has it.
  std::int64_t Seed(int position, int draw) const {
    return first_[position * (kDrawMax + 1) + draw];
  }

 private:
  std::vector<std::int64_t> first_;
};

struct ExportRay {
  Direction k;
  double seed;
};

// Every ray through the exported function, on a table set whose nodes differ (so a wrong node
// shows in the direction), and the reference's result to the bit.
void ExpectExportGivesTheReference(const std::vector<ExportRay>& rays) {
  TempDir dir;
  auto set = NewTableSet();
  FillRealistic(*set);
  WriteSet(dir.str(), *set);
  FreshLibrary library;
  ASSERT_TRUE(library.loaded());
  int differ = 0, scattered = 0, uncertain = 0;
  for (const ExportRay& ray : rays) {
    DataBlock block;
    block.SetDirectory(dir.str());
    block.SetRay(ray.k, {0.0, 0.0, 1.0}, ray.seed, 0.5);
    const std::int32_t code = library.Scatter(block.data());
    const auto got = block.Direction();
    Direction want;
    const bool ok = reference::Ray(ray.k, {0.0, 0.0, 1.0}, ray.seed, *set, want);
    if (!ok) want = ray.k;  // a refused ray keeps its direction in the data block
    const bool same = code == (ok ? 0 : -1) && SameBits(got[0], want.l) &&
                      SameBits(got[1], want.m) && SameBits(got[2], want.n);
    scattered += code == 0;
    Generator g(SeedFromSlot(ray.seed));
    const int d1 = g.Draw(), d2 = g.Draw();
    NodeChoice ignored;
    uncertain += d1 != 0 && d2 != 0 &&
                 ChooseNodeWithoutAngles(ray.k, d1, d2, ignored) == NodeVerdict::kUncertain;
    if (!same && ++differ <= 10) {
      ADD_FAILURE() << "k " << Describe(ray.k) << " seed " << ray.seed << ": export " << code
                    << " (" << got[0] << ", " << got[1] << ", " << got[2] << "), reference "
                    << (ok ? 0 : -1) << " (" << want.l << ", " << want.m << ", " << want.n << ")";
    }
  }
  EXPECT_EQ(differ, 0) << "of " << rays.size() << " rays";
  EXPECT_GT(scattered, 0);
  EXPECT_GT(uncertain, 0);
}

TEST(NodeWithoutAngles, ExportGivesTheReferenceOnBoundariesTiesAndSpecialRays) {
  const SeedsByDraw seeds;
  std::vector<ExportRay> rays;
  // The tie of seed 0.
  rays.push_back({{0.17194600747453548, 0.024254074309542083, 0.98480775301220802}, 0.0});
  // Node boundaries and the polar angle 0.001, at and a hair either side, with seeds whose first
  // draw (polar) or second (azimuth) is 1, 2, 32766 or 32767: the draws that decide there.
  std::vector<Direction> incidences;
  for (int node = 0; node <= kThetaNodes; ++node) {
    for (double hair : Hairs()) {
      const double theta = (node == 0 ? 0.001 : 5.0 * node) + hair;
      if (theta > 0.0) AddQuadrants(incidences, At(theta, 21.0 + node));
    }
  }
  for (int node = 0; node < kPhiNodes; ++node) {
    for (double hair : Hairs()) {
      const double phi = 15.0 * node + hair;
      if (phi >= 0.0 && phi <= 90.0) AddQuadrants(incidences, At(13.0, phi));
    }
  }
  for (const Direction& k : incidences) {
    for (int position : {0, 1}) {
      for (int draw : {1, 2, 3, 16384, kDrawMax - 2, kDrawMax - 1, kDrawMax}) {
        const std::int64_t seed = seeds.Seed(position, draw);
        if (seed >= 0) rays.push_back({k, static_cast<double>(seed)});
      }
    }
  }
  // Draw thresholds: the fraction a hair either side of the first (polar) or second (azimuth)
  // draw of the ray's seed.
  Generator pick(99);
  for (int i = 0; i < 300; ++i) {
    const auto seed = static_cast<std::uint32_t>(pick.Draw()) * 65536u + pick.Draw();
    Generator g(seed);
    const double u1 = g.UnitDraw(), u2 = g.UnitDraw();
    for (double hair : Hairs()) {
      std::vector<Direction> near;
      const double theta = 5.0 * (i % 4 + u1) + hair;
      const double phi = 15.0 * (i % 6 + u2) + hair;
      if (theta > 0.0) AddQuadrants(near, At(theta, 10.0 + i % 70));
      if (phi >= 0.0 && phi <= 90.0) AddQuadrants(near, At(1.0 + i % 19, phi));
      for (const Direction& k : near) rays.push_back({k, static_cast<double>(seed)});
    }
  }
  // Exact ties, with the seed whose draw equals the fraction.
  for (int i = 0; i < 300; ++i) {
    const int d = 1 + pick.Draw() % (kDrawMax - 1);
    const std::int64_t seed = seeds.Seed(0, d);
    if (seed < 0) continue;
    std::vector<double> cosines;
    AddCosinesAround(cosines, 5.0 * (i % 4 + UnitOfDraw(d)), 40);
    for (double n : cosines) {
      const Direction k = WithCosine(n, 5.0 + i % 80);
      if (reference::Place(k).theta_fraction != UnitOfDraw(d)) continue;
      std::vector<Direction> quadrants;
      AddQuadrants(quadrants, k);
      for (const Direction& q : quadrants) rays.push_back({q, static_cast<double>(seed)});
    }
  }
  for (const Direction& k : SpecialIncidences()) {
    for (double seed : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) rays.push_back({k, seed});
  }
  // Random incidences over the grid and beyond it.
  Generator g(5150);
  for (int i = 0; i < 20000; ++i) {
    rays.push_back({At(26.0 * g.UnitDraw(), 360.0 * g.UnitDraw()),
                    static_cast<double>(g.Draw()) * 65536.0 + g.Draw()});
  }
  ExpectExportGivesTheReference(rays);
}

}  // namespace
}  // namespace tabscatter::testing
