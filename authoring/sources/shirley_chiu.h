// The Shirley-Chiu square-to-disk map, on which LBNL tensor-tree BSDF files lay out each
// hemisphere.
//
// A direction of the hemisphere is the point (l, m) of the unit disk, its projection onto the
// surface plane; the disk is the image of the unit square under the concentric map of Shirley and
// Chiu: with (a, b) = (2x - 1, 2y - 1),
//     |a| >= |b|:  r = a,  phi = (pi / 4) (b / a)
//     |a| <  |b|:  r = b,  phi = pi / 2 - (pi / 4) (a / b)
// and the disk point (r cos phi, r sin phi). The square's concentric squares max(|a|, |b|) = c go
// to the circles of radius c, its axes to the disk's axes (x = 1/2 to l = 0, y = 1/2 to m = 0), and
// the map keeps area up to the factor pi: a region of area A of the square is a region of area
// pi A of the disk, which is its projected solid angle (the integral of cos(theta) d omega over it).
// So a BSDF constant over a cell of the square carries value x pi x area of the cell.
#pragma once

namespace tabscatter::authoring {

struct SquarePoint {
  double x = 0.0;  // 0..1
  double y = 0.0;  // 0..1
};

struct DiskPoint {
  double x = 0.0;  // the direction's l
  double y = 0.0;  // the direction's m
};

// The disk point of a point of the unit square.
DiskPoint DiskOfSquare(const SquarePoint& s);

// The point of the unit square whose disk point is `p` (|p| <= 1; a point a rounding error beyond
// the circle is taken on it). SquareOfDisk(DiskOfSquare(s)) is s to rounding.
SquarePoint SquareOfDisk(const DiskPoint& p);

}  // namespace tabscatter::authoring
