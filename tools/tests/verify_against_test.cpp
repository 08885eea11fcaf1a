// verify --against: a set made from a source agrees with that source node by node, a set made from
// another source does not, the picture is written, and bad input is one line.
//
// The sets here come from a Gaussian lobe in angle space about the straight-through ray, written
// point by point on each node's offset grid (density = BSDF cos(theta_s) / L at the grid point) and
// built with `build --from`; the check runs the real library through the tool's own code.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "direction_sampling.h"
#include "scatter_model.h"
#include "scatter_source.h"
#include "tool_test_support.h"
#include "verify_against.h"

namespace tabscatter::tool::test {
namespace {

// BSDF = exp(-psi^2 / (2 width^2)) / cos(theta_s), psi the angle from the straight-through ray:
// a lobe whose BSDF x cos is a Gaussian in psi, the same at every incidence.
class GaussianLobe final : public authoring::ScatterSource {
 public:
  explicit GaussianLobe(double width_degrees) : width_(width_degrees / kDegreesPerRadian) {}
  std::string Name() const override { return "gaussian lobe"; }
  const std::vector<authoring::SourceIncidence>& MeasuredIncidences() const override { return none_; }
  double Bsdf(int, const Direction& k, const Direction& d) const override {
    const double c = std::clamp(k.l * d.l + k.m * d.m + k.n * d.n, -1.0, 1.0);
    const double psi = std::acos(c);
    return std::exp(-0.5 * psi * psi / (width_ * width_)) / d.n;
  }

 private:
  double width_;
  std::vector<authoring::SourceIncidence> none_;
};

// The set `source` gives, each node's density taken at its grid points for the node's incidence.
std::string BuildSetFrom(const authoring::ScatterSource& source, const std::string& name) {
  const std::string scratch = ScratchDirectory(name);
  std::vector<double> density;
  density.reserve(static_cast<std::size_t>(kTableCount) * GridSize * GridSize);
  for (int slot = 0; slot < kTableCount; ++slot) {
    Direction k = DirectionFromAngles(5.0 * (slot / kPhiNodes), 15.0 * (slot % kPhiNodes));
    if (slot % kPhiNodes == kPhiNodes - 1) k.l = 0.0;
    const OffsetDensity p = ModelOffsetDensity(source, k);
    for (int row = 0; row < GridSize; ++row) {
      for (int col = 0; col < GridSize; ++col) density.push_back(p(row / 127.0 - 0.5, 0.5 - col / 127.0));
    }
  }
  WriteNpy(scratch + "density.npy", density, "(35, 128, 128)");
  const ToolRun build = RunTool({"build", "--from", scratch + "density.npy", "--out", scratch + "tables"});
  EXPECT_EQ(build.status, 0) << build.err;
  return scratch + "tables";
}

std::vector<NodeVerdict> Verify(const std::string& tables, const authoring::ScatterSource& source, long long rays,
                                bool slices = false) {
  AgainstSettings settings;
  settings.directory = tables;
  settings.rays = rays;
  settings.slices = slices;
  settings.density = [&](int, const Direction& k) { return ModelOffsetDensity(source, k); };
  settings.binning = RingSectorBinning();
  return VerifyAgainst(settings);
}

TEST(VerifyAgainst, SetAgreesWithItsOwnSourceAndNotWithAWiderOne) {
  const GaussianLobe lobe(8.0), wider(10.0);
  const std::string tables = BuildSetFrom(lobe, "against_lobe");

  const auto same = Verify(tables, lobe, 20000, true);
  ASSERT_EQ(same.size(), static_cast<std::size_t>(kTableCount));
  for (const NodeVerdict& v : same) {
    EXPECT_TRUE(v.agrees) << VerdictLine(v);
    EXPECT_EQ(v.refused, 0);
    EXPECT_GE(v.bins, 100);
    // BSDF x cos integrates to 2 pi width^2 over the small-angle plane; the lobe lies well inside.
    EXPECT_NEAR(v.in_grid, 2.0 * kPi * std::pow(8.0 / kDegreesPerRadian, 2), 2e-3) << v.grid_index;
    // At the straight-through ray the BSDF x cos is 1; the middle slice bin is its mean over a strip.
    ASSERT_FALSE(v.in_plane.angle.empty());
    const std::size_t middle = v.in_plane.angle.size() / 2;
    EXPECT_NEAR(v.in_plane.source[middle] * std::cos(v.theta / kDegreesPerRadian), 1.0, 0.1) << v.grid_index;
    EXPECT_NEAR(v.in_plane.library[middle] / v.in_plane.source[middle], 1.0, 0.15) << v.grid_index;
  }

  // The sheet of slices is written whole and decodes to its stated size.
  const std::string png = ScratchDirectory("against_lobe_png") + "sheet.png";
  WriteVerifySheet(png, same, "lobe against itself");
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  stbi_image_free(pixels);
  EXPECT_EQ(width, kSheetWidth);
  EXPECT_EQ(height, kSheetHeight);

  const auto other = Verify(tables, wider, 20000);
  const auto failing = std::count_if(other.begin(), other.end(), [](const NodeVerdict& v) { return !v.agrees; });
  EXPECT_EQ(failing, kTableCount);
}

}  // namespace
}  // namespace tabscatter::tool::test
