// Fitting a node's table to a density: the exact quantiles of a piecewise-linear profile against
// closed forms, the end percentiles fitted to the tails, knots on steps, the table of a separable
// density, and the column profiles where a narrow core sits between two rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "authoring/tables/fidelity.h"
#include "authoring/tables/fine_density.h"
#include "authoring/tables/table_fitting.h"
#include "scatter_model/geometry.h"
#include "scatter_model/table_distribution.h"

namespace tabscatter::authoring {
namespace {

constexpr double kCentre = 63.5;
constexpr int kSide = FineDensity::kSide;
constexpr double kLatticeStep = FineDensity::kStep;

// A profile of `count` points `step` apart from 0.
std::vector<double> Profile(int count, double step, const std::function<double(double)>& f) {
  std::vector<double> values(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<std::size_t>(i)] = f(i * step);
  return values;
}

struct Quantiles {
  double q[kQuantileCount];
};

Quantiles QuantilesOf(const std::vector<double>& profile, double step, bool fit_tails,
                      bool knots_on_steps) {
  Quantiles out;
  EXPECT_TRUE(QuantilesOfProfile(profile.data(), static_cast<int>(profile.size()), step, fit_tails,
                                 knots_on_steps, out.q));
  return out;
}

// ---- Exact quantiles ------------------------------------------------------------------------

// Densities linear between their points have piecewise-quadratic cumulative distributions, whose
// inverses are known in closed form; every percentile 0..100 must sit there.
TEST(QuantilesOfProfile, MatchClosedFormsOfLinearPieces) {
  struct Case {
    const char* what;
    int count;
    double step;
    std::function<double(double)> density;
    std::function<double(double)> quantile;  // of the fraction p in 0..1
  } cases[] = {
      {"uniform on 0..100", 101, 1.0, [](double) { return 3.0; },
       [](double p) { return 100.0 * p; }},
      {"rising ramp on 0..127", kSide, kLatticeStep, [](double x) { return x; },
       [](double p) { return 127.0 * std::sqrt(p); }},
      {"falling ramp on 0..127", kSide, kLatticeStep, [](double x) { return 127.0 - x; },
       [](double p) { return 127.0 * (1.0 - std::sqrt(1.0 - p)); }},
      // Zero up to 5 and from 45 on: the support is found, not assumed.
      {"triangle on 5..45", 201, 0.25,
       [](double x) { return std::max(0.0, 20.0 - std::fabs(x - 25.0)); },
       [](double p) {
         return p <= 0.5 ? 5.0 + 20.0 * std::sqrt(2.0 * p)
                         : 45.0 - 20.0 * std::sqrt(2.0 * (1.0 - p));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Quantiles got = QuantilesOf(Profile(c.count, c.step, c.density), c.step, false, false);
    for (int k = 0; k < kQuantileCount; ++k)
      EXPECT_NEAR(got.q[k], c.quantile(k / 100.0), 1e-9) << "percentile " << k;
  }
  double q[kQuantileCount];
  const std::vector<double> nothing(50, 0.0);
  EXPECT_FALSE(QuantilesOfProfile(nothing.data(), 50, 1.0, true, true, q))
      << "a profile without mass has no quantiles";
}

// The integral of a profile (linear between its points) from 0 to x.
double MassBelow(const std::vector<double>& profile, double step, double x) {
  double mass = 0.0;
  for (std::size_t i = 0; i + 1 < profile.size(); ++i) {
    const double from = static_cast<double>(i) * step;
    if (from >= x) break;
    const double t = std::min(1.0, (x - from) / step);  // the part of interval i below x
    mass += step * t * (profile[i] + 0.5 * (profile[i + 1] - profile[i]) * t);
  }
  return mass;
}

// The L1 distance between the source's first percent and that percent spread evenly from `edge`
// up to percentile 1: half of it is the share of the percent's rays the table misplaces.
double FirstPercentDistance(const std::vector<double>& profile, double step, double edge,
                            double q1) {
  // The profile normalised, linear between points, integrated on a fine midpoint grid.
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < profile.size(); ++i)
    total += 0.5 * step * (profile[i] + profile[i + 1]);
  auto source = [&](double x) {
    const std::size_t i = std::min(static_cast<std::size_t>(x / step), profile.size() - 2);
    const double t = x / step - static_cast<double>(i);
    return ((1 - t) * profile[i] + t * profile[i + 1]) / total;
  };
  const double even = 0.01 / (q1 - edge);
  constexpr int kSteps = 200000;
  double distance = 0.0;
  for (int k = 0; k < kSteps; ++k) {
    const double x = q1 * (k + 0.5) / kSteps;
    distance += std::fabs(source(x) - (x >= edge ? even : 0.0)) * q1 / kSteps;
  }
  return distance;
}

// A density that rises steeply from its support's start (e-folding over 2 coordinates) puts its
// first percent within a few coordinates below percentile 1; spread from the support's start, 90
// coordinates lower, that percent is almost all misplaced. The fitted end moves in to where the
// percent lies. Mirrored, the same holds for percentile 100. A flat density keeps both ends.
TEST(QuantilesOfProfile, EndPercentilesFollowSteepTailsAndStayOnFlatOnes) {
  constexpr double kFold = 2.0, kStep = 0.25;
  const std::vector<double> rising =
      Profile(401, kStep, [](double x) { return std::exp((x - 100.0) / kFold); });
  const Quantiles at_ends = QuantilesOf(rising, kStep, false, false);
  const Quantiles fitted = QuantilesOf(rising, kStep, true, false);
  EXPECT_EQ(at_ends.q[0], 0.0);
  EXPECT_EQ(fitted.q[1], at_ends.q[1]) << "only the end percentiles move";
  EXPECT_GT(fitted.q[0], fitted.q[1] - 3.0 * kFold) << "within three e-foldings of percentile 1";
  const double before = FirstPercentDistance(rising, kStep, 0.0, fitted.q[1]);
  const double after = FirstPercentDistance(rising, kStep, fitted.q[0], fitted.q[1]);
  std::printf(
      "[ figures  ] steep start: percentile 0 at %.3f (percentile 1 at %.3f); first percent "
      "misplaced %.4f -> %.4f\n",
      fitted.q[0], fitted.q[1], 0.5 * before, 0.5 * after);
  EXPECT_LT(after, before / 2.5);

  std::vector<double> falling(rising.rbegin(), rising.rend());
  const Quantiles end = QuantilesOf(falling, kStep, true, false);
  EXPECT_LT(end.q[100], end.q[99] + 3.0 * kFold);
  EXPECT_NEAR(end.q[100], 100.0 - fitted.q[0], 1e-9) << "the mirror image of the start";

  const Quantiles flat =
      QuantilesOf(Profile(128, 1.0, [](double) { return 1.0; }), 1.0, true, false);
  EXPECT_EQ(flat.q[0], 0.0);
  EXPECT_EQ(flat.q[100], 127.0);
}

// Two plateaus with a 20-fold jump between two lattice points, first upward at column 40 (2.25%
// of the mass below it), then a fixture with the jump downward at 60 (94.7% below it). Exact
// quantiles leave the jump inside a percentile, whose 1% the sampler spreads evenly across it;
// with knots on steps a percentile lies on the jump, and the plateaus below and above it hold
// whole percents within one of their mass, spread evenly over each.
TEST(QuantilesOfProfile, KnotsOnStepsPutAPercentileOnTheJump) {
  struct Case {
    const char* what;
    double jump;  // the jump lies between lattice points jump and jump + step
    double low_side, high_side;
  } cases[] = {{"upward at 40", 40.0, 1.0, 20.0}, {"downward at 60", 60.0, 20.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> profile = Profile(kSide, kLatticeStep, [&](double x) {
      return x <= c.jump + 1e-9 ? c.low_side : c.high_side;
    });
    const double jump_low = c.jump, jump_high = c.jump + kLatticeStep;
    const Quantiles exact = QuantilesOf(profile, kLatticeStep, false, false);
    const Quantiles knots = QuantilesOf(profile, kLatticeStep, false, true);

    // The fixture: exact quantiles put no knot on the jump.
    int below = 0;
    while (exact.q[below + 1] < jump_low) ++below;
    ASSERT_GT(exact.q[below + 1], jump_high)
        << "the jump lies strictly inside percentile " << below;

    // With the option: a knot on the jump's middle, within half a lattice step.
    int knot = -1;
    for (int k = 0; k < kQuantileCount; ++k) {
      if (std::fabs(knots.q[k] - 0.5 * (jump_low + jump_high)) <= 0.5 * kLatticeStep) knot = k;
    }
    ASSERT_GE(knot, 0);
    const double middle = 0.5 * (jump_low + jump_high);
    const double mass_below = MassBelow(profile, kLatticeStep, middle);
    const double total = MassBelow(profile, kLatticeStep, kMaxCoordinate);
    const double share = 100.0 * mass_below / total;
    std::printf("[ figures  ] %s: %.3f%% below the jump, knot at percentile %d\n", c.what, share,
                knot);
    EXPECT_LT(std::fabs(knot - share), 1.0);
    // Within each plateau the percentiles are evenly spaced: its own quantiles.
    for (int k = 1; k + 1 < knot; ++k)
      EXPECT_NEAR(knots.q[k + 1] - knots.q[k], knots.q[1] - knots.q[0], 1e-9) << k;
    for (int k = knot + 1; k + 1 < kQuantileCount; ++k)
      EXPECT_NEAR(knots.q[k + 1] - knots.q[k], knots.q[100] - knots.q[99], 1e-9) << k;
  }
}

// ---- Whole tables -----------------------------------------------------------------------------

// Samples a density given on the coordinates (row, col). The lattice asks at multiples of 1/16,
// which the turn into an offset and back misses by a unit in the last place: snapped back, so that
// a density that vanishes at a lattice point does so exactly.
void SampleOnCoordinates(FineDensity& fine_density, std::function<double(double, double)> f) {
  fine_density.Sample([f = std::move(f)](double a, double b) {
    auto snap = [](double x) { return std::round(x * 1048576.0) / 1048576.0; };
    return f(snap((a + 0.5) * kMaxCoordinate), snap((0.5 - b) * kMaxCoordinate));
  });
}

double Tent(double x, double centre, double half_width) {
  return std::max(0.0, 1.0 - std::fabs(x - centre) / half_width);
}

// p(r, c) = f(r) g(c) with f and g linear between whole coordinates: bilinear in every cell, so the
// lattice holds it exactly whichever cells the sampling splits. The row marginal is then f times a
// constant, and every row's conditional is g: RowQuantiles are the quantiles of f and every row's
// column quantiles those of g, whatever the column profile. f vanishes at row 70 between its two
// tents and outside 30..90: rows without mass take their quantiles from rows with mass.
TEST(FitTable, SeparableDensityGivesTheQuantilesOfItsFactors) {
  auto f = [](double r) { return Tent(r, 50.0, 20.0) + 0.5 * Tent(r, 80.0, 10.0); };
  auto g = [](double c) {
    return std::clamp(std::min((c - 20.0) / 10.0, (100.0 - c) / 30.0), 0.0, 1.0) +
           2.0 * Tent(c, 64.0, 4.0);
  };
  auto fine_density = std::make_unique<FineDensity>();
  SampleOnCoordinates(*fine_density, [&](double r, double c) { return f(r) * g(c); });

  for (const bool fit_tails : {false, true}) {
    const Quantiles rows =
        QuantilesOf(Profile(kSide, kLatticeStep, f), kLatticeStep, fit_tails, false);
    const Quantiles columns =
        QuantilesOf(Profile(kSide, kLatticeStep, g), kLatticeStep, fit_tails, false);
    for (const ColumnProfile profile :
         {ColumnProfile::kLine, ColumnProfile::kHat, ColumnProfile::kBlend}) {
      SCOPED_TRACE(std::string(ColumnProfileName(profile)) +
                   (fit_tails ? ", tails fitted" : ", ends at the support"));
      TableFitOptions options;
      options.profile = profile;
      options.fit_tails = fit_tails;
      auto table = std::make_unique<TableValues>();
      ASSERT_TRUE(FitTable(*fine_density, options, *table));
      // The lattice holds single-precision values, whose rounding (parts in 10^7 of the mass)
      // moves a quantile by up to 10^-4 coordinates where the density vanishes (row 70).
      double worst_row = 0.0, worst_column = 0.0;
      for (int k = 0; k < kQuantileCount; ++k) {
        EXPECT_NEAR(table->row_quantiles[k], rows.q[k], 1e-3) << "percentile " << k;
        worst_row = std::max(worst_row, std::fabs(table->row_quantiles[k] - rows.q[k]));
      }
      for (int r = 0; r < GridSize; ++r) {
        for (int k = 0; k < kQuantileCount; ++k) {
          worst_column =
              std::max(worst_column,
                       std::fabs(table->column_quantiles[r * kQuantileCount + k] - columns.q[k]));
        }
      }
      EXPECT_LT(worst_column, 1e-5) << "every row's column quantiles are those of g";
      std::printf(
          "[ figures  ] separable, %s%s: row quantiles within %.1e, column quantiles within %.1e\n",
          ColumnProfileName(profile), fit_tails ? ", tails" : "", worst_row, worst_column);
      EXPECT_NEAR(table->table_scalar, fine_density->Integral(), 1e-15);
    }
  }
}

// The fidelity of a fitted table as the builder measures it: 14 equal-share rings x 14 sectors.
double Fidelity(const FineDensity& fine_density, ColumnProfile profile) {
  const RingSectorBins bins(EqualShareRadii(fine_density, kFidelityRings), kFidelitySectors);
  TableFitOptions options;
  options.profile = profile;
  auto table = std::make_unique<TableValues>();
  EXPECT_TRUE(FitTable(fine_density, options, *table));
  return TotalVariation(SourceRingSectorProbabilities(fine_density, bins),
                        TableDistribution(table->View())
                            .BinProbabilities(bins, RowSampling::PerPercentile(kFidelityRowLines)));
}

// A core of 0.3 coordinates at the centre, between rows 63 and 64, on a shoulder 1 coordinate wide
// and 10^-4 as high (0.1% of the mass). The lines of rows 63 and 64 see the core's flank; the lines
// of rows 62 and 65 see the shoulder alone, a conditional three times as wide. The sampler blends
// row 62's with row 63's for the core's own flank rows (62.5..63): line quantiles spread the flank
// far too wide. The blend fits both rows' quantiles to every row between them, weighted by mass,
// and keeps the core narrow.
TEST(FitTable, BlendKeepsANarrowCoreBetweenTwoRowsWhereLinesFail) {
  auto fine_density = std::make_unique<FineDensity>();
  SampleOnCoordinates(*fine_density, [](double r, double c) {
    const double d2 = (r - kCentre) * (r - kCentre) + (c - kCentre) * (c - kCentre);
    return std::exp(-d2 / (2.0 * 0.3 * 0.3)) + 1e-4 * std::exp(-d2 / 2.0);
  });
  const double line = Fidelity(*fine_density, ColumnProfile::kLine);
  const double blend = Fidelity(*fine_density, ColumnProfile::kBlend);
  std::printf("[ figures  ] narrow core on a shoulder: fidelity line %.5f, blend %.5f\n", line,
              blend);
  EXPECT_GT(line, 0.007);
  EXPECT_LT(blend, 0.003);
  EXPECT_LT(blend, line / 3.0);

  // Without the shoulder the core is separable, every row's conditional the same: both fit it.
  SampleOnCoordinates(*fine_density, [](double r, double c) {
    return std::exp(-((r - kCentre) * (r - kCentre) + (c - kCentre) * (c - kCentre)) /
                    (2.0 * 0.3 * 0.3));
  });
  const double line_alone = Fidelity(*fine_density, ColumnProfile::kLine);
  const double blend_alone = Fidelity(*fine_density, ColumnProfile::kBlend);
  std::printf("[ figures  ] narrow core alone: fidelity line %.5f, blend %.5f\n", line_alone,
              blend_alone);
  EXPECT_LT(line_alone, 0.003);
  EXPECT_LT(blend_alone, 0.003);
}

// The same core on a faint wide pedestal (20 coordinates, 10^-4 as high, 31% of the mass): the
// conditional changes abruptly between rows 62 and 63, which no blend of two rows follows, and the
// least-squares fit would pull rows 62 and 65 past every line they serve, out to the square's
// edges. Held within the envelope of those lines, the blend stays no worse than the lines, and no
// row's first percentile lies at the edge.
TEST(FitTable, BlendIsNoWorseThanLinesOnACoreWithAWidePedestal) {
  auto fine_density = std::make_unique<FineDensity>();
  SampleOnCoordinates(*fine_density, [](double r, double c) {
    const double d2 = (r - kCentre) * (r - kCentre) + (c - kCentre) * (c - kCentre);
    return std::exp(-d2 / (2.0 * 0.3 * 0.3)) + 1e-4 * std::exp(-d2 / (2.0 * 20.0 * 20.0));
  });
  const double line = Fidelity(*fine_density, ColumnProfile::kLine);
  const double hat = Fidelity(*fine_density, ColumnProfile::kHat);
  const double blend = Fidelity(*fine_density, ColumnProfile::kBlend);
  std::printf("[ figures  ] core on a wide pedestal: fidelity line %.5f, hat %.5f, blend %.5f\n",
              line, hat, blend);
  EXPECT_LE(blend, 1.1 * line);

  TableFitOptions options;
  options.profile = ColumnProfile::kBlend;
  auto table = std::make_unique<TableValues>();
  ASSERT_TRUE(FitTable(*fine_density, options, *table));
  for (int r = 60; r <= 67; ++r) {
    EXPECT_GT(table->column_quantiles[r * kQuantileCount + 1], 1.0)
        << "row " << r << ": percentile 1 at the square's edge";
  }
}

}  // namespace
}  // namespace tabscatter::authoring
