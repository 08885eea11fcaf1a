#include "authoring/sources/tensor_tree_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "authoring/sources/shirley_chiu.h"
#include "authoring/sources/source_error.h"
#include "scatter_model/geometry.h"

namespace tabscatter::authoring {

namespace {

constexpr const char* kShirleyChiu = "LBNL/Shirley-Chiu";
constexpr int kMostBins = 64;  // the fidelity's cells per side of the outgoing square
// The largest coordinate below 1/2: a TensorTree3's incident coordinate lies in [0, 1/2).
constexpr double kBelowHalf = 0.5 - 0x1p-40;

// A direction of travel reversed and expressed in the other side's frame (turned about y): the
// (l, m, n) of -d there are (d.l, -d.m, d.n). Reciprocity: T_side(k, s) = T_other(s', k').
Direction Reversed(const Direction& d) { return {d.l, -d.m, d.n}; }

// A coordinate exactly on a cell's edge belongs to neither cell more than to the other: the
// value there is the mean of the two. It matters where whole lines and points of directions lie
// on edges: the square's middle lines are the axes l = 0 and m = 0, so normal incidence is the
// corner of four TensorTree4 cells and every incidence at azimuth 0 or 90 degrees lies on an edge.
// A value taken from one side there widens a cell by half a sampling step of the fine density
// (0.8% of a clear pane's in-grid part at normal incidence), and a slice taken on one side gives
// that cell's transmittance for the mean of four (10% off for a blind). So every value and every
// slice of the tree is taken this way: `use` is called with the point moved to each side of every
// edge that a coordinate of `dimensions` (a bit mask) lies on, `finest_cells` the cells a side at
// the finest level; the returned weight of each call, 1 / 2^edges, makes the mean.
template <typename Use>
double OverEdgeSides(const std::array<double, 4>& point, unsigned dimensions, double finest_cells,
                     Use&& use) {
  int on_edge[4];
  int edges = 0;
  for (int d = 0; d < 4; ++d) {
    const double scaled = point[static_cast<std::size_t>(d)] * finest_cells;
    if (((dimensions >> d) & 1u) && scaled > 0.0 && scaled < finest_cells &&
        scaled == std::floor(scaled))
      on_edge[edges++] = d;
  }
  for (int side = 0; side < (1 << edges); ++side) {
    std::array<double, 4> p = point;
    for (int e = 0; e < edges; ++e) {
      const std::size_t d = static_cast<std::size_t>(on_edge[e]);
      if (((side >> e) & 1) == 0) p[d] = std::nextafter(p[d], 0.0);
    }
    use(p);
  }
  return 1.0 / (1 << edges);
}

// The line a block's ScatteringData text starts on.
std::size_t DataLine(const BsdfXml& doc, const pugi::xml_node& data) { return doc.At(data).line; }

}  // namespace

std::unique_ptr<TensorTreeSource> TensorTreeSource::FromDocument(const BsdfXml& doc,
                                                                 const BsdfXml::Block& block,
                                                                 const std::string& side,
                                                                 int dimensions, bool reciprocal) {
  const std::string& name = doc.Name();
  const pugi::xml_node basis = ChildNamed(block.block, "AngleBasis");
  if (!SameText(TextOf(basis), kShirleyChiu)) {
    throw SourceError(name, basis ? doc.At(basis) : doc.At(block.block),
                      basis ? fmt::format("'{}' is not supported for a tensor tree; only '{}' is",
                                          TextOf(basis), kShirleyChiu)
                            : fmt::format("has no <AngleBasis> ('{}' expected)", kShirleyChiu));
  }
  CheckScatteringDataType(doc, block);
  const pugi::xml_node data = ChildNamed(block.block, "ScatteringData");
  if (!data) throw SourceError(name, doc.At(block.block), "has no <ScatteringData>");

  std::unique_ptr<TensorTreeSource> source(new TensorTreeSource);
  source->name_ = name;
  source->wavelength_ = block.band;
  source->side_ = side;
  source->reciprocal_ = reciprocal;
  // The block's own side (with `reciprocal` the other one) and whether the light it holds leaves
  // on the side it came from say how its frame lies: the file's (z toward the interior) for
  // Transmission Front and Reflection Back, turned about y for the other two.
  const bool reflection = BsdfXml::IsReflection(block);
  source->SetReflection(reflection);
  source->mirrored_ = ((side == "back") != reciprocal) != reflection;
  source->warnings_ = doc.Warnings();
  if (reciprocal) source->warnings_.push_back(ReciprocalWarning(side, block.direction));
  source->tree_ = TensorTree::Parse(data.child_value(), dimensions, name, DataLine(doc, data));
  source->finest_cells_ = std::ldexp(1.0, source->tree_.Depth());
  source->bins_ = std::min(1 << std::min(source->tree_.Depth(), 6), kMostBins);
  return source;
}

void TensorTreeSource::Coordinates(const Direction& incoming, const Direction& scattered,
                                   double* point) const {
  const double sx = mirrored_ ? -1.0 : 1.0;
  const Direction k{sx * incoming.l, incoming.m, incoming.n};
  Direction d{sx * scattered.l, scattered.m, scattered.n};
  if (tree_.Dimensions() == 4) {
    const SquarePoint in = SquareOfDisk({k.l, k.m});
    const SquarePoint out = SquareOfDisk({d.l, d.m});
    point[0] = in.x;
    point[1] = in.y;
    point[2] = out.x;
    point[3] = out.y;
    return;
  }
  // Isotropic: the incidence turned to azimuth 0, the scattered direction with it.
  const double sin_theta = std::min(std::sqrt(k.l * k.l + k.m * k.m), 1.0);
  if (sin_theta > 0.0) {
    const double c = k.l / sin_theta, s = k.m / sin_theta;
    d = {c * d.l + s * d.m, -s * d.l + c * d.m, d.n};
  }
  const SquarePoint out = SquareOfDisk({d.l, d.m});
  point[0] = std::min(0.5 * (1.0 - sin_theta), kBelowHalf);
  point[1] = out.x;
  point[2] = out.y;
}

double TensorTreeSource::ValueAt(std::array<double, 4> point) const {
  const int dimensions = tree_.Dimensions();
  double sum = 0.0;
  const double weight =
      OverEdgeSides(point, (1u << dimensions) - 1u, finest_cells_, [&](const auto& p) {
        sum += tree_.Value(std::span<const double>(p.data(), static_cast<std::size_t>(dimensions)));
      });
  return sum * weight;
}

template <typename Visit>
double TensorTreeSource::ForEachCellAbout(const std::array<double, 4>& point, unsigned fixed,
                                          Visit&& visit) const {
  return OverEdgeSides(point, fixed, finest_cells_,
                       [&](const auto& p) { tree_.ForEachCellThrough(p.data(), fixed, visit); });
}

double TensorTreeSource::BlockBsdf(const Direction& incoming, const Direction& scattered) const {
  if (!(scattered.n > 0.0)) return 0.0;
  std::array<double, 4> point{};
  Coordinates(incoming, scattered, point.data());
  return ValueAt(point);
}

double TensorTreeSource::Bsdf(int, const Direction& incoming, const Direction& scattered) const {
  if (!reciprocal_) return BlockBsdf(incoming, scattered);
  if (!(scattered.n > 0.0)) return 0.0;
  return BlockBsdf(Reversed(scattered), Reversed(incoming));
}

double TensorTreeSource::Transmittance(int, const Direction& incoming) const {
  if (reciprocal_) return IncidentIntegral(Reversed(incoming));
  // The slice of the incidence: every leaf over the outgoing square, value x pi x its area.
  std::array<double, 4> point{};
  Coordinates(incoming, {0.0, 0.0, 1.0}, point.data());
  const unsigned incident = tree_.Dimensions() == 4 ? 0b0011u : 0b001u;
  double sum = 0.0;
  const double share = ForEachCellAbout(
      point, incident,
      [&](std::span<const double>, double side, double value) { sum += value * side * side; });
  return kPi * sum * share;
}

double TensorTreeSource::IncidentIntegral(const Direction& outgoing) const {
  std::array<double, 4> point{};
  double sum = 0.0;
  if (tree_.Dimensions() == 4) {
    // The leaves over the incident square: value x pi x the cell's area, exactly.
    Coordinates(outgoing, outgoing, point.data());
    const double share = ForEachCellAbout(
        point, 0b1100u,
        [&](std::span<const double>, double side, double value) { sum += value * side * side; });
    return kPi * sum * share;
  }
  // TensorTree3: the incident coordinate is the polar angle alone, sin theta = 1 - 2 x_in, and
  // the azimuth turns the outgoing direction. The integral is the mean, over the circle the
  // outgoing point sweeps as the incidence turns about the normal, of the leaves along x_in, each
  // a ring of incidences of projected solid angle pi (sin^2 theta_high - sin^2 theta_low). Shirley
  // and Chiu's map takes the circle of radius r to the concentric square max(|2x - 1|, |2y - 1|)
  // = r, each of its four sides a quarter of the circle traversed at uniform speed (the azimuth
  // within a quarter is linear in the side's free coordinate). So the mean over the circle is the
  // mean of the four sides' means, each exact over the cells the side crosses. (A mean over 4096
  // azimuths instead erred by up to 0.6% where the outgoing point crossed cell edges in step with
  // the azimuths, differently at each node's azimuth.)
  const auto ring = [](double lower, double side) {
    const double x_low = std::min(lower, 0.5), x_high = std::min(lower + side, 0.5);
    const double sin_high = 1.0 - 2.0 * x_low, sin_low = 1.0 - 2.0 * x_high;
    return sin_high * sin_high - sin_low * sin_low;
  };
  const double r = std::min(std::sqrt(outgoing.l * outgoing.l + outgoing.m * outgoing.m), 1.0);
  if (r == 0.0) {
    // The circle is the square's centre, the corner of four cells.
    point = {0.0, 0.5, 0.5, 0.0};
    const double share = ForEachCellAbout(
        point, 0b110u, [&](std::span<const double> lower, double side, double value) {
          sum += value * ring(lower[0], side);
        });
    return kPi * sum * share;
  }
  const double low = 0.5 * (1.0 - r), high = 0.5 * (1.0 + r);
  for (const int fixed : {1, 2}) {
    const int free = 3 - fixed;
    for (const double at : {low, high}) {
      point = {0.0, 0.5, 0.5, 0.0};
      point[static_cast<std::size_t>(fixed)] = at;
      double side_sum = 0.0;
      const double share = ForEachCellAbout(
          point, 1u << fixed, [&](std::span<const double> lower, double side, double value) {
            const double from = std::max(lower[static_cast<std::size_t>(free)], low);
            const double to = std::min(lower[static_cast<std::size_t>(free)] + side, high);
            if (to > from) side_sum += value * ring(lower[0], side) * (to - from);
          });
      sum += side_sum * share / (high - low);
    }
  }
  return kPi * sum / 4.0;
}

bool TensorTreeSource::PatchGridPoint(const Direction& scattered, double* u, double* v) const {
  if (!(scattered.n >= 0.0)) return false;
  // The cells of the square the scattered direction lies on in the block: its outgoing square,
  // or made by reciprocity its incident one (of the reversed direction, as Bsdf takes it).
  const double sx = mirrored_ ? -1.0 : 1.0;
  const double m = reciprocal_ ? -scattered.m : scattered.m;
  const SquarePoint out = SquareOfDisk({sx * scattered.l, m});
  *u = out.x * bins_;
  *v = out.y * bins_;
  return true;
}

int TensorTreeSource::PatchOf(const Direction& scattered) const {
  double u = 0.0, v = 0.0;
  if (!PatchGridPoint(scattered, &u, &v)) return -1;
  const int i = std::min(static_cast<int>(u), bins_ - 1);
  const int j = std::min(static_cast<int>(v), bins_ - 1);
  return j * bins_ + i;
}

}  // namespace tabscatter::authoring
