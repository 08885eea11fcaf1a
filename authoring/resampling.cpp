#include "resampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "table_choice.h"

namespace tabscatter::authoring {

namespace {

constexpr double kAngleTolerance = 1e-3;  // degrees: incidences closer than this are the same
constexpr std::size_t kNodeValues = static_cast<std::size_t>(GridSize) * GridSize;

double TrapezoidWeight(int i) { return i == 0 || i == GridSize - 1 ? 0.5 : 1.0; }

// A measured incidence as the library sees it: polar angle, folded azimuth and the signs that
// carry the first quadrant back into its own.
struct Folded {
  int index = 0;
  double theta = 0.0;
  double phi = 0.0;        // folded, 0..90
  double raw_phi = 0.0;    // as measured
  MirrorSigns signs;
};

// One group of a ring: the incidences that fold onto one azimuth.
struct AzimuthGroup {
  double phi = 0.0;
  std::vector<const Folded*> members;
};

// theta is that of the first incidence added. The pointers lead into the folded vector of
// PlanNodes, which must not be resized while rings are in use.
struct Ring {
  double theta = 0.0;
  std::vector<const Folded*> members;
  std::vector<AzimuthGroup> groups;  // sorted by phi
};

// The terms of one ring for a node at folded azimuth phi, each with weight `weight` in all;
// sets `exact` false when the azimuth was interpolated and `extrapolated` when it lay outside.
void AddRingTerms(const Ring& ring, double phi, double weight, bool isotropic,
                  std::vector<BlendTerm>& terms, bool& exact, bool& extrapolated) {
  // Splits the weight equally, so two members of a group with weight 0.6 get 0.3 each. A term
  // carries either a turn or mirror signs; the other keeps its default.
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
  // An isotropic source depends only on the azimuth relative to the incidence, so every member
  // serves after a turn: one measured at 100 for a node at 30 gets -70. At normal incidence there
  // is no azimuth to turn.
  if (isotropic) {
    add_group(ring.members, weight, ring.theta > 0.0);
    return;
  }
  if (ring.theta == 0.0) {
    add_group(ring.members, weight, false);
    return;
  }
  const auto& g = ring.groups;
  // Matching comes before the range test, so a node at 90 with a last group at 89.9995 counts as
  // measured, not as extrapolated.
  for (const AzimuthGroup& group : g) {
    if (std::fabs(group.phi - phi) <= kAngleTolerance) {
      add_group(group.members, weight, false);
      return;
    }
  }
  // Outside the measured azimuths the nearest end group takes the full weight; no slope is
  // continued.
  if (phi < g.front().phi || phi > g.back().phi) {
    extrapolated = true;
    add_group(phi < g.front().phi ? g.front().members : g.back().members, weight, false);
    return;
  }
  exact = false;
  // At least two groups exist here, since a single one either matched or left phi outside. phi is
  // at most the last group's, which stops the search. For groups at 30 and 60 and phi 40, t is
  // 1/3: the lower group gets 2/3 of the weight.
  std::size_t hi = 1;
  while (g[hi].phi < phi) ++hi;
  const AzimuthGroup& lower = g[hi - 1];
  const AzimuthGroup& upper = g[hi];
  const double t = (phi - lower.phi) / (upper.phi - lower.phi);
  add_group(lower.members, weight * (1.0 - t), false);
  add_group(upper.members, weight * t, false);
}

}  // namespace

double InGridIntegral(const double* density) {
  double integral = 0.0;
  for (int r = 0; r < GridSize; ++r) {
    double sum = 0.0;
    for (int c = 0; c < GridSize; ++c) sum += TrapezoidWeight(c) * density[r * GridSize + c];
    integral += TrapezoidWeight(r) * sum;
  }
  return integral / (kMaxCoordinate * kMaxCoordinate);
}

const char* NodeOriginName(NodeOrigin origin) {
  switch (origin) {
    case NodeOrigin::kModel: return "model";
    case NodeOrigin::kMeasured: return "measured";
    case NodeOrigin::kInterpolated: return "interpolated";
    case NodeOrigin::kExtrapolated: return "extrapolated";
  }
  return "unknown";
}

Direction TurnAboutNormal(const Direction& d, double degrees) {
  // A zero turn returns the direction bit for bit, without rounding from the sine and cosine.
  if (degrees == 0.0) return d;
  const double t = degrees / kDegreesPerRadian;
  const double c = std::cos(t), s = std::sin(t);
  return {c * d.l - s * d.m, s * d.l + c * d.m, d.n};
}

std::array<NodePlan, kTableCount> PlanNodes(const ScatterSource& source) {
  std::array<NodePlan, kTableCount> plans;
  for (int slot = 0; slot < kTableCount; ++slot) {
    plans[slot].grid_index = GridIndexOfSlot(slot);
    plans[slot].theta = 5.0 * (slot / kPhiNodes);
    plans[slot].phi = 15.0 * (slot % kPhiNodes);
  }
  const std::vector<SourceIncidence>& measured = source.MeasuredIncidences();
  if (measured.empty()) return plans;

  // Fold every incidence as the library folds a ray.
  std::vector<Folded> folded(measured.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const SourceIncidence& m = measured[i];
    if (!(m.theta >= 0.0 && m.theta <= 90.0) || !std::isfinite(m.phi)) {
      throw std::invalid_argument(source.Name() + ": measured incidence " + std::to_string(i) +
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
  }
  return plans;
}

PatternCounts EvaluatePattern(const ScatterSource& source, int incidence, const Direction& incoming,
                              const MirrorSigns& signs, double turn, int subsamples, double* values) {
  PatternCounts counts;
  // The pattern is taken about the incoming ray turned by `turn` (an isotropic source's incidence
  // brought to the node's azimuth); each scattered direction is turned back before the source
  // sees it, so the source is asked only about the incidence it measured.
  const ScatterFrame frame = FrameAbout(TurnAboutNormal(incoming, turn));
  struct Point {
    Direction d;
    double L;
  };
  auto point_at = [&](double row, double col) {
    const Offset o = OffsetFromCoordinates(row, col, signs);
    const double L = std::sqrt(1.0 - o.a * o.a - o.b * o.b);
    return Point{TurnAboutNormal(OffsetToDirection(frame, o.a, o.b, L), -turn), L};
  };
  // The density at one point; 0 where the direction is not transmitted or the source has no
  // usable value there (counted).
  auto density_at = [&](const Point& p) {
    if (!(p.d.n > 0.0)) return 0.0;
    const double bsdf = source.Bsdf(incidence, incoming, p.d);
    if (!std::isfinite(bsdf)) {
      ++counts.missing;
      return 0.0;
    }
    if (bsdf < 0.0) {
      ++counts.negative;
      return 0.0;
    }
    return DensityPerOffsetArea(bsdf, p.d.n, p.L);
  };

  const int n = std::max(1, subsamples);
  if (n == 1) {
    for (int row = 0; row < GridSize; ++row) {
      for (int col = 0; col < GridSize; ++col) values[row * GridSize + col] = density_at(point_at(row, col));
    }
    return counts;
  }

  // Averaged over n x n points a cell. A source that asks for this is piecewise constant on
  // patches much wider than a cell (CellSubsamples), so most cells lie inside one patch: where the
  // BSDF is exactly the same at a cell's four corners, the cell is taken as one patch and only
  // the smooth factor cos(theta_s) / L is averaged, without asking the source again. Any other
  // cell (a patch edge crosses it, or the source is smooth) asks the source at all n x n points.
  constexpr int kLattice = GridSize + 1;
  std::vector<double> corner(static_cast<std::size_t>(kLattice) * kLattice);
  for (int i = 0; i < kLattice; ++i) {
    for (int j = 0; j < kLattice; ++j) {
      const Point p = point_at(i - 0.5, j - 0.5);
      corner[i * kLattice + j] = p.d.n > 0.0 ? source.Bsdf(incidence, incoming, p.d) : -1.0;
    }
  }
  const double inv_n = 1.0 / n;
  for (int row = 0; row < GridSize; ++row) {
    for (int col = 0; col < GridSize; ++col) {
      const double c00 = corner[row * kLattice + col], c01 = corner[row * kLattice + col + 1];
      const double c10 = corner[(row + 1) * kLattice + col], c11 = corner[(row + 1) * kLattice + col + 1];
      const bool one_patch = c00 >= 0.0 && std::isfinite(c00) && c00 == c01 && c00 == c10 && c00 == c11;
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const Point p = point_at(row - 0.5 + (i + 0.5) * inv_n, col - 0.5 + (j + 0.5) * inv_n);
          if (!one_patch) {
            sum += density_at(p);
          } else if (p.d.n > 0.0) {
            sum += DensityPerOffsetArea(c00, p.d.n, p.L);
          }
        }
      }
      values[row * GridSize + col] = sum * inv_n * inv_n;
    }
  }
  return counts;
}

void ParallelFor(int count, int threads, const std::function<void(int)>& work) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min(threads, count);
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto run = [&] {
    for (int i = next++; i < count; i = next++) {
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

ResampledSet ResampleSource(const ScatterSource& source, const ResampleOptions& options) {
  ResampledSet result;
  result.density.assign(kTableCount * kNodeValues, 0.0);
  const std::array<NodePlan, kTableCount> plans = PlanNodes(source);
  const int subsamples = std::max(1, source.CellSubsamples());
  auto say = [&](const std::string& line) {
    if (options.progress) options.progress(line);
  };

  if (source.MeasuredIncidences().empty()) {
    say("resampling " + source.Name() + " at the 35 nodes");
    std::vector<PatternCounts> counts(kTableCount);
    ParallelFor(kTableCount, options.threads, [&](int slot) {
      const NodePlan& plan = plans[slot];
      counts[slot] = EvaluatePattern(source, -1, DirectionFromAngles(plan.theta, plan.phi),
                                     MirrorSigns{}, 0.0, subsamples,
                                     result.density.data() + slot * kNodeValues);
    });
    for (int slot = 0; slot < kTableCount; ++slot) result.nodes[slot] = {plans[slot], counts[slot]};
    return result;
  }

  // Each distinct (incidence, signs, turn) pattern once.
  using Key = std::tuple<int, double, double, double>;
  std::map<Key, int> pattern_of;
  std::vector<BlendTerm> patterns;
  for (const NodePlan& plan : plans) {
    for (const BlendTerm& t : plan.terms) {
      const Key key{t.incidence, t.signs.sx, t.signs.sy, t.turn};
      if (pattern_of.emplace(key, static_cast<int>(patterns.size())).second) patterns.push_back(t);
    }
  }
  say("resampling " + std::to_string(source.MeasuredIncidences().size()) +
      " measured incidences: " + std::to_string(patterns.size()) + " patterns for the 35 nodes");
  const std::vector<SourceIncidence>& measured = source.MeasuredIncidences();
  std::vector<double> values(patterns.size() * kNodeValues);
  std::vector<PatternCounts> counts(patterns.size());
  std::atomic<int> done{0};
  std::mutex say_mutex;
  const int step = std::max<int>(1, static_cast<int>(patterns.size()) / 4);
  ParallelFor(static_cast<int>(patterns.size()), options.threads, [&](int i) {
    const BlendTerm& t = patterns[i];
    const SourceIncidence& m = measured[t.incidence];
    counts[i] = EvaluatePattern(source, t.incidence, DirectionFromAngles(m.theta, m.phi), t.signs,
                                t.turn, subsamples, values.data() + i * kNodeValues);
    const int finished = ++done;
    if (finished % step == 0 && finished < static_cast<int>(patterns.size())) {
      const std::lock_guard<std::mutex> lock(say_mutex);
      say("  " + std::to_string(finished) + " of " + std::to_string(patterns.size()) + " patterns");
    }
  });

  // Blend each node's patterns point by point in offset space.
  for (int slot = 0; slot < kTableCount; ++slot) {
    ResampledNode& node = result.nodes[slot];
    node.plan = plans[slot];
    double* out = result.density.data() + slot * kNodeValues;
    for (const BlendTerm& t : plans[slot].terms) {
      const int i = pattern_of.at(Key{t.incidence, t.signs.sx, t.signs.sy, t.turn});
      const double* in = values.data() + i * kNodeValues;
      for (std::size_t k = 0; k < kNodeValues; ++k) out[k] += t.weight * in[k];
      node.counts.missing += counts[i].missing;
      node.counts.negative += counts[i].negative;
    }
  }
  return result;
}

}  // namespace tabscatter::authoring
