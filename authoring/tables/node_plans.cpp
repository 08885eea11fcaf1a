#include "authoring/tables/node_plans.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "authoring/sources/source_error.h"
#include "scatter_model/checks.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

constexpr double kAngleTolerance = 1e-3;  // degrees: incidences closer than this are the same

// A measured incidence as the library sees it: polar angle, folded azimuth and the signs that
// carry the first quadrant back into its own.
struct Folded {
  int index = 0;
  double theta = 0.0;
  double phi = 0.0;      // folded, 0..90
  double raw_phi = 0.0;  // as measured
  MirrorSigns signs;
};

// One group of a ring: the incidences that fold onto one azimuth.
struct AzimuthGroup {
  double phi = 0.0;
  std::vector<const Folded*> members;
};

struct Ring {
  double theta = 0.0;
  std::vector<const Folded*> members;
  std::vector<AzimuthGroup> groups;  // sorted by phi
};

// The terms of one ring for a node at folded azimuth phi, each with weight `weight` in all;
// sets `exact` false when the azimuth was interpolated and `extrapolated` when it lay outside.
void AddRingTerms(const Ring& ring, double phi, double weight, bool isotropic,
                  std::vector<BlendTerm>& terms, bool& exact, bool& extrapolated) {
  auto add_group = [&](const std::vector<const Folded*>& members, double group_weight, bool turn) {
    for (const Folded* f : members) {
      BlendTerm t;
      t.incidence = f->index;
      t.weight = group_weight / static_cast<double>(members.size());
      if (turn) {
        t.turn = phi - f->raw_phi;
      } else {
        t.signs = f->signs;
      }
      terms.push_back(t);
    }
  };
  if (isotropic) {
    add_group(ring.members, weight, ring.theta > 0.0);
    return;
  }
  if (ring.theta == 0.0) {
    add_group(ring.members, weight, false);
    return;
  }
  const auto& g = ring.groups;
  for (const AzimuthGroup& group : g) {
    if (std::fabs(group.phi - phi) <= kAngleTolerance) {
      add_group(group.members, weight, false);
      return;
    }
  }
  if (phi < g.front().phi || phi > g.back().phi) {
    extrapolated = true;
    add_group(phi < g.front().phi ? g.front().members : g.back().members, weight, false);
    return;
  }
  exact = false;
  std::size_t hi = 1;
  while (g[hi].phi < phi) ++hi;
  const AzimuthGroup& lower = g[hi - 1];
  const AzimuthGroup& upper = g[hi];
  const double t = (phi - lower.phi) / (upper.phi - lower.phi);
  add_group(lower.members, weight * (1.0 - t), false);
  add_group(upper.members, weight * t, false);
}

// Whether the terms' weights add up to 1, to rounding.
bool WeightsSumToOne(const std::vector<BlendTerm>& terms) {
  double sum = 0.0;
  for (const BlendTerm& t : terms) sum += t.weight;
  return std::fabs(sum - 1.0) <= 1e-12;
}

}  // namespace

const char* NodeOriginName(NodeOrigin origin) {
  switch (origin) {
    case NodeOrigin::kModel:
      return "model";
    case NodeOrigin::kMeasured:
      return "measured";
    case NodeOrigin::kInterpolated:
      return "interpolated";
    case NodeOrigin::kExtrapolated:
      return "extrapolated";
  }
  return "unknown";
}

Direction TurnAboutNormal(const Direction& d, double degrees) {
  if (degrees == 0.0) return d;
  const double t = degrees / kDegreesPerRadian;
  const double c = std::cos(t), s = std::sin(t);
  return {c * d.l - s * d.m, s * d.l + c * d.m, d.n};
}

std::array<NodePlan, kTableCount> PlanNodes(const ScatterSource& source) {
  std::array<NodePlan, kTableCount> plans;
  for (int slot = 0; slot < kTableCount; ++slot) {
    plans[slot].grid_index = GridIndexOfSlot(slot);
    plans[slot].theta = NodeAnglesOfSlot(slot).theta;
    plans[slot].phi = NodeAnglesOfSlot(slot).phi;
  }
  const std::vector<SourceIncidence>& measured = source.MeasuredIncidences();
  if (measured.empty()) {
    // Defined at every incidence: the node's own, or, for a source the library's mirroring does
    // not hold for, the mean over the four mirror images of the node's incidence, each pattern
    // mirrored back (as measured incidences in the four quadrants are folded and averaged).
    for (NodePlan& plan : plans) {
      if (source.Measured()) plan.origin = NodeOrigin::kMeasured;
      if (source.MirrorSymmetric()) continue;
      const Direction k = DirectionFromAngles(plan.theta, plan.phi);
      for (const double sx : {1.0, -1.0}) {
        for (const double sy : {1.0, -1.0}) {
          BlendTerm term;
          term.weight = 0.25;
          term.signs = {sx, sy};
          term.incoming = {sx * k.l, sy * k.m, k.n};
          plan.terms.push_back(term);
        }
      }
    }
    return plans;
  }

  // Fold every incidence as the library folds a ray.
  std::vector<Folded> folded(measured.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const SourceIncidence& m = measured[i];
    if (!(m.theta >= 0.0 && m.theta <= 90.0) || !std::isfinite(m.phi)) {
      throw SourceError(source.Name(), "measured incidence " + std::to_string(i) +
                                           " has no usable polar angle or azimuth");
    }
    Folded& f = folded[i];
    f.index = static_cast<int>(i);
    f.raw_phi = m.phi;
    PolarAngleAndAzimuth(DirectionFromAngles(m.theta, m.phi), f.theta, f.phi, f.signs);
    f.theta = m.theta < kPolarZeroThreshold ? 0.0 : m.theta;
  }

  // Rings of equal polar angle, each with its folded azimuths grouped.
  std::vector<const Folded*> order;
  for (const Folded& f : folded) order.push_back(&f);
  std::sort(order.begin(), order.end(), [](const Folded* x, const Folded* y) {
    return std::tie(x->theta, x->phi) < std::tie(y->theta, y->phi);
  });
  std::vector<Ring> rings;
  for (const Folded* f : order) {
    if (rings.empty() || f->theta - rings.back().theta > kAngleTolerance) {
      rings.push_back(Ring{f->theta, {}, {}});
    }
    Ring& ring = rings.back();
    ring.members.push_back(f);
    if (ring.groups.empty() || f->phi - ring.groups.back().phi > kAngleTolerance) {
      ring.groups.push_back(AzimuthGroup{f->phi, {}});
    }
    ring.groups.back().members.push_back(f);
  }
  const bool isotropic = source.Isotropic();

  for (NodePlan& plan : plans) {
    bool exact = true;
    bool extrapolated = false;
    const double theta = plan.theta;
    std::size_t hi = 0;
    while (hi < rings.size() && rings[hi].theta < theta - kAngleTolerance) ++hi;
    if (hi < rings.size() && std::fabs(rings[hi].theta - theta) <= kAngleTolerance) {
      AddRingTerms(rings[hi], plan.phi, 1.0, isotropic, plan.terms, exact, extrapolated);
    } else if (hi == 0 || hi == rings.size()) {
      extrapolated = true;
      const Ring& nearest = hi == 0 ? rings.front() : rings.back();
      AddRingTerms(nearest, plan.phi, 1.0, isotropic, plan.terms, exact, extrapolated);
    } else {
      exact = false;
      const Ring& lower = rings[hi - 1];
      const Ring& upper = rings[hi];
      const double t = (theta - lower.theta) / (upper.theta - lower.theta);
      AddRingTerms(lower, plan.phi, 1.0 - t, isotropic, plan.terms, exact, extrapolated);
      AddRingTerms(upper, plan.phi, t, isotropic, plan.terms, exact, extrapolated);
    }
    plan.origin = extrapolated ? NodeOrigin::kExtrapolated
                  : exact      ? NodeOrigin::kMeasured
                               : NodeOrigin::kInterpolated;
    TABSCATTER_DCHECK_MSG(WeightsSumToOne(plan.terms), "a node's blend is a mean of its patterns");
  }
  return plans;
}

namespace {

// A BSDF value as the density takes it: 0 for one that is not finite or negative, counted.
double Usable(double bsdf, PatternCounts* counts) {
  if (std::isfinite(bsdf) && bsdf >= 0.0) return bsdf;
  if (counts != nullptr) ++(std::isfinite(bsdf) ? counts->negative : counts->missing);
  return 0.0;
}

}  // namespace

std::function<double(double a, double b)> PlannedDensity(const ScatterSource& source,
                                                         const NodePlan& plan, const Direction& k,
                                                         PatternCounts* counts) {
  if (plan.terms.empty()) {
    const ScatterFrame frame = FrameAbout(k);
    return [&source, frame, counts](double a, double b) {
      const double L = std::sqrt(1.0 - a * a - b * b);
      const Direction d = OffsetToDirection(frame, a, b, L);
      if (!(d.n > 0.0)) return 0.0;
      return DensityPerOffsetArea(Usable(source.Bsdf(-1, frame.k, d), counts), d.n, L);
    };
  }
  struct Term {
    int incidence;
    double weight;
    double turn;
    MirrorSigns signs;
    Direction incoming;
    ScatterFrame frame;
  };
  std::vector<Term> terms;
  for (const BlendTerm& t : plan.terms) {
    Direction incoming = t.incoming;
    if (t.incidence >= 0) {
      const SourceIncidence& m =
          source.MeasuredIncidences().at(static_cast<std::size_t>(t.incidence));
      incoming = DirectionFromAngles(m.theta, m.phi);
    }
    terms.push_back({t.incidence, t.weight, t.turn, t.signs, incoming,
                     FrameAbout(TurnAboutNormal(incoming, t.turn))});
  }
  return [&source, terms = std::move(terms), counts](double a, double b) {
    double sum = 0.0;
    for (const Term& t : terms) {
      const double ta = a * t.signs.sy, tb = b * t.signs.sx;
      const double L = std::sqrt(1.0 - ta * ta - tb * tb);
      const Direction d = TurnAboutNormal(OffsetToDirection(t.frame, ta, tb, L), -t.turn);
      if (!(d.n > 0.0)) continue;
      sum += t.weight *
             DensityPerOffsetArea(Usable(source.Bsdf(t.incidence, t.incoming, d), counts), d.n, L);
    }
    return sum;
  };
}

}  // namespace tabscatter::authoring
