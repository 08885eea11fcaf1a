// The exported entry points, called through a freshly loaded copy of the shared library exactly
// as a host calls them: parameter names, output slots, the normal test, the one-time lazy load and
// its failures, seeds, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/library_loader.h"
#include "tests/support/table_fixtures.h"

namespace tabscatter::testing {
namespace {

// Nothing may be thrown into the host: both entry points, and the load they run, are declared
// unable to throw (the load turns any exception into a failed load).
static_assert(noexcept(UserScatterDefinition(nullptr)));
static_assert(noexcept(UserParamNames(nullptr)));
static_assert(noexcept(EnsureTableSetLoaded(nullptr)));

TEST(UserParamNames, NamesParameterOneOnly) {
  FreshLibrary library;
  struct Case {
    signed char number;
    const char* name;
  } cases[] = {{1, "Transmission"}, {0, ""}, {2, ""}, {3, ""}, {-1, ""}, {127, ""}};
  for (const Case& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    buffer[0] = static_cast<char>(c.number);
    EXPECT_EQ(library.ParamNames(buffer), 0);
    EXPECT_STREQ(buffer, c.name) << int(c.number);
    const std::size_t written = std::strlen(c.name) + 1;
    for (std::size_t i = std::max<std::size_t>(written, 1); i < sizeof buffer; ++i) {
      EXPECT_EQ(buffer[i], '#') << "byte " << i << " touched for number " << int(c.number);
    }
  }
}

// Table sets that tell apart which one was loaded: every node constant at one spot.
class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeConstantSet(set_a.str(), 100.0, 20.0);
    MakeConstantSet(set_b.str(), 30.0, 110.0);
  }
  static void MakeConstantSet(const std::string& dir, double row, double col) {
    auto set = NewTableSet();
    for (int slot = 0; slot < kTableCount; ++slot) FillConstant(*set, slot, row, col);
    WriteSet(dir, *set);
  }
  // The direction a set with constant coordinates gives at normal incidence.
  static std::array<double, 3> Straight(double row, double col) {
    const double a = row / 127 - 0.5, b = -(col / 127 - 0.5);
    return {b, a, std::sqrt(1 - a * a - b * b)};
  }
  static void ExpectDirection(const DataBlock& block, const std::array<double, 3>& want) {
    ExpectNear(block, want, 1e-15);
  }
  static void ExpectNear(const DataBlock& block, const std::array<double, 3>& want,
                         double tolerance) {
    const auto d = block.Direction();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], want[i], tolerance) << "component " << i;
  }
  // A call at normal incidence with the given directory; returns the result code.
  int CallUp(const TempDir& dir, DataBlock& block) {
    block.SetDirectory(dir.str());
    block.SetDirection(0, 0, 1);
    return library.Scatter(block.data());
  }

  FreshLibrary library;
  TempDir set_a, set_b;
};

TEST_F(ExportsTest, ScatteredDirectionReplacesTheRayAndOnlyListedSlotsChange) {
  DataBlock block;
  const DataBlock before = block;
  ASSERT_EQ(CallUp(set_a, block), 0);
  ExpectDirection(block, Straight(100, 20));
  EXPECT_EQ(block.slot[kSlotUnity], 1.0);
  EXPECT_EQ(block.slot[kSlotTransmission], 0.5);
  for (int s = 0; s < 300; ++s) {
    if (s == kSlotDirectionL || s == kSlotDirectionM || s == kSlotDirectionN || s == kSlotUnity ||
        s == kSlotTransmission || s >= kTableDirectoryByte / 8) {
      continue;
    }
    EXPECT_EQ(std::memcmp(&block.slot[s], &before.slot[s], 8), 0) << "slot " << s << " changed";
  }
}

TEST_F(ExportsTest, TransmissionOutsideZeroToOneBecomesOne) {
  const double nan = std::nan("");
  struct Case {
    double in, out;
  } cases[] = {{-0.5, 1.0}, {1.5, 1.0}, {0.0, 0.0}, {0.3, 0.3}, {1.0, 1.0}, {nan, nan}};
  for (const Case& c : cases) {
    for (double nz : {1.0, 0.5}) {  // written on refused calls too
      DataBlock block;
      block.SetDirectory(set_a.str());
      block.SetTransmission(c.in);
      block.SetNormal(0, 0, nz);
      library.Scatter(block.data());
      EXPECT_EQ(block.slot[kSlotUnity], 1.0);
      if (std::isnan(c.out)) {
        EXPECT_TRUE(std::isnan(block.slot[kSlotTransmission]));
      } else {
        EXPECT_EQ(block.slot[kSlotTransmission], c.out) << c.in;
      }
    }
  }
}

TEST_F(ExportsTest, RefusedNormalLeavesRayAndLoadsNothing) {
  for (double nz : {0.9999998, 0.0, -0.5}) {
    DataBlock block;
    block.SetNormal(0, 0, nz);
    block.SetDirection(0.1, 0.2, std::sqrt(0.95));
    block.SetDirectory(set_a.str());
    EXPECT_EQ(library.Scatter(block.data()), -1) << nz;
    EXPECT_EQ(block.Direction(), (std::array<double, 3>{0.1, 0.2, std::sqrt(0.95)}));
  }
  // Nothing was loaded from set_a: the first passing call loads set_b.
  DataBlock block;
  ASSERT_EQ(CallUp(set_b, block), 0);
  ExpectDirection(block, Straight(30, 110));
}

TEST_F(ExportsTest, NormalsWithinTheToleranceOfEitherAxisPass) {
  const double nan = std::nan("");
  struct Case {
    double nx, nz;
    int result;
  } cases[] = {{0.0, 0.9999999, 0},
               {0.000447, 0.9999999, 0},
               {0.0, 1.0, 0},
               {0.0, nan, 0},
               {0.0, -1.0, -1}};  // along -z every candidate is behind the normal
  for (const Case& c : cases) {
    DataBlock block;
    block.SetNormal(c.nx, 0, c.nz);
    EXPECT_EQ(CallUp(set_a, block), c.result) << c.nz;
    if (c.result == 0) ExpectDirection(block, Straight(100, 20));
    if (c.result == -1) ExpectDirection(block, {0, 0, 1});
  }
}

TEST_F(ExportsTest, FirstPassingCallLoadsEvenWhenRefusedAtTheGrid) {
  DataBlock block;
  block.SetDirectory(set_a.str());
  block.SetDirectionAngles(30, 10);
  EXPECT_EQ(library.Scatter(block.data()), -1);
  // The set is loaded now: a later directory is ignored.
  DataBlock later;
  ASSERT_EQ(CallUp(set_b, later), 0);
  ExpectDirection(later, Straight(100, 20));
  std::filesystem::remove_all(set_a.path());  // and the files are never read again
  ASSERT_EQ(CallUp(set_b, later), 0);
  ExpectDirection(later, Straight(100, 20));
}

TEST_F(ExportsTest, RaysBeyondTheGridOrWithoutPolarAngleAreRefused) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    const char* what;
    double l, m, n;
  } cases[] = {
      {"25 degrees", std::sin(25 * M_PI / 180), 0, std::cos(25 * M_PI / 180)},
      {"toward -z", 0, 0, -1},
      {"n not a number", 0, 0, nan},
      {"n above 1", 0, 0, 1.0000001},
      {"l infinite", inf, 0, 0.99},
      {"m not a number", 0, nan, 0.99},
      {"cosines too large for a finite result", 1e200, 0, 1},
  };
  for (const Case& c : cases) {
    DataBlock block;
    block.SetDirectory(set_a.str());
    block.SetDirection(c.l, c.m, c.n);
    EXPECT_EQ(library.Scatter(block.data()), -1) << c.what;
    const auto d = block.Direction();
    EXPECT_EQ(std::memcmp(d.data(), &block.slot[kSlotDirectionL], 24), 0);
    EXPECT_TRUE(d[0] == c.l || (std::isnan(d[0]) && std::isnan(c.l))) << c.what;
    EXPECT_TRUE(d[2] == c.n || (std::isnan(d[2]) && std::isnan(c.n))) << c.what;
  }
}

TEST_F(ExportsTest, NodeChoiceAndMirroringReachTheHost) {
  // 12 degrees at azimuth 200: only nodes 302, 303, 402 and 403, mirrored into quadrant 3.
  TempDir distinct;
  auto set = NewTableSet();
  FillNodeDistinct(*set);
  WriteSet(distinct.str(), *set);
  const auto [l, m, n] = DirectionFromAngles(12, 200);
  const double e = std::sqrt(l * l + n * n);
  int hits[4] = {0, 0, 0, 0};
  for (int seed = 0; seed < 400; ++seed) {
    DataBlock block;
    block.SetDirectory(distinct.str());
    block.SetDirection(l, m, n);
    block.SetSeed(seed);
    ASSERT_EQ(library.Scatter(block.data()), 0);
    const auto d = block.Direction();
    // Offsets back out of the frame, then unmirrored (sx = sy = -1) into table coordinates.
    const double b = (d[0] * n - d[2] * l) / e;
    const double a = (-d[0] * l * m + d[1] * e * e - d[2] * m * n) / e;
    const double row = (-a + 0.5) * 127, col = (0.5 + b) * 127;
    int found = -1;
    const int nodes[4] = {302, 303, 402, 403};
    for (int i = 0; i < 4; ++i) {
      const Coordinates c = NodeCoordinates(TableSlot(nodes[i]));
      if (std::fabs(row - c.row) < 1e-9 && std::fabs(col - c.col) < 1e-9) found = i;
    }
    ASSERT_GE(found, 0) << "seed " << seed << " row " << row << " col " << col;
    ++hits[found];
  }
  for (int h : hits) EXPECT_GT(h, 20);
}

// Below 0.001 degrees the azimuth is moot and the pattern is not mirrored; from there on it is
// mirrored into the ray's quadrant. Every node of set A is constant at row 100, column 20, far
// from the centre on both axes, so the mirror flips both offsets. 0.005 degrees lies between the
// threshold and ten times it, where a misplaced threshold would show.
TEST_F(ExportsTest, MirroringBeginsAtAThousandthOfADegree) {
  struct Case {
    double theta, phi;
    double sx, sy;
  } cases[] = {
      {0.0009, 225, 1, 1},   // below the threshold: never mirrored
      {0.005, 225, -1, -1},  // above it, l < 0 and m < 0: mirrored on both axes
      {0.005, 135, -1, 1},  {0.005, 45, 1, 1}, {0.02, 225, -1, -1},
  };
  const auto [b, a, n] = Straight(100.0, 20.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.theta << " deg at azimuth " << c.phi);
    const auto [l, m, kn] = DirectionFromAngles(c.theta, c.phi);
    DataBlock block;
    block.SetDirectory(set_a.str());
    block.SetDirection(l, m, kn);
    ASSERT_EQ(library.Scatter(block.data()), 0);
    // The ray is within 0.02 degrees (3.5e-4) of the normal: the direction is the one at normal
    // incidence, mirrored, to within that.
    ExpectNear(block, {c.sx * b, c.sy * a, n}, 1e-3);
  }
}

TEST_F(ExportsTest, SeedsActAsTheirLow32BitsAndEqualInputsGiveEqualResults) {
  TempDir realistic;
  auto set = NewTableSet();
  FillRealistic(*set);
  WriteSet(realistic.str(), *set);
  auto call = [&](double seed) {
    DataBlock block;
    block.SetDirectory(realistic.str());
    block.SetDirectionAngles(12, 200);
    block.SetSeed(seed);
    EXPECT_EQ(library.Scatter(block.data()), 0);
    return block.Direction();
  };
  const auto first = call(5.0);  // the loading call
  EXPECT_EQ(call(5.0), first);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(call(-1.0), call(4294967295.0));
  EXPECT_EQ(call(4294967297.0), call(1.0));
  EXPECT_EQ(call(7.9), call(7.0));
  for (double zero_like : {std::nan(""), inf, -inf, 9223372036854775808.0, 1e300}) {
    EXPECT_EQ(call(zero_like), call(0.0)) << zero_like;
  }
  EXPECT_NE(call(0.0), call(1.0));
}

TEST_F(ExportsTest, FailedLoadRefusesKeepsNothingAndIsRetried) {
  char path[kPathBufferBytes];
  struct Case {
    const char* what;
    std::function<void(const std::string&)> spoil;
  } cases[] = {
      {"missing file", [](const std::string& p) { std::filesystem::remove(p); }},
      {"short file", [](const std::string& p) { std::filesystem::resize_file(p, 1000); }},
      {"quantile out of range",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "r+b");
         const double bad = 128.0;
         std::fseek(f, 816 + 8 * 500, SEEK_SET);
         std::fwrite(&bad, 8, 1, f);
         std::fclose(f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshLibrary fresh;
    TempDir dir;
    MakeConstantSet(dir.str(), 100.0, 20.0);
    // The last file is spoilt: the 34 good ones before it must not be used either.
    TableFilePath(path, dir.str().c_str(), 507);
    c.spoil(path);
    DataBlock block;
    block.SetDirectory(dir.str());
    EXPECT_EQ(fresh.Scatter(block.data()), -1);
    ExpectDirection(block, {0, 0, 1});
    EXPECT_EQ(fresh.Scatter(block.data()), -1) << "still refused while the file is bad";

    MakeConstantSet(dir.str(), 100.0, 20.0);  // repaired: the next call loads
    EXPECT_EQ(fresh.Scatter(block.data()), 0);
    ExpectDirection(block, Straight(100, 20));
  }
}

TEST_F(ExportsTest, TableDirectoryMustEndWithinItsBytesAndFitAPath) {
  // No terminating zero within the 400 bytes: refused, nothing read past the field.
  DataBlock block;
  std::memset(reinterpret_cast<unsigned char*>(block.data()) + kTableDirectoryByte, 'x',
              kTableDirectoryBytes);
  EXPECT_EQ(library.Scatter(block.data()), -1);
  ExpectDirection(block, {0, 0, 1});

  // 379 characters do not fit the path: refused.
  block.SetDirectory(std::string(379, 'y'));
  EXPECT_EQ(library.Scatter(block.data()), -1);

  // 378 characters do: a real directory of exactly that length loads.
  std::string dir = set_b.str();
  while (dir.size() < kMaxDirectoryLength) {
    dir += '/' + std::string(std::min<std::size_t>(kMaxDirectoryLength - dir.size() - 1, 200), 'z');
  }
  ASSERT_EQ(dir.size(), kMaxDirectoryLength);
  ASSERT_NE(dir.back(), '/');
  MakeConstantSet(dir, 30.0, 110.0);
  block.SetDirectory(dir);
  EXPECT_EQ(library.Scatter(block.data()), 0);
  ExpectDirection(block, Straight(30, 110));
}

}  // namespace
}  // namespace tabscatter::testing
