// Analytic scatter densities for demonstrations and tests: the density of every node on the
// 128 x 128 grid of offset coordinates.
//
// Offsets are the direction-cosine components of the scattered direction across the incoming
// ray: a along the row axis, b along the column axis, a = row / 127 - 0.5, b = 0.5 - col / 127.
//
//   lobe  An anisotropic Gaussian lobe about the incoming ray. Its widths along its two axes are
//         sigma_a and sigma_b at normal incidence and grow in proportion to the polar angle theta
//         of incidence: sigma(theta) = sigma * (1 + growth * theta / 1 degree). Its axes turn with
//         the azimuth phi of incidence by twist * phi, so the nodes of one polar angle differ. It is
//         cut to 0 beyond `cutoff` widths: a table holds 101 percentiles, and the step from
//         percentile 0 to 1 spreads its 1% evenly out to the start of the support, so a lobe
//         that never quite vanishes would send a percent of the rays to the edge of the grid.
//   cone  A uniform cone about the incoming ray: density 1 within the offset radius
//         radius * (1 + growth * theta / 1 degree), 0 outside.
//   abg   The Harvey-Shack ABg BSDF, A / (B + |beta - beta0|^g) (analytic_sources.h). It is a
//         BSDF, not a density: it goes through the same resampling and energy report as measured
//         data (ModelSource), not through ModelDensity.
//   abg2, abg-lambert, abc  the other BSDFs fit fits (authoring/fits/scatter_models.h): two ABg
//         terms (--A1 --B1 --g1 --A2 --B2 --g2), ABg on a floor L / pi (--A --B --g --L) and the
//         K-correlation A / (1 + (B rho)^2)^(C / 2) (--A --B --C); resampled as abg is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "authoring/sources/density_grid.h"
#include "authoring/sources/scatter_source.h"

namespace tabscatter::tool {

struct ModelOptions {
  std::string name = "lobe";
  double sigma_a = 0.04;
  double sigma_b = 0.08;
  double growth = 0.03;
  double twist = 1.0;
  double cutoff = 3.5;
  double radius = 0.2;
  double peak = 1.0;     // the density at the lobe's centre or inside the cone
  double abg_a = 0.01;   // abg: A (1/sr)
  double abg_b = 0.001;  // abg: B
  double abg_g = 2.0;    // abg: g
  // abg2: the core's and the haze's terms; abg-lambert: the floor; abc: the power.
  double abg2_a1 = 0.01, abg2_b1 = 1e-4, abg2_g1 = 2.0;
  double abg2_a2 = 0.001, abg2_b2 = 0.01, abg2_g2 = 2.0;
  double lambert_l = 0.01;
  double abc_c = 2.0;
};

// The model names, for the help text and validation.
const std::vector<std::string>& ModelNames();

// The scatter source of a model given as a BSDF (abg, abg2, abg-lambert, abc), or null for a model given as densities
// (lobe, cone). Throws ToolError for a parameter that makes no BSDF.
std::unique_ptr<authoring::ScatterSource> ModelSource(const ModelOptions& options);

// The options --A1 --B1 --g1 --A2 --B2 --g2 (abg2), --L (abg-lambert) and --C (abc) on `command`.
void AddFittedModelOptions(CLI::App& command, ModelOptions& options);

// The densities of all 35 nodes of a density model (lobe, cone). Throws ToolError for an unknown
// model or a parameter that makes no density (a width or radius that is not positive, a negative
// growth or peak).
authoring::DensitySet ModelDensity(const ModelOptions& options);

}  // namespace tabscatter::tool
