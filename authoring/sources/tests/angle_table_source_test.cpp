#include "authoring/sources/angle_table_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/sources/source_files.h"
#include "authoring/sources/tests/source_fixtures.h"

namespace tabscatter::authoring {
namespace {

using testing::LobeBsdf;

// An angle table of `bsdf` (or of BSDF x cos theta_s when `as_dsf`) on a regular grid per
// incidence: theta_s 0..80 step 2, phi_s 0..355 step 5. With `single_normal_point` the normal
// is one line (phi_s = 0) instead of a full row.
std::string GridTable(const std::vector<SourceIncidence>& incidences, bool as_dsf,
                      bool single_normal_point) {
  std::ostringstream out;
  out.precision(17);
  out << "theta_i,phi_i,theta_s,phi_s," << (as_dsf ? "dsf" : "bsdf") << "\n";
  for (const SourceIncidence& incidence : incidences) {
    for (int t = 0; t <= 80; t += 2) {
      for (int p = 0; p < 360; p += 5) {
        if (t == 0 && single_normal_point && p > 0) break;
        const Direction d = DirectionFromAngles(t, p);
        const double value =
            LobeBsdf(incidence, d) * (as_dsf ? std::cos(t / kDegreesPerRadian) : 1.0);
        out << incidence.theta << "," << incidence.phi << "," << t << "," << p << "," << value
            << "\n";
      }
    }
  }
  return out.str();
}

// `count` directions spread uniformly over solid angle with theta_s <= max_theta, fixed seed.
std::vector<Direction> RandomDirections(int count, double max_theta, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double min_cos = std::cos(max_theta / kDegreesPerRadian);
  std::vector<Direction> directions;
  for (int i = 0; i < count; ++i) {
    const double n = min_cos + (1.0 - min_cos) * unit(generator);
    const double s = std::sqrt(1.0 - n * n);
    const double phi = 2.0 * kPi * unit(generator);
    directions.push_back({s * std::cos(phi), s * std::sin(phi), n});
  }
  return directions;
}

std::string ScatteredTable(const std::vector<SourceIncidence>& incidences,
                           int points_per_incidence) {
  std::ostringstream out;
  out.precision(17);
  out << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  std::uint64_t seed = 11;
  for (const SourceIncidence& incidence : incidences) {
    for (const Direction& d : RandomDirections(points_per_incidence, 80.0, seed++)) {
      double theta = std::acos(d.n) * kDegreesPerRadian;
      double phi = std::atan2(d.m, d.l) * kDegreesPerRadian;
      if (phi < 0.0) phi += 360.0;
      out << incidence.theta << "," << incidence.phi << "," << theta << "," << phi << ","
          << LobeBsdf(incidence, d) << "\n";
    }
  }
  return out.str();
}

// The largest error against LobeBsdf over random directions with theta_s <= 78.
double LargestError(const AngleTableSource& source) {
  double largest = 0.0;
  for (int i = 0; i < static_cast<int>(source.MeasuredIncidences().size()); ++i) {
    const SourceIncidence incidence = source.MeasuredIncidences()[static_cast<std::size_t>(i)];
    const Direction k = DirectionFromAngles(incidence.theta, incidence.phi);
    for (const Direction& d : RandomDirections(3000, 78.0, 500 + static_cast<std::uint64_t>(i))) {
      largest = std::max(largest, std::fabs(source.Bsdf(i, k, d) - LobeBsdf(incidence, d)));
    }
  }
  return largest;
}

const std::vector<SourceIncidence> kIncidences = {{0, 0}, {10, 30}, {20, 75}};

// Bilinear interpolation on a 2 x 5 degree grid of a lobe 12 degrees wide (peak 2.5): the error
// is about h^2/8 times the curvature, a few thousandths; 1 % of the peak bounds it.
TEST(AngleTableSource, RegularGridInterpolatesAnAnalyticBsdf) {
  for (const bool single_normal_point : {false, true}) {
    const auto source = AngleTableSource::Parse(GridTable(kIncidences, false, single_normal_point),
                                                "grid.csv", false);
    ASSERT_EQ(source->MeasuredIncidences().size(), kIncidences.size());
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(source->IsRegularGrid(i)) << source->Layout(i);
      EXPECT_EQ(source->Layout(i), "regular grid of 41 theta_s x 72 phi_s");
    }
    EXPECT_LT(LargestError(*source), 0.025);
    // Along the normal every azimuth is the one direction.
    const Direction normal{0.0, 0.0, 1.0};
    EXPECT_NEAR(source->Bsdf(1, normal, normal), LobeBsdf(kIncidences[1], normal), 1e-12);
    const Direction near_normal_a = DirectionFromAngles(1e-7, 0.0),
                    near_normal_b = DirectionFromAngles(1e-7, 200.0);
    EXPECT_NEAR(source->Bsdf(1, normal, near_normal_a), source->Bsdf(1, normal, near_normal_b),
                1e-6);
  }
}

// Moving least squares over 20000 random points (about 0.9 degrees apart) of the same lobe: a
// second-order scheme, so the error stays well below 1 % of the peak.
TEST(AngleTableSource, ScatteredPointsInterpolateAnAnalyticBsdf) {
  const auto source =
      AngleTableSource::Parse(ScatteredTable(kIncidences, 20000), "scattered.csv", false);
  ASSERT_EQ(source->MeasuredIncidences().size(), kIncidences.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(source->IsRegularGrid(i));
    EXPECT_EQ(source->Layout(i), "20000 scattered points");
  }
  EXPECT_LT(LargestError(*source), 0.025);
}

// The interpolant passes through each data point, and a sparse set still gives a value between
// its neighbours' (no wild overshoot).
TEST(AngleTableSource, ScatteredInterpolationHonoursItsPoints) {
  const std::string table =
      "theta_i,phi_i,theta_s,phi_s,bsdf\n"
      "0,0,0,0,1\n0,0,10,0,2\n0,0,10,90,3\n0,0,10,180,4\n0,0,10,270,5\n0,0,20,45,6\n";
  const auto source = AngleTableSource::Parse(table, "sparse.csv", false);
  EXPECT_FALSE(source->IsRegularGrid(0));
  const Direction k{0.0, 0.0, 1.0};
  EXPECT_DOUBLE_EQ(source->Bsdf(0, k, DirectionFromAngles(10, 90)), 3.0);
  EXPECT_DOUBLE_EQ(source->Bsdf(0, k, DirectionFromAngles(20, 45)), 6.0);
  EXPECT_DOUBLE_EQ(source->Bsdf(0, k, k), 1.0);
  const double between = source->Bsdf(0, k, DirectionFromAngles(5, 0));
  EXPECT_GT(between, 1.0);
  EXPECT_LT(between, 2.0);
}

TEST(AngleTableSource, DsfAndBsdfColumnsGiveTheSameBsdf) {
  for (const bool grid : {true, false}) {
    std::string bsdf_table =
        grid ? GridTable(kIncidences, false, false) : ScatteredTable(kIncidences, 2000);
    std::string dsf_table = grid ? GridTable(kIncidences, true, false) : std::string();
    if (!grid) {
      // The same points with the value times cos(theta_s).
      std::istringstream in(bsdf_table);
      std::ostringstream out;
      out.precision(17);
      std::string line;
      std::getline(in, line);
      out << "theta_i,phi_i,theta_s,phi_s,dsf\n";
      while (std::getline(in, line)) {
        double v[5];
        char comma;
        std::istringstream fields(line);
        fields >> v[0] >> comma >> v[1] >> comma >> v[2] >> comma >> v[3] >> comma >> v[4];
        out << v[0] << "," << v[1] << "," << v[2] << "," << v[3] << ","
            << v[4] * std::cos(v[2] / kDegreesPerRadian) << "\n";
      }
      dsf_table = out.str();
    }
    const auto from_bsdf = AngleTableSource::Parse(bsdf_table, "bsdf.csv", false);
    const auto from_dsf = AngleTableSource::Parse(dsf_table, "dsf.csv", false);
    for (int i = 0; i < 3; ++i) {
      for (const Direction& d : RandomDirections(500, 85.0, 7)) {
        const double expected = from_bsdf->Bsdf(i, {}, d);
        EXPECT_NEAR(from_dsf->Bsdf(i, {}, d), expected, 1e-9 * (1.0 + expected));
      }
    }
  }
}

// Both angle pairs are directions of travel, azimuths from +x toward +y: a lobe written at
// theta_s = 20, phi_s = 90 lies toward +y (m > 0), and the straight-through direction of
// incidence (10, 30) is the incoming direction itself.
TEST(AngleTableSource, AnglesAreDirectionsOfTravelWithAzimuthFromXTowardY) {
  std::ostringstream out;
  out << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  const SourceIncidence lobe_centre{20, 90};
  for (int t = 0; t <= 60; t += 2) {
    for (int p = 0; p < 360; p += 10) {
      const double value = LobeBsdf(lobe_centre, DirectionFromAngles(t, p));
      out << "10,30," << t << "," << p << "," << value << "\n";
    }
  }
  const auto source = AngleTableSource::Parse(out.str(), "asymmetric.csv", false);
  ASSERT_EQ(source->MeasuredIncidences().size(), 1u);
  EXPECT_EQ(source->MeasuredIncidences()[0].theta, 10.0);
  EXPECT_EQ(source->MeasuredIncidences()[0].phi, 30.0);
  const double s = std::sin(20 / kDegreesPerRadian), c = std::cos(20 / kDegreesPerRadian);
  const Direction k = DirectionFromAngles(10, 30);
  const double toward_plus_y = source->Bsdf(0, k, {0.0, s, c});
  EXPECT_GT(toward_plus_y, 2.0);
  EXPECT_LT(source->Bsdf(0, k, {0.0, -s, c}), 0.2);
  EXPECT_LT(source->Bsdf(0, k, {s, 0.0, c}), 0.3);
  EXPECT_LT(source->Bsdf(0, k, {-s, 0.0, c}), 0.3);
}

// Incidences in any order and interleaved; theta_i = 0 is one incidence whatever phi_i; 360 is 0;
// values equal within 1e-9 degrees group together. The order is that of first appearance.
TEST(AngleTableSource, GroupsPointsIntoIncidences) {
  std::ostringstream out;
  out << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  for (int p = 0; p < 360; p += 90) {
    for (int t = 0; t <= 40; t += 20) {
      out << "20,360," << t << "," << p << ",1\n";
      out << "0," << p << "," << t << "," << p << ",2\n";  // phi_i varies at theta_i = 0
      out << (p % 180 == 0 ? "5" : "5.0000000000001") << ",45," << t << "," << p << ",3\n";
    }
  }
  const auto source = AngleTableSource::Parse(out.str(), "mixed.csv", false);
  ASSERT_EQ(source->MeasuredIncidences().size(), 3u);
  EXPECT_EQ(source->MeasuredIncidences()[0].theta, 20.0);
  EXPECT_EQ(source->MeasuredIncidences()[0].phi, 0.0);
  EXPECT_EQ(source->MeasuredIncidences()[1].theta, 0.0);
  EXPECT_EQ(source->MeasuredIncidences()[2].theta, 5.0);
  const Direction d = DirectionFromAngles(30, 45);
  EXPECT_DOUBLE_EQ(source->Bsdf(0, {}, d), 1.0);
  EXPECT_DOUBLE_EQ(source->Bsdf(1, {}, d), 2.0);
  EXPECT_DOUBLE_EQ(source->Bsdf(2, {}, d), 3.0);
  EXPECT_TRUE(source->IsRegularGrid(0));
  EXPECT_FALSE(source->Isotropic());
  EXPECT_TRUE(AngleTableSource::Parse(out.str(), "mixed.csv", true)->Isotropic());
}

// Incidences agree within 1e-9 degrees wherever they lie (the grouping looks them up in cells
// twice that wide), and a point that agrees with two of them joins the first, even when another
// incidence came in between.
TEST(AngleTableSource, APointJoinsTheFirstIncidenceThatAgreesWithIt) {
  // Four directions of one incidence: three at theta_s, and the normal.
  const auto four = [](const std::string& incidence, const std::string& theta_s) {
    std::string lines;
    for (const char* phi_s : {"0", "120", "240"})
      lines += incidence + "," + theta_s + "," + phi_s + ",1\n";
    return lines + incidence + ",0,0,1\n";
  };
  const std::string text = "theta_i,phi_i,theta_s,phi_s,bsdf\n" + four("10,0", "10") +
                           four("10.0000000015,0", "10") + four("30,0", "10") +
                           four("10.00000000075,0", "20") +  // 0.75e-9 from both of the first two
                           four("50,1.5e-9", "10") + four("50,2.4e-9", "20") +  // the next cell
                           four("50,2.6e-9", "10");
  const auto source = AngleTableSource::Parse(text, "near.csv", false);
  ASSERT_EQ(source->MeasuredIncidences().size(), 5u);
  std::vector<int> values_of(5, 0);
  for (const MeasuredValue& v : source->MeasuredValues()) ++values_of[v.incidence];
  // The normal merged: 4 + 3 directions for the two incidences that took a second block of lines.
  EXPECT_EQ(values_of, (std::vector<int>{7, 4, 4, 7, 4}));
  EXPECT_EQ(source->MeasuredIncidences()[4].phi, 2.6e-9);
}

// Values near the largest double are means and interpolations that stay finite: the points along
// the normal merged, the normal inside a grid's first ring, and a fit over scattered points.
TEST(AngleTableSource, ValuesNearTheLargestDoubleGiveAFiniteBsdf) {
  const std::string header = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  const Direction normal{0.0, 0.0, 1.0};
  const auto merged = AngleTableSource::Parse(
      header + "0,0,0,0,1.7e308\n0,0,0,90,1.7e308\n0,0,10,0,1\n0,0,10,120,1\n0,0,10,240,1\n",
      "merged.csv", false);
  EXPECT_EQ(merged->Bsdf(0, normal, normal), 1.7e308);
  std::string ring = header;
  for (const char* t : {"10", "20"}) {
    for (const char* p : {"0", "120", "240"})
      ring += std::string("0,0,") + t + "," + p + ",1.7e308\n";
  }
  EXPECT_EQ(AngleTableSource::Parse(ring, "ring.csv", false)->Bsdf(0, normal, normal), 1.7e308);

  // Scattered points whose values jump between 0, 1e-300 and the largest doubles: the plane
  // through them passes the largest double between some of them.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> theta(0.0, 80.0), phi(0.0, 360.0);
  const char* const extremes[] = {"0", "1e-300", "1.7e308", "1.7976931348623157e308"};
  std::string scattered = header;
  for (int i = 0; i < 14; ++i)
    scattered += "40,10," + FormatNumber(theta(random)) + "," + FormatNumber(phi(random)) + "," +
                 extremes[i % 4] + "\n";
  const auto source = AngleTableSource::Parse(scattered, "scattered.csv", false);
  ASSERT_FALSE(source->IsRegularGrid(0));
  for (const Direction& d : RandomDirections(3000, 80.0, 5)) {
    const double value = source->Bsdf(0, {}, d);
    ASSERT_TRUE(std::isfinite(value) && value >= 0.0) << d.l << " " << d.m << " " << d.n;
  }
}

// A grid round the whole circle wraps from its last azimuth through 360 to the first and encloses
// the normal; a grid over part of the circle is 0 outside it, as it is outside the measured
// theta_s range.
TEST(AngleTableSource, GridAzimuthWrapsOnlyRoundAFullCircle) {
  const auto table = [](int last_phi) {
    std::ostringstream out;
    out << "theta_i,phi_i,theta_s,phi_s,bsdf\n";
    for (int t = 10; t <= 30; t += 10) {
      for (int p = 0; p <= last_phi; p += 10)
        out << "0,0," << t << "," << p << "," << (p == 0 ? 4 : 1 + p / 350.0) << "\n";
    }
    return out.str();
  };
  const auto full = AngleTableSource::Parse(table(350), "full.csv", false);
  ASSERT_TRUE(full->IsRegularGrid(0));
  // Halfway from 350 (value 2) to 360 = 0 (value 4).
  EXPECT_NEAR(full->Bsdf(0, {}, DirectionFromAngles(20, 355)), 3.0, 1e-12);
  EXPECT_NEAR(full->Bsdf(0, {}, DirectionFromAngles(20, 5)), 0.5 * (4 + 1 + 10 / 350.0), 1e-6);
  // Round the circle, the first ring (theta_s = 10) encloses the normal, which takes the ring's
  // mean.
  double ring_mean = 4.0;
  for (int p = 10; p <= 350; p += 10) ring_mean += 1 + p / 350.0;
  ring_mean /= 36.0;
  EXPECT_NEAR(full->Bsdf(0, {}, DirectionFromAngles(0, 0)), ring_mean, 1e-6);
  EXPECT_NEAR(full->Bsdf(0, {}, DirectionFromAngles(5, 0)), 0.5 * (ring_mean + 4.0), 1e-6);
  EXPECT_EQ(full->Bsdf(0, {}, DirectionFromAngles(31, 0)), 0.0);  // above theta_s = 30

  const auto quadrant = AngleTableSource::Parse(table(90), "quadrant.csv", false);
  ASSERT_TRUE(quadrant->IsRegularGrid(0));
  EXPECT_GT(quadrant->Bsdf(0, {}, DirectionFromAngles(20, 45)), 0.0);
  EXPECT_EQ(quadrant->Bsdf(0, {}, DirectionFromAngles(20, 180)), 0.0);
  EXPECT_EQ(quadrant->Bsdf(0, {}, DirectionFromAngles(5, 45)), 0.0);  // below theta_s = 10
}

TEST(AngleTableSource, AcceptsByteOrderMarkCrlfCommentsAndBlanksAroundFields) {
  const std::string plain =
      "theta_i,phi_i,theta_s,phi_s,bsdf\n0,0,0,0,1\n0,0,10,0,2\n0,0,10,120,3\n0,0,10,240,4\n";
  const std::string dressed =
      "\xEF\xBB\xBFtheta_i, phi_i, theta_s, phi_s, bsdf\r\n# measured 2026\r\n0,0,0,0,1\r\n\r\n"
      " 0 ,\t0, 10, 0, +2\r\n0,0,10,120,3e0\r\n0,0,10,240,4.0";
  const auto a = AngleTableSource::Parse(plain, "plain.csv", false);
  const auto b = AngleTableSource::Parse(dressed, "dressed.csv", false);
  for (const Direction& d : RandomDirections(200, 10.0, 3))
    EXPECT_EQ(a->Bsdf(0, {}, d), b->Bsdf(0, {}, d));
}

TEST(AngleTableSource, ReadsFromAFile) {
  const testing::TempDir dir;
  const std::string path =
      testing::WriteTextFile(dir, "lobe.csv", GridTable(kIncidences, false, false));
  const auto source = AngleTableSource::Read(path, false);
  EXPECT_EQ(source->Name(), path);
  EXPECT_EQ(source->MeasuredIncidences().size(), 3u);
  EXPECT_THROW(source->Bsdf(3, {}, {0, 0, 1}), std::out_of_range);
  EXPECT_EQ(source->Bsdf(0, {}, {0, 0, -1}), 0.0);  // not transmitted
}

// Each bad input gives one line naming the file, the line and the value.
TEST(AngleTableSource, RefusesBadInputWithOneLineNamingFileAndLine) {
  const std::string header = "theta_i,phi_i,theta_s,phi_s,bsdf\n";
  const std::string good = "0,0,0,0,1\n0,0,10,0,1\n0,0,10,120,1\n0,0,10,240,1\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "bad.csv: the file is empty"},
      {"no header", good,
       "bad.csv: line 1: the header must be theta_i,phi_i,theta_s,phi_s,bsdf (or "
       "theta_i,phi_i,theta_s,phi_s,dsf), not '0,0,0,0,1'"},
      {"wrong header", "theta_i,phi_i,theta_s,phi_s,brdf\n" + good, "line 1: the header must be"},
      {"header only", header, "bad.csv: no data lines after the header"},
      {"negative", header + good + "0,0,20,0,-0.5\n", "bad.csv: line 6: bsdf -0.5 is negative"},
      {"not a number", header + "0,0,0,0,nan\n",
       "bad.csv: line 2: bsdf 'nan' is not a finite number"},
      {"infinite", header + "0,0,0,0,inf\n", "bad.csv: line 2: bsdf 'inf' is not a finite number"},
      {"out of range", header + "0,0,0,0,1e400\n", "bad.csv: line 2: bsdf '1e400' is out of range"},
      {"missing value", header + "0,0,0,0\n",
       "bad.csv: line 2: bsdf is missing (4 fields, expected 5)"},
      {"empty value", header + "0,0,0,0,\n", "bad.csv: line 2: bsdf is missing"},
      {"empty angle", header + "0,,0,0,1\n", "bad.csv: line 2: phi_i is missing"},
      {"too many fields", header + "0,0,0,0,1,2\n", "bad.csv: line 2: 6 fields, expected 5"},
      {"junk in field", header + "0,0,1.5x,0,1\n",
       "bad.csv: line 2: theta_s '1.5x' is not a number"},
      {"blank inside field", header + "0,0,1 5,0,1\n",
       "bad.csv: line 2: theta_s '1 5' is not a number"},
      {"theta_i above 90", header + "90.5,0,0,0,1\n",
       "bad.csv: line 2: theta_i 90.5 lies outside 0..90 degrees"},
      {"theta_s negative", header + "0,0,-1,0,1\n",
       "bad.csv: line 2: theta_s -1 lies outside 0..90 degrees"},
      {"phi_s above 360", header + "0,0,10,361,1\n",
       "bad.csv: line 2: phi_s 361 lies outside 0..360 degrees"},
      {"phi_i negative", header + "10,-5,10,0,1\n",
       "bad.csv: line 2: phi_i -5 lies outside 0..360 degrees"},
      {"dsf at the horizon", "theta_i,phi_i,theta_s,phi_s,dsf\n0,0,90,0,0.2\n",
       "bad.csv: line 2: dsf 0.2 at theta_s=90 has no BSDF (cos(theta_s) = 0)"},
      {"dsf a hair from the horizon",
       "theta_i,phi_i,theta_s,phi_s,dsf\n0,0,89.9999999999,0,1e308\n",
       "bad.csv: line 2: dsf 1e+308 at theta_s=89.9999999999 gives a BSDF beyond the range of a "
       "double"},
      {"too few points", header + "0,0,0,0,1\n10,0,10,0,1\n0,0,10,0,1\n0,0,10,120,1\n",
       "bad.csv: line 2: incidence theta_i=0 phi_i=0 has 3 distinct directions; at least 4 are "
       "needed"},
      {"one theta_s only", header + "5,0,10,0,1\n5,0,10,90,1\n5,0,10,180,1\n5,0,10,270,1\n",
       "bad.csv: line 2: incidence theta_i=5 phi_i=0: every point lies at theta_s=10"},
      {"duplicate direction", header + good + "0,0,10,120,2\n",
       "bad.csv: line 6: theta_s=10 phi_s=120 is given twice for incidence theta_i=0 phi_i=0 (also "
       "line 4)"},
  };
  for (const Case& c : cases) {
    try {
      AngleTableSource::Parse(c.text, "bad.csv", false);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SourceError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
    }
  }
}

// The one line a reading of arrays fails with holds `message`.
void ExpectSourceError(const std::function<void()>& read, const std::string& message) {
  try {
    read();
    ADD_FAILURE() << "accepted; expected " << message;
  } catch (const SourceError& error) {
    EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
  }
}

// Arrays in memory are read by the same reader as the text of the same numbers: the same
// incidences and the same BSDF everywhere, and a fault named by its point, the index from 0.
TEST(AngleTableSource, ArraysReadAsTheTextOfTheSameNumbers) {
  const std::vector<SourceIncidence> incidences = {{0.0, 0.0}, {10.0, 30.0}};
  const std::string text = GridTable(incidences, false, true);
  std::vector<std::vector<double>> columns(5);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    for (std::vector<double>& column : columns) {
      std::string field;
      std::getline(fields, field, ',');
      column.push_back(std::stod(field));
    }
  }
  // The text holds each number in full (GridTable writes 17 digits).
  std::vector<std::span<const double>> spans(columns.begin(), columns.end());
  const auto from_text = AngleTableSource::Parse(text, "grid.csv", false);
  const auto from_arrays = AngleTableSource::FromArrays(spans, false, "arrays", false);
  ASSERT_EQ(from_arrays->MeasuredIncidences().size(), from_text->MeasuredIncidences().size());
  for (int i = 0; i < 2; ++i) {
    const Direction k = DirectionFromAngles(incidences[i].theta, incidences[i].phi);
    for (double theta = 0.5; theta < 60.0; theta += 3.7) {
      for (double phi = 0.0; phi < 360.0; phi += 11.3) {
        const Direction d = DirectionFromAngles(theta, phi);
        EXPECT_EQ(from_arrays->Bsdf(i, k, d), from_text->Bsdf(i, k, d));
      }
    }
  }
  columns[2][7] = 95.0;
  spans.assign(columns.begin(), columns.end());
  ExpectSourceError([&] { AngleTableSource::FromArrays(spans, false, "arrays", false); },
                    "arrays: point 7: theta_s 95 lies outside 0..90 degrees");
  columns[2][7] = std::nan("");
  spans.assign(columns.begin(), columns.end());
  ExpectSourceError([&] { AngleTableSource::FromArrays(spans, false, "arrays", false); },
                    "arrays: point 7: theta_s nan is not a finite number");
  columns[4].pop_back();
  spans.assign(columns.begin(), columns.end());
  ExpectSourceError([&] { AngleTableSource::FromArrays(spans, false, "arrays", false); },
                    "theta_i holds " + std::to_string(columns[0].size()) + " values and bsdf");
}

}  // namespace
}  // namespace tabscatter::authoring
