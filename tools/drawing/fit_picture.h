// The picture of an ABg fit, as stray-light engineers read one: log BSDF against log rho.
//
//   top left    every measured value, coloured by its polar angle of incidence, and the fitted
//               ABg as a black line (one line: the model is shift-invariant, so every incidence
//               falls on it when it holds); values on the straight-through ray (rho = 0) sit at
//               the left edge;
//   top right   the residuals log10(data / fit) against log rho, with the rms about 0 dashed:
//               noise scatters evenly about 0, a model that misses the data bends away;
//   below       one panel per polar angle of incidence: the forward side (beyond the
//               straight-through ray, away from the normal) and the backward side in two colours,
//               the fit in black;
//   last        the fit's parameters and verdict, and any reason it is poor, in words.
#pragma once

#include <string>
#include <vector>

#include "authoring/fits/abg_fit.h"
#include "tools/drawing/picture.h"

namespace tabscatter::tool {

// Where the picture puts the top-left panel and its axes: pixels inside its frame, the rho at its
// left and right edges and the decades at its bottom and top.
struct FitPanel {
  int x = 0, y = 0, width = 0, height = 0;
  double rho_low = 0.0, rho_high = 0.0;
  int low_decade = 0, high_decade = 0;
};
FitPanel MainFitPanel(const std::vector<authoring::AbgFitPoint>& points,
                      const authoring::AbgFitResult& fit);

inline constexpr Rgb kFitLineColor{0, 0, 0};
inline constexpr Rgb kForwardColor{31, 119, 180};
inline constexpr Rgb kBackwardColor{255, 127, 14};
// The colours of the polar angles of incidence, in ascending order (repeating after ten).
Rgb IncidenceColor(int group);

// Writes the picture; `title` heads it. Throws ToolError when the file cannot be written.
void WriteFitPicture(const std::string& path, const std::vector<authoring::AbgFitPoint>& points,
                     const authoring::AbgFitResult& fit,
                     const authoring::AbgFitAssessment& assessment, const std::string& title);

}  // namespace tabscatter::tool
