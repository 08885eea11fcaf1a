// Tensor trees as the files write them: the order of a node's children and of a leaf's values,
// cells of any size side by side, slices that tile the outgoing square, and every malformed tree
// refused in one line naming the file and the line.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "authoring/sources/shirley_chiu.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/tensor_tree.h"

namespace tabscatter::authoring {
namespace {

double At(const TensorTree& tree, double x, double y, double z) {
  const std::array<double, 3> p{x, y, z};
  return tree.Value(p);
}

TEST(TensorTree, ChildrenRunWithDimensionZeroFastestAndLeafValuesInCOrder) {
  // Children 0..7 each one value: child i takes the upper half of dimension d where bit d is set.
  const TensorTree nodes = TensorTree::Parse("{ {0} {1} {2} {3} {4} {5} {6} {7} }", 3, "t", 1);
  EXPECT_EQ(nodes.Depth(), 1);
  EXPECT_EQ(nodes.LeafCount(), 8);
  EXPECT_EQ(At(nodes, 0.1, 0.1, 0.1), 0);
  EXPECT_EQ(At(nodes, 0.9, 0.1, 0.1), 1);  // dimension 0 upper: bit 0
  EXPECT_EQ(At(nodes, 0.1, 0.9, 0.1), 2);  // dimension 1 upper: bit 1
  EXPECT_EQ(At(nodes, 0.1, 0.1, 0.9), 4);  // dimension 2 upper: bit 2
  EXPECT_EQ(At(nodes, 0.9, 0.9, 0.9), 7);
  // The same cells given as one leaf of 8 values: value j takes the upper half of dimension d where
  // bit 2 - d is set (dimension 0 slowest).
  const TensorTree leaf = TensorTree::Parse("{ 0 1 2 3 4 5 6 7 }", 3, "t", 1);
  EXPECT_EQ(leaf.Depth(), 1);
  EXPECT_EQ(At(leaf, 0.9, 0.1, 0.1), 4);
  EXPECT_EQ(At(leaf, 0.1, 0.9, 0.1), 2);
  EXPECT_EQ(At(leaf, 0.1, 0.1, 0.9), 1);
  EXPECT_EQ(At(leaf, 0.9, 0.9, 0.9), 7);
  // Points on or beyond the cube's faces fall in the cells at its edge.
  EXPECT_EQ(At(nodes, 1.0, 0.5, -3.0), 3);
}

TEST(TensorTree, CellsOfEverySizeTileEachSlice) {
  // Dimension 0 split at 1/2; the lower half's (1, 2) square split again, one cell once more;
  // numbers separated by commas, tabs and new lines, one leaf per line or on one line.
  const std::string text =
      "{\n"
      "  { {1} {0} {2} {0} { 3, 3,\t4, 4, 5, 5, 6, 6 } {0} {7} {0} }\n"
      "  {0}\r\n"
      "  {10}, {0}, {20}, {0}, {30}, {0}\r"
      "}";
  const TensorTree tree = TensorTree::Parse(text, 3, "t", 1);
  EXPECT_EQ(tree.Depth(), 3);
  EXPECT_EQ(At(tree, 0.1, 0.1, 0.1), 1);
  EXPECT_EQ(At(tree, 0.1, 0.3, 0.1), 2);
  // The leaf of 8 values covers [0, 1/4) x [0, 1/4) x [1/4, 1/2); its values change with the
  // halves of dimensions 0 and 1 only.
  EXPECT_EQ(At(tree, 0.1, 0.1, 0.3), 3);
  EXPECT_EQ(At(tree, 0.1, 0.1, 0.45), 3);
  EXPECT_EQ(At(tree, 0.1, 0.2, 0.3), 4);
  EXPECT_EQ(At(tree, 0.2, 0.1, 0.3), 5);
  EXPECT_EQ(At(tree, 0.2, 0.2, 0.3), 6);
  EXPECT_EQ(At(tree, 0.1, 0.3, 0.3), 7);
  EXPECT_EQ(At(tree, 0.1, 0.7, 0.7), 30);
  // Every slice at a fixed dimension 0 tiles the (1, 2) square, and its cells add up to the
  // integral of the values over it.
  for (const double fixed : {0.1, 0.2, 0.7}) {
    double area = 0.0, integral = 0.0;
    const std::array<double, 1> at{fixed};
    tree.ForEachCellOfSlice(at, [&](std::span<const double> lower, double side, double value) {
      ASSERT_EQ(lower.size(), 2u);
      area += side * side;
      integral += value * side * side;
      EXPECT_EQ(At(tree, fixed, lower[0] + side / 2, lower[1] + side / 2), value);
    });
    EXPECT_DOUBLE_EQ(area, 1.0) << fixed;
    // The top level's children 2, 4 and 6 (10, 20, 30) over a quarter each where dimension 0 is
    // below 1/2, and the subtree's 1, 2, the leaf's mean (3.5 or 5.5 by the half of dimension 0)
    // and 7 over a sixteenth each; nothing above 1/2.
    const double expected = fixed > 0.5     ? 0.0
                            : fixed < 0.125 ? 15.0 + (1 + 2 + 3.5 + 7) / 16.0
                                            : 15.0 + (1 + 2 + 5.5 + 7) / 16.0;
    EXPECT_NEAR(integral, expected, 1e-12) << fixed;
  }
}

// A point on a cell's edge lies in the upper cell, the same one whichever way the tree is walked:
// Value (through the lookup of the top levels' cells, then halving), and ForEachCellThrough. A
// depth-6 TensorTree3 whose 64^3 cells all differ, at coordinates on edges of every level (1/2 the
// root's, 36/64 where the top levels' lookup ends, 34/64 and 33/64 below it, and the last cell).
TEST(TensorTree, APointOnACellEdgeLiesInTheUpperCellByEveryWalk) {
  constexpr int kDepth = 6, kSide = 1 << kDepth;
  const auto value_of = [](int i, int j, int k) { return 1.0 + i + kSide * (j + kSide * k); };
  std::string text;
  std::function<void(int, int, int, int)> node = [&](int i, int j, int k, int side) {
    if (side == 1) {
      text += '{';
      text += std::to_string(static_cast<long long>(value_of(i, j, k)));
      text += '}';
      return;
    }
    const int half = side / 2;
    text += "{";
    for (int child = 0; child < 8; ++child)
      node(i + (child & 1) * half, j + ((child >> 1) & 1) * half, k + ((child >> 2) & 1) * half,
           half);
    text += "}";
  };
  node(0, 0, 0, kSide);
  const TensorTree tree = TensorTree::Parse(text, 3, "t", 1);
  ASSERT_EQ(tree.Depth(), kDepth);
  for (const int a : {32, 33, 34, 36, 63}) {
    for (const std::array<int, 3>& cell :
         std::vector<std::array<int, 3>>{{a, 5, 17}, {20, a, 41}, {9, 50, a}, {a, a, a}}) {
      const std::array<double, 3> point{cell[0] / double(kSide), cell[1] / double(kSide),
                                        cell[2] / double(kSide)};
      const double expected = value_of(cell[0], cell[1], cell[2]);
      EXPECT_EQ(tree.Value(point), expected) << cell[0] << " " << cell[1] << " " << cell[2];
      int visits = 0;
      tree.ForEachCellThrough(point.data(), 0b111u,
                              [&](std::span<const double> lower, double side, double value) {
                                ++visits;
                                EXPECT_EQ(value, expected);
                                EXPECT_EQ(side, 1.0 / kSide);
                                for (int d = 0; d < 3; ++d) EXPECT_EQ(lower[d], point[d]);
                              });
      EXPECT_EQ(visits, 1);
    }
  }
}

// A tree as deep as the reader takes: a chain of nodes whose innermost list sits 16 levels down,
// each level with seven leaves beside the next node. Its innermost cell is 2^-16 a side, the upper
// edge of which already lies in the leaf beside it.
TEST(TensorTree, ReadsATreeSixteenLevelsDeep) {
  std::string deep = "{1}";
  for (int level = 0; level < 16; ++level) deep = "{" + deep + " {0} {0} {0} {0} {0} {0} {0}}";
  const TensorTree tree = TensorTree::Parse(deep, 3, "t", 1);
  EXPECT_EQ(tree.Depth(), 16);
  EXPECT_EQ(tree.LeafCount(), 16 * 7 + 1);
  EXPECT_EQ(At(tree, 0x1p-17, 0x1p-17, 0x1p-17), 1.0);
  EXPECT_EQ(At(tree, 0x1p-16, 0x1p-17, 0x1p-17), 0.0);
}

TEST(TensorTree, RefusesMalformedTreesNamingFileAndLine) {
  struct Case {
    std::string text;
    int dimensions;
    std::string expected;
  };
  // A chain of nodes 17 deep, each with seven leaves beside the next node.
  std::string deep = "{1}";
  for (int level = 0; level < 17; ++level) deep = "{" + deep + " {0} {0} {0} {0} {0} {0} {0}}";
  const std::vector<Case> cases = {
      {"{ 1 2 3 4 5 6 7 }", 3,
       "f: line 5: <ScatteringData>: a leaf holds 7 values; a TensorTree3 "
       "leaf holds 1 or 8"},
      {"{\n{1} {1} {1}\n}", 4,
       "f: line 5: <ScatteringData>: a node holds 3 lists; a TensorTree4 "
       "node splits into 16"},
      {"{ {1} {1} {1} {1} {1} {1} {1} {1} {1} }", 3, "a node holds more than 8 lists"},
      {"{ 1 2 3 4 5 6 7 8 9 }", 3, "a leaf holds more than 8 values"},
      {"{ }", 3, "an empty list"},
      {"{ 1 {2} }", 3, "a list holds both values and lists"},
      {"{ {1} 2 }", 3, "a list holds both lists and values"},
      {"{ -1 }", 3, "value '-1' is negative"},
      {"{ nan }", 3, "value 'nan' is not a finite number"},
      {"{ 1e999 }", 3, "value '1e999' is out of range"},
      {"{ 1x }", 3, "value '1x' is not a number"},
      {"{ 1 }\n\n{ 2 }", 3, "f: line 7: <ScatteringData>: text after the end of the tree"},
      {"{ 1 } }", 3, "text after the end of the tree"},
      {"{ {1} {1}", 3, "1 list is not closed by the end of the data"},
      {"1", 3, "'1' stands outside the tree's braces"},
      {"  \n ", 3, "holds no tree"},
      {deep, 3, "the tree nests deeper than 16 levels"},
  };
  for (const Case& c : cases) {
    try {
      (void)TensorTree::Parse(c.text, c.dimensions, "f", 5);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.text << "\n"
                                                                           << e.what();
      EXPECT_EQ(e.Source(), "f");
    }
  }
}

TEST(ShirleyChiu, SquareAndDiskMapBothWaysKeepingArea) {
  // The axes and the concentric squares: x = 1/2 is l = 0, the square's edge is the unit circle.
  const DiskPoint right = DiskOfSquare({1.0, 0.5}), top = DiskOfSquare({0.5, 1.0});
  EXPECT_NEAR(right.x, 1.0, 1e-15);
  EXPECT_NEAR(right.y, 0.0, 1e-15);
  EXPECT_NEAR(top.x, 0.0, 1e-15);
  EXPECT_NEAR(top.y, 1.0, 1e-15);
  const DiskPoint corner = DiskOfSquare({1.0, 1.0});
  EXPECT_NEAR(corner.x, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(corner.y, std::sqrt(0.5), 1e-15);
  const DiskPoint left = DiskOfSquare({0.25, 0.5});  // the concentric square of half-size 1/2
  EXPECT_NEAR(left.x, -0.5, 1e-15);
  // Round trips over the whole square, each quarter and its diagonals.
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const SquarePoint s{i / 40.0, j / 40.0};
      const SquarePoint back = SquareOfDisk(DiskOfSquare(s));
      EXPECT_NEAR(back.x, s.x, 1e-12) << s.x << " " << s.y;
      EXPECT_NEAR(back.y, s.y, 1e-12) << s.x << " " << s.y;
    }
  }
  // Area: a cell of the square covers pi times its area of the disk, wherever it lies (the
  // disk cells' areas by the shoelace formula over their mapped boundaries).
  for (const SquarePoint lower :
       {SquarePoint{0.5, 0.5}, SquarePoint{0.8, 0.3}, SquarePoint{0.1, 0.9}}) {
    const double side = 0.1;
    const int n = 2000;
    double area = 0.0;
    DiskPoint previous = DiskOfSquare(lower);
    for (int k = 1; k <= 4 * n; ++k) {
      const int edge = (k - 1) / n;
      const double t = static_cast<double>(k - edge * n) / n;
      SquarePoint s = lower;
      if (edge == 0) s.x += side * t;
      if (edge == 1) s = {lower.x + side, lower.y + side * t};
      if (edge == 2) s = {lower.x + side * (1 - t), lower.y + side};
      if (edge == 3) s.y += side * (1 - t);
      const DiskPoint p = DiskOfSquare(s);
      area += previous.x * p.y - p.x * previous.y;
      previous = p;
    }
    EXPECT_NEAR(0.5 * area, 3.14159265358979323846 * side * side, 1e-6)
        << lower.x << " " << lower.y;
  }
}

}  // namespace
}  // namespace tabscatter::authoring
