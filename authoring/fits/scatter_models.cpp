/*
 * Defines the scatter models as functions of rho, with their names, formulas and parameter checks.
 * A model is a kind plus a plain list of values, whose meaning comes from the order in
 * ParameterNames; ModelBsdf reads the same positions directly. CheckModelParameters has to pass
 * before a model is evaluated, since evaluation checks nothing. ShiftInvariantSource does this in
 * its constructor and then serves the model as a scatter source.
 */
#include "authoring/fits/scatter_models.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

// Ordered from fewest parameters to most: 3, 3, 4 and 6. ModelKindOf searches this list, so a kind
// left out of it cannot be found by name.
const std::vector<ModelKind>& AllModelKinds() {
  static const std::vector<ModelKind> kinds{ModelKind::kAbg, ModelKind::kAbc,
                                            ModelKind::kAbgLambert, ModelKind::kAbg2};
  return kinds;
}

std::string ModelKindName(ModelKind kind) {
  switch (kind) {
    case ModelKind::kAbg:
      return "abg";
    case ModelKind::kAbg2:
      return "abg2";
    case ModelKind::kAbgLambert:
      return "abg-lambert";
    case ModelKind::kAbc:
      return "abc";
  }
  return "abg";
}

std::optional<ModelKind> ModelKindOf(const std::string& name) {
  for (const ModelKind kind : AllModelKinds()) {
    if (ModelKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string ModelFormula(ModelKind kind) {
  switch (kind) {
    case ModelKind::kAbg:
      return "BSDF = A / (B + rho^g)";
    case ModelKind::kAbg2:
      return "BSDF = A1 / (B1 + rho^g1) + A2 / (B2 + rho^g2)";
    case ModelKind::kAbgLambert:
      return "BSDF = A / (B + rho^g) + L / pi";
    case ModelKind::kAbc:
      return "BSDF = A / (1 + (B rho)^2)^(C / 2)";
  }
  return "";
}

// The order is the layout of ModelParameters::values, so a change here must be matched in
// ModelBsdf. The lists are static, so the returned references stay valid.
const std::vector<std::string>& ParameterNames(ModelKind kind) {
  static const std::vector<std::string> abg{"A", "B", "g"};
  static const std::vector<std::string> abg2{"A1", "B1", "g1", "A2", "B2", "g2"};
  static const std::vector<std::string> lambert{"A", "B", "g", "L"};
  static const std::vector<std::string> abc{"A", "B", "C"};
  switch (kind) {
    case ModelKind::kAbg:
      return abg;
    case ModelKind::kAbg2:
      return abg2;
    case ModelKind::kAbgLambert:
      return lambert;
    case ModelKind::kAbc:
      return abc;
  }
  return abg;
}

double ModelParameters::Get(const std::string& name) const {
  const std::vector<std::string>& names = ParameterNames(kind);
  const auto at = std::find(names.begin(), names.end(), name);
  // The size test keeps a known name from indexing past a values list that is too short.
  if (at == names.end() || values.size() != names.size()) {
    throw std::invalid_argument(ModelKindName(kind) + " has no parameter " + name);
  }
  return values[static_cast<std::size_t>(at - names.begin())];
}

void CheckModelParameters(const ModelParameters& p) {
  const std::vector<std::string>& names = ParameterNames(p.kind);
  if (p.values.size() != names.size()) {
    throw std::invalid_argument(
        fmt::format("{} takes {} parameters", ModelKindName(p.kind), names.size()));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const double v = p.values[i];
    // Tested first, so NaN and infinities never reach the range checks.
    if (!std::isfinite(v)) throw std::invalid_argument(name + " must be a finite number");
    const char first = name[0];
    // A and B (and A1, B1, ...) scale and bend the model: above 0; a second term's amplitude, a
    // floor and the powers may be 0.
    if ((first == 'A' || first == 'B') && name != "A2" && !(v > 0.0))
      throw std::invalid_argument(fmt::format("{} {} must be above 0", name, v));
    if (!(v >= 0.0))
      throw std::invalid_argument(fmt::format("{} {} must not be negative", name, v));
  }
  if (p.kind == ModelKind::kAbg2 && !(p.values[4] > 0.0))
    throw std::invalid_argument(fmt::format("B2 {} must be above 0", p.values[4]));
}

namespace {

// The test on rho matters when g is 0: pow(0, 0) is 1, which would give A / (B + 1) at the centre
// instead of A / B. With A = 0.01, B = 0.001 and g = 2 the peak is 10, falling to about 0.91 at
// rho 0.1.
double AbgTerm(double a, double b, double g, double rho) {
  return a / (b + (rho > 0.0 ? std::pow(rho, g) : 0.0));
}

}  // namespace

double ModelBsdf(const ModelParameters& p, double rho) {
  const std::vector<double>& v = p.values;
  switch (p.kind) {
    case ModelKind::kAbg:
      return AbgTerm(v[0], v[1], v[2], rho);
    case ModelKind::kAbg2:
      return AbgTerm(v[0], v[1], v[2], rho) + AbgTerm(v[3], v[4], v[5], rho);
    case ModelKind::kAbgLambert:
      // A Lambertian surface of hemispherical share L has the constant BSDF L / pi, so L = 0.03
      // adds about 0.0095 at every rho.
      return AbgTerm(v[0], v[1], v[2], rho) + v[3] / kPi;
    case ModelKind::kAbc: {
      // The knee lies at rho = 1 / B: with B = 100 and C = 2 the value at rho 0.01 is half of A.
      const double br = v[1] * rho;
      return v[0] * std::pow(1.0 + br * br, -0.5 * v[2]);
    }
  }
  return 0.0;
}

double ModelLog10(const ModelParameters& p, double rho) { return std::log10(ModelBsdf(p, rho)); }

ShiftInvariantSource::ShiftInvariantSource(ModelParameters parameters)
    : parameters_(std::move(parameters)) {
  CheckModelParameters(parameters_);
}

std::string ShiftInvariantSource::Name() const {
  std::string name = ModelKindName(parameters_.kind);
  const std::vector<std::string>& names = ParameterNames(parameters_.kind);
  for (std::size_t i = 0; i < names.size(); ++i)
    name += fmt::format(" {}={:.6g}", names[i], parameters_.values[i]);
  return name;
}

// The incidence index is ignored: only the distance between the two directions in l and m counts.
double ShiftInvariantSource::Bsdf(int, const Direction& k, const Direction& s) const {
  return ModelBsdf(parameters_, std::hypot(s.l - k.l, s.m - k.m));
}

// Gives for example "--model abg --A 0.01 --B 0.001 --g 2". Six significant digits are kept, so a
// model rebuilt from the text can differ slightly from p.
std::string ModelBuildOptions(const ModelParameters& p) {
  std::string options = "--model " + ModelKindName(p.kind);
  const std::vector<std::string>& names = ParameterNames(p.kind);
  for (std::size_t i = 0; i < names.size(); ++i)
    options += fmt::format(" --{} {:.6g}", names[i], p.values[i]);
  return options;
}

}  // namespace tabscatter::authoring
