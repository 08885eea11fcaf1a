/*
 * Turns the model options of the command line into scatter that tables can be made from, in one of
 * two forms. ModelSource gives a BSDF source for the abg family and null for other names, while
 * ModelDensity computes densities on the offset grid for lobe and cone and refuses the BSDF
 * models. Option values that fail a check end in a ToolError naming the option.
 */
#include "tools/commands/models.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "authoring/fits/scatter_models.h"
#include "authoring/sources/analytic_sources.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

// A name added here also needs a branch in ModelSource or ModelDensity; ModelDensity reports any
// listed name other than lobe and cone as a BSDF.
const std::vector<std::string>& ModelNames() {
  static const std::vector<std::string> names{"lobe", "cone", "abg", "abg2", "abg-lambert", "abc"};
  return names;
}

namespace {

// The fitted models' BSDFs, checked as their fits are (scatter_models.h), a fault named as the
// option that gives it.
std::unique_ptr<authoring::ScatterSource> FittedModelSource(const ModelOptions& o) {
  authoring::ModelParameters p;
  p.kind = *authoring::ModelKindOf(o.name);
  switch (p.kind) {
    case authoring::ModelKind::kAbg2:
      // The values are told apart by position alone, so their order must be the one the model kind
      // expects.
      p.values = {o.abg2_a1, o.abg2_b1, o.abg2_g1, o.abg2_a2, o.abg2_b2, o.abg2_g2};
      break;
    case authoring::ModelKind::kAbgLambert:
      p.values = {o.abg_a, o.abg_b, o.abg_g, o.lambert_l};
      break;
    case authoring::ModelKind::kAbc:
      // abc shares the A and B fields with abg but has a power of its own, abc_c.
      p.values = {o.abg_a, o.abg_b, o.abc_c};
      break;
    // Present to complete the switch: ModelSource handles plain abg itself and does not send it
    // here.
    case authoring::ModelKind::kAbg:
      break;
  }
  try {
    return std::make_unique<authoring::ShiftInvariantSource>(p);
  } catch (const std::invalid_argument& e) {
    // The dashes turn a message that begins with a parameter's name into one that begins with its
    // option, B becoming --B.
    throw ToolError(std::string("--") + e.what());
  }
}

}  // namespace

std::unique_ptr<authoring::ScatterSource> ModelSource(const ModelOptions& o) {
  if (o.name == "abg2" || o.name == "abg-lambert" || o.name == "abc") return FittedModelSource(o);
  // Null means "not a BSDF model" and covers unknown names too, so the caller must test for it;
  // ModelDensity is where an unknown name is reported.
  if (o.name != "abg") return nullptr;
  // The condition is written as a negation so that NaN, which fails every comparison, is refused
  // as well.
  if (!(o.abg_a > 0.0 && std::isfinite(o.abg_a)))
    throw ToolError(fmt::format("--A {} must be above 0", o.abg_a));
  if (!(o.abg_b > 0.0 && std::isfinite(o.abg_b)))
    throw ToolError(fmt::format("--B {} must be above 0", o.abg_b));
  // Zero is allowed: rho^0 is 1, so the BSDF is the constant A / (B + 1).
  if (!(o.abg_g >= 0.0 && std::isfinite(o.abg_g)))
    throw ToolError(fmt::format("--g {} must not be negative", o.abg_g));
  return std::make_unique<authoring::AbgSource>(o.abg_a, o.abg_b, o.abg_g);
}

// The options keep references to the fields of `o`, so it must outlive parsing. The defaults shown
// in the help are the values it holds now.
void AddFittedModelOptions(CLI::App& command, ModelOptions& o) {
  command.add_option("--A1", o.abg2_a1, "abg2: the core's A (1/sr)")->capture_default_str();
  command.add_option("--B1", o.abg2_b1, "abg2: the core's B")->capture_default_str();
  command.add_option("--g1", o.abg2_g1, "abg2: the core's g")->capture_default_str();
  command.add_option("--A2", o.abg2_a2, "abg2: the haze's A (1/sr)")->capture_default_str();
  command.add_option("--B2", o.abg2_b2, "abg2: the haze's B")->capture_default_str();
  command.add_option("--g2", o.abg2_g2, "abg2: the haze's g")->capture_default_str();
  command.add_option("--L", o.lambert_l, "abg-lambert: the floor, BSDF L / pi")
      ->capture_default_str();
  command.add_option("--C", o.abc_c, "abc: the power C")->capture_default_str();
}

authoring::DensitySet ModelDensity(const ModelOptions& o) {
  // Tested first, so a misspelt name is not mistaken for a BSDF model by the next check.
  if (std::find(ModelNames().begin(), ModelNames().end(), o.name) == ModelNames().end()) {
    throw ToolError("unknown model '" + o.name +
                    "' (models: lobe, cone, abg, abg2, abg-lambert, abc)");
  }
  if (o.name != "lobe" && o.name != "cone")
    throw ToolError("model " + o.name + " is a BSDF: it is resampled, not given as densities");
  const bool lobe = o.name == "lobe";
  if (lobe && !(o.sigma_a > 0.0 && o.sigma_b > 0.0))
    throw ToolError("--sigma-a and --sigma-b must be above 0");
  if (!lobe && !(o.radius > 0.0)) throw ToolError("--radius must be above 0");
  if (lobe && !(o.cutoff > 0.0)) throw ToolError("--cutoff must be above 0");
  if (!(o.growth >= 0.0)) throw ToolError("--growth must not be negative");
  if (!(o.peak > 0.0) || !std::isfinite(o.peak)) throw ToolError("--peak must be above 0");

  // That is 35 * 128 * 128 = 573440 values. Slot 2, row 3, column 5 lies at 2 * 16384 + 3 * 128 +
  // 5 = 33157.
  authoring::DensitySet density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize);
  for (int slot = 0; slot < kTableCount; ++slot) {
    const auto [theta, phi] = NodeAnglesOfSlot(slot);
    // The width grows linearly with the polar angle: growth 0.01 at theta = 60 gives 1.6, so a
    // sigma of 0.05 becomes 0.08.
    const double scale = 1.0 + o.growth * theta;
    // With twist 1 the lobe turns along with the azimuth; at phi = 90 the cosine is 0 and the sine
    // 1, so p is measured along b. Twist 0 keeps its axes fixed.
    const double turn = o.twist * phi / kDegreesPerRadian;
    const double ca = std::cos(turn), sa = std::sin(turn);
    double* node = density.data() + static_cast<std::size_t>(slot) * GridSize * GridSize;
    for (int row = 0; row < GridSize; ++row) {
      for (int col = 0; col < GridSize; ++col) {
        // The axes run in opposite senses: a rises with the row from -0.5, b falls with the column
        // from 0.5.
        const double a = row / kMaxCoordinate - 0.5;
        const double b = 0.5 - col / kMaxCoordinate;
        double value;
        if (lobe) {
          // Coordinates along the lobe's own axes, turned by the azimuth.
          const double p = (ca * a + sa * b) / (o.sigma_a * scale);
          const double q = (-sa * a + ca * b) / (o.sigma_b * scale);
          const double r2 = p * p + q * q;
          // r2 is a squared distance in sigmas, so the cutoff is squared to match. At 2 sigmas the
          // value is peak * exp(-2), about 0.135 of the peak; beyond the cutoff it is exactly 0.
          value = r2 <= o.cutoff * o.cutoff ? o.peak * std::exp(-0.5 * r2) : 0.0;
        } else {
          value = std::hypot(a, b) <= o.radius * scale ? o.peak : 0.0;
        }
        node[row * GridSize + col] = value;
      }
    }
  }
  return density;
}

}  // namespace tabscatter::tool
