// The fine lattice of a node's density: its integrals against closed forms, its values against
// the density itself, the cost of a smooth density, and values the source should not give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "authoring/tables/fine_density.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {
namespace {

constexpr double kCentre =
    63.5;  // the square's centre, the straight-through ray of a node's own table
constexpr double h = FineDensity::kStep;

// A density given on the coordinates (row, col), as the lattice asks for it by offset.
OffsetDensity OnCoordinates(std::function<double(double row, double col)> f) {
  return [f = std::move(f)](double a, double b) {
    return f((a + 0.5) * kMaxCoordinate, (0.5 - b) * kMaxCoordinate);
  };
}

double Gaussian(double row, double col, double row0, double col0, double sigma) {
  const double dr = row - row0, dc = col - col0;
  return std::exp(-(dr * dr + dc * dc) / (2.0 * sigma * sigma));
}

// Its integral over the plane in offset units (da db = d row d col / 127^2).
double GaussianIntegral(double sigma) {
  return 2.0 * kPi * sigma * sigma / (kMaxCoordinate * kMaxCoordinate);
}

// The lattice against the density at every one of its points: the largest difference.
double LargestDifference(const FineDensity& fine_density,
                         const std::function<double(double, double)>& f) {
  double worst = 0.0;
  for (int i = 0; i < FineDensity::kSide; ++i) {
    const float* row = fine_density.Row(i);
    for (int j = 0; j < FineDensity::kSide; ++j)
      worst = std::max(worst, std::fabs(row[j] - f(i * h, j * h)));
  }
  return worst;
}

TEST(FineDensity, SmoothDensitiesIntegrateToTheirClosedFormsWithFewEvaluations) {
  struct Case {
    const char* what;
    std::function<double(double, double)> f;
    double peak;
    double integral;   // offset units
    double tolerance;  // relative
  } cases[] = {
      {"constant 2.5", [](double, double) { return 2.5; }, 2.5, 2.5, 1e-7},
      // Within 2 coordinates of the centre every cell is split to the lattice itself; beyond, the
      // lobe is below e^-22 of its peak. The trapezoid rule on a Gaussian 4.8 lattice steps wide
      // is exact far below float precision.
      {"Gaussian 0.3 at the centre",
       [](double r, double c) { return Gaussian(r, c, kCentre, kCentre, 0.3); }, 1.0,
       GaussianIntegral(0.3), 1e-6},
      // Off the centre, in the middle of a coordinate cell: the refinement must find it from the
      // whole coordinates, whose nearest lie 0.7 coordinates (2.4 widths) away, and resolve it
      // as finely as at the centre.
      {"Gaussian 0.3 at (30.5, 90.5)",
       [](double r, double c) { return Gaussian(r, c, 30.5, 90.5, 0.3); }, 1.0,
       GaussianIntegral(0.3), 1e-6},
      {"Gaussian 8 at (50, 70)", [](double r, double c) { return Gaussian(r, c, 50.0, 70.0, 8.0); },
       1.0, GaussianIntegral(8.0), 2e-4},
  };
  FineDensity fine_density;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fine_density.Sample(OnCoordinates(c.f));
    const double difference = LargestDifference(fine_density, c.f);
    std::printf(
        "[ figures  ] %s: integral %+.2e relative, %lld evaluations, largest difference from the "
        "density %.2e\n",
        c.what, fine_density.Integral() / c.integral - 1.0, fine_density.Evaluations(), difference);
    EXPECT_NEAR(fine_density.Integral() / c.integral, 1.0, c.tolerance);
    // Cells taken as bilinear agreed with the density at their test points to 1%.
    EXPECT_LT(difference, 0.01 * c.peak);
    // The whole coordinates (16,384), the cells' test points and the lattice about the centre:
    // a small fraction of the 4.1 million lattice points.
    EXPECT_LT(fine_density.Evaluations(), 150000);
    EXPECT_EQ(fine_density.Refused(), 0);
  }
}

// A disc of radius 10.003 coordinates about the centre, 1 inside and 0 outside: every lattice
// point must hold its own value, the cells across the edge all split down to the lattice. Its
// integral is then the trapezoid rule on the lattice points inside, exactly; and that count
// strays from the disc's area by the lattice's circle-counting error (Gauss's circle problem),
// 1.5 x 10^-4 for this radius. The radius keeps every lattice point at least 0.02 lattice steps
// off the edge, so rounding decides nothing.
TEST(FineDensity, DiscWithAStepKeepsEveryLatticePointAndItsArea) {
  const double radius = 10.003;
  auto disc = [radius](double r, double c) {
    return (r - kCentre) * (r - kCentre) + (c - kCentre) * (c - kCentre) < radius * radius ? 1.0
                                                                                           : 0.0;
  };
  FineDensity fine_density;
  fine_density.Sample(OnCoordinates(disc));
  EXPECT_EQ(LargestDifference(fine_density, disc), 0.0);

  // Lattice points inside, in lattice steps from the centre (lattice point 1016, 1016).
  const double steps = radius * FineDensity::kPerCoordinate;
  const int reach = static_cast<int>(steps) + 1;
  long long inside = 0;
  for (int i = -reach; i <= reach; ++i) {
    for (int j = -reach; j <= reach; ++j) inside += i * i + j * j < steps * steps ? 1 : 0;
  }
  const double lattice_area =
      static_cast<double>(inside) * h * h / (kMaxCoordinate * kMaxCoordinate);
  const double area = kPi * radius * radius / (kMaxCoordinate * kMaxCoordinate);
  std::printf(
      "[ figures  ] disc: integral / lattice count %+.2e, / pi r^2 %+.2e, %lld evaluations\n",
      fine_density.Integral() / lattice_area - 1.0, fine_density.Integral() / area - 1.0,
      fine_density.Evaluations());
  EXPECT_NEAR(fine_density.Integral() / lattice_area, 1.0, 1e-12);
  EXPECT_NEAR(fine_density.Integral() / area, 1.0, 2e-4);
}

// A step whose edges run along the lattice lines, as a tensor tree's cells about the
// straight-through ray do at azimuth 0 and 90 degrees: a rectangle of 1 on 0, 2.03 x 3.03
// coordinates (32.48 x 48.48 lattice steps), its edges 0.1 to 0.9 of a step past the lattice lines.
// Point values make its integral the count of lattice points inside, off by up to half a step
// along each edge, the same way all along it (here 2.4%); the pixel means of pixel_samples take
// each pixel the edge crosses at the share of it inside, so the integral is the area to the
// strata's scatter.
TEST(FineDensity, PixelMeansIntegrateAStepAlongTheLatticeLinesWhereverItsEdgesLie) {
  const double row0 = 40.025, row1 = row0 + 2.03, col0 = 70.00625, col1 = col0 + 3.03;
  auto rectangle = [&](double r, double c) {
    return r >= row0 && r < row1 && c >= col0 && c < col1 ? 1.0 : 0.0;
  };
  const double area = (row1 - row0) * (col1 - col0) / (kMaxCoordinate * kMaxCoordinate);
  FineDensity fine_density;
  fine_density.Sample(OnCoordinates(rectangle));
  const double points = fine_density.Integral() / area - 1.0;
  FineDensityOptions options;
  options.pixel_samples = 2;
  fine_density.Sample(OnCoordinates(rectangle), options);
  const double pixel_means = fine_density.Integral() / area - 1.0;
  std::printf(
      "[ figures  ] rectangle: integral %+.2e relative from point values, %+.2e from "
      "pixel means, %lld evaluations\n",
      points, pixel_means, fine_density.Evaluations());
  EXPECT_GT(std::fabs(points), 0.01);  // the fixture shows the fault
  EXPECT_NEAR(pixel_means, 0.0, 2e-3);
}

// Values that are not finite or are negative are taken as 0, and each is counted. Rows below
// 9.97 give not-a-number, columns above 117.03 give -1 and the one column 90 gives +infinity:
// 1 elsewhere. Between the lattice rows 9.9375 (0) and 10 (1) the density is linear, half a step
// of mass; likewise between columns 117 and 117.0625. The infinite column is one lattice column
// of 0 within the ones: a step's worth of mass less.
TEST(FineDensity, ValuesThatAreNotFiniteOrNegativeCountAsZeroAndAreCounted) {
  long long calls = 0, missing = 0, negative = 0, infinite = 0;
  auto f = [&](double r, double c) {
    ++calls;
    if (r < 9.97) return ++missing, std::nan("");
    if (c > 117.03) return ++negative, -1.0;
    if (std::fabs(c - 90.0) < 1e-6) return ++infinite, std::numeric_limits<double>::infinity();
    return 1.0;
  };
  FineDensity fine_density;
  fine_density.Sample(OnCoordinates(f));
  EXPECT_EQ(fine_density.Evaluations(), calls);
  EXPECT_EQ(fine_density.Refused(), missing + negative + infinite);
  EXPECT_GT(missing, 0);
  EXPECT_GT(negative, 0);
  EXPECT_GT(infinite, 0);

  // The column width with mass along a row (in coordinates), the row extent likewise.
  const double columns = (117.0 + 0.5 * h) - h;  // the column at 90 holds 0: one lattice step less
  const double rows = (kMaxCoordinate - 10.0) + 0.5 * h;
  EXPECT_NEAR(fine_density.Integral(), columns * rows / (kMaxCoordinate * kMaxCoordinate), 1e-9);
  EXPECT_NEAR(fine_density.RowMass(10 * FineDensity::kPerCoordinate), columns, 1e-9);
  EXPECT_EQ(fine_density.RowMass(9 * FineDensity::kPerCoordinate), 0.0);
  EXPECT_EQ(fine_density.At(50 * FineDensity::kPerCoordinate, 90 * FineDensity::kPerCoordinate),
            0.0f);
  EXPECT_EQ(fine_density.At(50 * FineDensity::kPerCoordinate, 120 * FineDensity::kPerCoordinate),
            0.0f);
}

}  // namespace
}  // namespace tabscatter::authoring
