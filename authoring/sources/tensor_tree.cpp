/*
 * Reads a tree written as nested braces into one flat array of nodes and looks up the value at a
 * point of the unit cube. Parse goes through the text once with its own stack of open lists; a
 * node that splits gets its 2^dimensions children in consecutive places and stores only the first
 * one's index. Parse ends with IndexTopLevels, which tabulates the upper levels, and Value starts
 * from that table, so it needs a finished tree. Child numbers mean the same throughout: bit d is
 * set for the upper half along dimension d.
 */
#include "authoring/sources/tensor_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "authoring/sources/source_error.h"
#include "authoring/sources/text_fields.h"

namespace tabscatter::authoring {

namespace {

// The line of `offset` in `text`, counting from `first_line`: a line ends at LF, at CR LF, or at a
// CR alone.
std::size_t LineAt(std::string_view text, std::size_t offset, std::size_t first_line) {
  std::size_t line = first_line;
  const std::size_t end = std::min(offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// One list being read: where its result goes, what it turned out to hold, how many entries so far.
struct OpenList {
  // Set by the list's first entry, a brace or a number, and then fixed; an entry of the other sort
  // is an error.
  enum class Kind { kUnknown, kNodes, kValues };
  // Nodes are referred to by index, since the array can move when it grows.
  std::size_t node = 0;
  Kind kind = Kind::kUnknown;
  std::int32_t first_child = -1;
  int count = 0;
  // Room for the largest arity, 2^4, so `dimensions` must not exceed 4.
  std::array<double, 16> values{};
  std::size_t offset = 0;  // where the list opened
};

}  // namespace

TensorTree TensorTree::Parse(std::string_view text, int dimensions, const std::string& name,
                             std::size_t first_line) {
  TensorTree tree;
  tree.dimensions_ = dimensions;
  const int arity = 1 << dimensions;
  // Always throws, and the code after a call relies on it, such as the open.back() that follows
  // the test for an unmatched '}'.
  const auto fail = [&](std::size_t offset, const std::string& message) {
    throw SourceError(
        name,
        {.line = LineAt(text, offset, first_line), .element = "ScatteringData", .inside = true},
        message);
  };
  const std::string kind = fmt::format("TensorTree{}", dimensions);

  std::vector<OpenList> open;
  bool root_done = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsSeparator(c)) {
      ++i;
      continue;
    }
    if (root_done) fail(i, "text after the end of the tree");
    if (c == '{') {
      std::size_t node = 0;
      if (open.empty()) {
        tree.nodes_.push_back({});
      } else {
        OpenList& parent = open.back();
        if (parent.kind == OpenList::Kind::kValues) fail(i, "a list holds both values and lists");
        if (parent.kind == OpenList::Kind::kUnknown) {
          parent.kind = OpenList::Kind::kNodes;
          // All the children get their places at the first inner brace, before any grandchild,
          // which keeps them consecutive: in 3 dimensions the root is node 0, its children are 1
          // to 8, and the first child's children, if it splits, 9 to 16.
          parent.first_child = static_cast<std::int32_t>(tree.nodes_.size());
          tree.nodes_.resize(tree.nodes_.size() + static_cast<std::size_t>(arity));
        }
        if (parent.count == arity) {
          fail(i, fmt::format("a node holds more than {} lists; a {} node splits into {}", arity,
                              kind, arity));
        }
        node = static_cast<std::size_t>(parent.first_child + parent.count);
        ++parent.count;
      }
      // The root is at level 0, so open.size() before the push is the new list's own level.
      if (static_cast<int>(open.size()) > kMaxDepth) {
        fail(i, fmt::format("the tree nests deeper than {} levels, the most this reader takes",
                            kMaxDepth));
      }
      open.push_back({node, OpenList::Kind::kUnknown, -1, 0, {}, i});
      ++i;
      continue;
    }
    if (c == '}') {
      if (open.empty()) fail(i, "a '}' closes no list");
      const OpenList list = open.back();
      open.pop_back();
      const int level = static_cast<int>(open.size());  // halvings from the root to this list
      switch (list.kind) {
        case OpenList::Kind::kUnknown:
          fail(list.offset, "an empty list; a list holds either values or lists");
          break;
        case OpenList::Kind::kNodes:
          if (list.count != arity) {
            fail(list.offset, fmt::format("a node holds {} lists; a {} node splits into {}",
                                          list.count, kind, arity));
          }
          tree.nodes_[list.node].first_child = list.first_child;
          break;
        case OpenList::Kind::kValues:
          if (list.count == 1) {
            tree.nodes_[list.node].value = list.values[0];
            tree.depth_ = std::max(tree.depth_, level);
            ++tree.leaves_;
          } else if (list.count == arity) {
            // The leaf's values in C order (dimension 0 slowest) into the children's order
            // (dimension 0 fastest).
            const auto first = static_cast<std::int32_t>(tree.nodes_.size());
            tree.nodes_.resize(tree.nodes_.size() + static_cast<std::size_t>(arity));
            tree.nodes_[list.node].first_child = first;
            for (int j = 0; j < arity; ++j) {
              int child = 0;
              for (int d = 0; d < dimensions; ++d) {
                // Reverses the order of the bits: with 3 dimensions, value 1 (001) goes to child 4
                // and value 6 (110) to child 3.
                if ((j >> (dimensions - 1 - d)) & 1) child |= 1 << d;
              }
              tree.nodes_[static_cast<std::size_t>(first + child)].value = list.values[j];
            }
            // Such a list is a node and its leaves at once, so the leaves lie one level further
            // down: a root list of 8 values gives depth 1.
            tree.depth_ = std::max(tree.depth_, level + 1);
            tree.leaves_ += arity;
          } else {
            fail(list.offset, fmt::format("a leaf holds {} values; a {} leaf holds 1 or {}",
                                          list.count, kind, arity));
          }
          break;
      }
      if (tree.leaves_ > kMaxLeaves) {
        fail(list.offset, fmt::format("the tree holds more than {} values, the most this reader "
                                      "takes",
                                      kMaxLeaves));
      }
      if (open.empty()) root_done = true;
      ++i;
      continue;
    }
    // A number.
    std::size_t end = i;
    while (end < text.size() && !IsSeparator(text[end]) && text[end] != '{' && text[end] != '}') {
      ++end;
    }
    const std::string_view token = text.substr(i, end - i);
    if (open.empty()) fail(i, fmt::format("'{}' stands outside the tree's braces", token));
    OpenList& list = open.back();
    if (list.kind == OpenList::Kind::kNodes) fail(i, "a list holds both lists and values");
    list.kind = OpenList::Kind::kValues;
    double value = 0.0;
    const NumberFault fault = ParseNumber(token, value, {.non_negative = true});
    if (fault != NumberFault::kNone) {
      fail(i, fmt::format("value '{}' {}", token, NumberFaultText(fault)));
    }
    // Tested before the store: a 17th value in 4 dimensions would be written past the end of
    // `values`.
    if (list.count == arity) {
      fail(list.offset, fmt::format("a leaf holds more than {} values; a {} leaf holds 1 or {}",
                                    arity, kind, arity));
    }
    list.values[static_cast<std::size_t>(list.count++)] = value;
    i = end;
  }
  if (!open.empty()) {
    fail(open.back().offset, fmt::format("{} list{} not closed by the end of the data", open.size(),
                                         open.size() == 1 ? " is" : "s are"));
  }
  // Only empty text or text of nothing but separators gets here; anything else has opened a list
  // or failed.
  if (!root_done) fail(0, "holds no tree (no '{')");
  tree.IndexTopLevels();
  return tree;
}

void TensorTree::IndexTopLevels() {
  // Every cell of the top levels' lattice to the node that holds it, walked as Value walks.
  top_levels_ = std::min(depth_, 12 / dimensions_);
  // The limit of 12 / dimensions_ levels keeps the table at 4096 cells or fewer: 16 per side in 3
  // dimensions, 8 in 4.
  const int per_side = 1 << top_levels_;
  std::size_t cells = 1;
  for (int d = 0; d < dimensions_; ++d) cells *= static_cast<std::size_t>(per_side);
  top_.assign(cells, 0);
  for (std::size_t cell = 0; cell < cells; ++cell) {
    int index[4] = {0, 0, 0, 0};
    std::size_t rest = cell;
    for (int d = 0; d < dimensions_; ++d) {
      // Dimension 0 runs fastest, and the strides in Value must match: with 16 per side, cell 35
      // has the indices 3, 2, 0.
      index[d] = static_cast<int>(rest % static_cast<std::size_t>(per_side));
      rest /= static_cast<std::size_t>(per_side);
    }
    std::int32_t node = 0;
    for (int level = 0;
         level < top_levels_ && nodes_[static_cast<std::size_t>(node)].first_child >= 0; ++level) {
      int child = 0;
      for (int d = 0; d < dimensions_; ++d) {
        // The highest bit of the index decides the first halving: 5 of 16 (0101) goes lower,
        // upper, lower, upper.
        if ((index[d] >> (top_levels_ - 1 - level)) & 1) child |= 1 << d;
      }
      node = nodes_[static_cast<std::size_t>(node)].first_child + child;
    }
    top_[cell] = node;
  }
}

double TensorTree::Value(std::span<const double> point) const {
  // The walk starts at the top levels' lattice cell (IndexTopLevels): the cell of p at level L is
  // floor(p 2^L), exactly, as the walk's halvings would find it.
  const int per_side = 1 << top_levels_;
  const double cells_per_unit = per_side, side_of_cell = 1.0 / per_side;  // powers of 2: exact
  double lower[4] = {0.0, 0.0, 0.0, 0.0};
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t cell = 0, stride = 1;
  for (int d = 0; d < dimensions_; ++d) {
    const double c = point[static_cast<std::size_t>(d)];
    // Points outside are moved to the nearest edge. 1 becomes the largest double below it, so that
    // the index stays within the lattice: with 16 per side, 15 and not 16.
    p[d] = c < 0.0 ? 0.0 : (c >= 1.0 ? 0x1.fffffffffffffp-1 : c);
    const int index = static_cast<int>(p[d] * cells_per_unit);
    lower[d] = index * side_of_cell;
    cell += static_cast<std::size_t>(index) * stride;
    stride *= static_cast<std::size_t>(per_side);
  }
  // A node with children found here lies exactly at level top_levels_, since the walks in
  // IndexTopLevels stop earlier only at a leaf; that is why its side is side_of_cell.
  const Node* node = &nodes_[static_cast<std::size_t>(top_[cell])];
  double side = side_of_cell;
  while (node->first_child >= 0) {
    const double half = side / 2.0;
    int child = 0;
    for (int d = 0; d < dimensions_; ++d) {
      // A point on the middle plane belongs to the upper half, in line with the rounding down
      // above: 0.5 lies in the cell that starts at 0.5.
      if (p[d] >= lower[d] + half) {
        child |= 1 << d;
        lower[d] += half;
      }
    }
    side = half;
    node = &nodes_[static_cast<std::size_t>(node->first_child + child)];
  }
  return node->value;
}

}  // namespace tabscatter::authoring
