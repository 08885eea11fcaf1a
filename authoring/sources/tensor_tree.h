// A tensor tree: a function on the unit cube [0,1)^D, piecewise constant on the cells of a tree
// in which every node splits its cell in half along each of the D dimensions, as LBNL BSDF XML
// files hold variable-resolution BSDFs (TensorTree3: D = 3, TensorTree4: D = 4).
//
// The text. A node is braces around either its 2^D children or the values of a leaf:
//     { { child } { child } ... }     a node split into 2^D children
//     { v }                           a leaf: one value for its whole cell
//     { v v ... v }                   a leaf split once more: 2^D values, one per half-cell
// Numbers are separated by white space and/or commas. The two kinds of list order their entries
// differently, as the files write them: a node's children run with dimension 0 fastest (child i
// takes the upper half of dimension d when bit d of i is set), a leaf's 2^D values in C order,
// dimension 0 slowest (value j takes the upper half of dimension d when bit D - 1 - d of j is set).
// (The order was read off the files themselves: a straight-through ray, a narrow peak, falls in
// one cell per incidence only in these two orders; in any single order it is split across cells
// that do not touch.)
//
// What a BSDF tree's dimensions mean (which are incident, which outgoing, how a hemisphere is laid
// on the square) is its reader's business (tensor_tree_source.h); here a tree is a function of D
// coordinates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tabscatter::authoring {

class TensorTree {
 public:
  // What a tree may hold: its nesting and its values are bounded, so that a hostile file is
  // refused instead of exhausting the stack or the memory.
  static constexpr int kMaxDepth = 16;                // cells down to 2^-16 of the cube's side
  static constexpr long long kMaxLeaves = 1LL << 24;  // 16.7 million leaf values

  // Parses the text of a tree of `dimensions` (3 or 4) dimensions. `name` (the file) and
  // `first_line` (the line the text starts on) place a fault in SourceError's message, e.g.
  // "FILE: line 40: <ScatteringData>: a leaf holds 7 values; a TensorTree3 leaf holds 1 or 8".
  // Refused: unbalanced braces, a list with another count of entries, a value that is not a
  // finite non-negative number, text after the tree, nesting beyond kMaxDepth, more than kMaxLeaves
  // values.
  static TensorTree Parse(std::string_view text, int dimensions, const std::string& name,
                          std::size_t first_line);

  int Dimensions() const { return dimensions_; }
  // The number of halvings from the root to the smallest cell (a tree that is one leaf: 0).
  int Depth() const { return depth_; }
  long long LeafCount() const { return leaves_; }

  // The value at `point` (D coordinates, each taken into [0, 1): 1 and beyond is the last cell).
  double Value(std::span<const double> point) const;

  // Every leaf cell that holds the points whose first fixed.size() coordinates are `fixed`:
  // visit(lower, side, value) with the cell's lower corner in the remaining D - fixed.size()
  // coordinates (a span of that length) and the cell's side. The cells tile the remaining unit
  // cube. An empty `fixed` visits every leaf.
  template <typename Visit>
  void ForEachCellOfSlice(std::span<const double> fixed, Visit&& visit) const;

  // The same for any dimensions fixed: every leaf cell that holds the points whose coordinates d
  // with bit d of `fixed_dimensions` set are point[d]; visit(lower, side, value) with the cell's
  // lower corner in all D coordinates.
  template <typename Visit>
  void ForEachCellThrough(const double* point, unsigned fixed_dimensions, Visit&& visit) const;

 private:
  // A node: a leaf when first_child < 0, else its children are nodes_[first_child ..
  // first_child + 2^D - 1].
  struct Node {
    double value = 0.0;
    std::int32_t first_child = -1;
  };

  template <typename Visit>
  void VisitSlice(const Node& node, const double* point, unsigned fixed, double side, double* lower,
                  Visit& visit) const;

  // Value's shortcut past the top levels: top_[cell] is the node holding the cell of the lattice
  // of 2^top_levels_ cells a side (dimension 0 fastest), a leaf or a node at that level; 4096
  // cells at most.
  void IndexTopLevels();

  int dimensions_ = 0;
  int depth_ = 0;
  int top_levels_ = 0;
  std::vector<std::int32_t> top_ = {0};
  long long leaves_ = 0;
  std::vector<Node> nodes_;  // nodes_[0] is the root
};

// ---- End of public API ----

template <typename Visit>
void TensorTree::ForEachCellOfSlice(std::span<const double> fixed, Visit&& visit) const {
  double point[4] = {0.0, 0.0, 0.0, 0.0};
  std::copy(fixed.begin(), fixed.end(), point);
  const std::size_t first_free = fixed.size();
  ForEachCellThrough(point, (1u << fixed.size()) - 1u,
                     [&](std::span<const double> lower, double side, double value) {
                       visit(lower.subspan(first_free), side, value);
                     });
}

template <typename Visit>
void TensorTree::ForEachCellThrough(const double* point, unsigned fixed_dimensions,
                                    Visit&& visit) const {
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  for (int d = 0; d < dimensions_; ++d) {
    if ((fixed_dimensions >> d) & 1u) {
      const double c = point[d];
      p[d] = c < 0.0 ? 0.0 : (c >= 1.0 ? 0x1.fffffffffffffp-1 : c);
    }
  }
  double lower[4] = {0.0, 0.0, 0.0, 0.0};
  VisitSlice(nodes_[0], p, fixed_dimensions, 1.0, lower, visit);
}

template <typename Visit>
void TensorTree::VisitSlice(const Node& node, const double* point, unsigned fixed, double side,
                            double* lower, Visit& visit) const {
  if (node.first_child < 0) {
    visit(std::span<const double>(lower, static_cast<std::size_t>(dimensions_)), side, node.value);
    return;
  }
  // The children whose fixed coordinates hold the point: the fixed dimensions' bits are set by
  // where the point lies, the free dimensions' bits take every combination.
  const double half = side / 2.0;
  int fixed_bits = 0;
  double saved[4];
  int free_dims[4];
  int free = 0;
  for (int d = 0; d < dimensions_; ++d) {
    saved[d] = lower[d];
    if ((fixed >> d) & 1u) {
      if (point[d] >= lower[d] + half) {
        fixed_bits |= 1 << d;
        lower[d] += half;
      }
    } else {
      free_dims[free++] = d;
    }
  }
  for (int combination = 0; combination < (1 << free); ++combination) {
    int child = fixed_bits;
    for (int f = 0; f < free; ++f) {
      const int d = free_dims[f];
      const bool upper = (combination >> f) & 1;
      if (upper) child |= 1 << d;
      lower[d] = saved[d] + (upper ? half : 0.0);
    }
    VisitSlice(nodes_[static_cast<std::size_t>(node.first_child + child)], point, fixed, half,
               lower, visit);
  }
  for (int d = 0; d < dimensions_; ++d) lower[d] = saved[d];
}

}  // namespace tabscatter::authoring
