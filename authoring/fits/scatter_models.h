// The shift-invariant scatter models stray-light engineers fit to measured data, each a function
// of rho = |beta - beta0| alone, the distance in direction cosines between the projections of the
// scattered and the straight-through direction onto the surface (analytic_sources.h):
//
//   abg          A / (B + rho^g)                                   one power law with one knee
//   abg2         A1 / (B1 + rho^g1) + A2 / (B2 + rho^g2)          a narrow core and a wide haze
//   abg-lambert  A / (B + rho^g) + L / pi                          ABg on a diffuse floor
//   abc          A / (1 + (B rho)^2)^(C / 2)                       K-correlation: knee at 1 / B
//
// Parameters are held in the order their names are listed (ParameterNames).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

enum class ModelKind { kAbg, kAbg2, kAbgLambert, kAbc };

// Every model, simplest first (fewest parameters; abg before abc).
const std::vector<ModelKind>& AllModelKinds();
std::string ModelKindName(ModelKind kind);  // "abg", "abg2", "abg-lambert", "abc"
std::optional<ModelKind> ModelKindOf(const std::string& name);
std::string ModelFormula(ModelKind kind);  // "BSDF = A / (B + rho^g)"
const std::vector<std::string>& ParameterNames(ModelKind kind);

struct ModelParameters {
  ModelKind kind = ModelKind::kAbg;
  std::vector<double> values;  // in ParameterNames order
  double Get(const std::string& name) const;
};

// Throws std::invalid_argument naming the parameter when the model makes no BSDF: a value that is
// not finite, an amplitude, a B or an L that is negative (A and B above 0), a negative power.
void CheckModelParameters(const ModelParameters& parameters);

// The model's BSDF (1/sr) and its log10 at rho.
double ModelBsdf(const ModelParameters& parameters, double rho);
double ModelLog10(const ModelParameters& parameters, double rho);

// The model as a scatter source defined at every incidence (isotropic, shift-invariant).
class ShiftInvariantSource : public ScatterSource {
 public:
  explicit ShiftInvariantSource(ModelParameters parameters);  // checked as above
  std::string Name() const override;
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  bool Isotropic() const override { return true; }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  const ModelParameters& parameters() const { return parameters_; }

 private:
  ModelParameters parameters_;
  std::vector<SourceIncidence> none_;
};

// "--A1 0.002 --B1 0.0002 ..." : the build options that make tables of the model.
std::string ModelBuildOptions(const ModelParameters& parameters);

}  // namespace tabscatter::authoring
