// A BSDF from an LBNL BSDF XML file whose data are tensor trees (IncidentDataStructure
// "TensorTree3" or "TensorTree4", AngleBasis "LBNL/Shirley-Chiu"): a variable-resolution BSDF,
// fine where the material has sharp features (the straight-through ray, a slat's edge) and coarse
// elsewhere (tensor_tree.h, shirley_chiu.h).
//
// The coordinates. A tree's last two dimensions are the outgoing direction's point on the unit
// square, Shirley-Chiu-mapped onto the disk of its projection (l, m); its first dimensions give the
// incident direction:
//   TensorTree4  (x_in, y_in, x_out, y_out): the incident direction's point on the square, mapped
//                the same way. The straight-through ray has the same square point on both sides.
//   TensorTree3  (x_in, x_out, y_out), isotropic: the incidence is turned to azimuth 0 (the
//                outgoing direction turned with it), and x_in = (1 - sin theta_i) / 2 is the point
//                of the square's middle row on which the direction the light comes from lies,
//                x_in in [0, 1/2); the straight-through ray lies at x_out = 1 - x_in, y_out = 1/2.
// Both read off the files: the straight-through peak of a blind and of a fabric lies there at every
// incidence, the reflection blocks' mirror peak and their reciprocity (R(in, out) = R(out, in) in
// those coordinates) agree, and a TensorTree3 file's transmittance per incidence agrees with its
// Klems twin's along azimuth 0 (docs/measured-data.md has the figures).
//
// Directions in the library's frame (scatter_source.h: directions of travel, z on the side the
// light leaves). The back side's frame is the front's turned about y, x reversed, as for Klems
// files.
//
// Reflection blocks ("Reflection Front", "Reflection Back") are read in the same coordinates, in
// the frame of the side the light comes from and returns to, its incoming direction k the
// specular ray: a TensorTree4's incident point is that of the light's direction of travel, which
// the mirror-reflected ray shares, so the specular ray lies at the same square point on both sides
// (x_out = x_in, y_out = y_in), as the straight-through ray does in transmission; a TensorTree3's
// at x_out = 1 - x_in, y_out = 1/2 likewise. Read off the shared trees: the reflection blocks of
// the two blinds peak there (the glossy slats' mirror; at 20 to 30 times the rest at the
// incidences that reach them), and both TensorTree4 reflection blocks are reciprocal in exactly
// the form these coordinates give them, R(a, b) = R(1 - b, 1 - a) for the square points a, b
// (R(v_in, v_out) = R(v_out, v_in) for the directions away from the surface), to the last digit,
// where R(a, b) = R(b, a) fails by 40% and more. What a tree
// alone cannot say (whether a file writes one of its two vectors reversed, which turns the whole
// BSDF by 180 degrees about the normal) the tables need not know: the library mirrors every
// pattern into its quadrant, and a node's pattern is the mean over the four mirror images of its
// incidence (MirrorSymmetric).
//
// The source is defined at every incidence, as the tree holds it: Bsdf is the value of the leaf
// holding (incoming, scattered), Transmittance the exact sum over the leaves of the incidence's
// slice, value x pi x the cell's area (its projected solid angle). A point on cells' edges takes
// the mean of the cells on each side, in values and slices alike (normal incidence: the mean of
// the four incident cells about the square's centre). Its fidelity bins are the cells
// of the outgoing square at the tree's finest resolution (at most 64 x 64).
//
// Reciprocity. A file that holds one side's transmission block gives the other side as well, for
// a layer with the same medium on both sides: T_side(k, s) = T_other(s', k'), d' the reversed
// direction in the other side's frame, (d.l, -d.m, d.n). The block is then read with incidence and
// outgoing exchanged, its transmittance is the block's integral over its incidences into k'
// (IncidentIntegral), and its fidelity bins are the block's incident cells.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "authoring/sources/bsdf_xml.h"
#include "authoring/sources/scatter_source.h"
#include "authoring/sources/tensor_tree.h"

namespace tabscatter::authoring {

class TensorTreeSource final : public ScatterSource {
 public:
  // The source of `block`, a transmission or reflection block of `doc` on `side` whose layer holds
  // tensor trees of `dimensions` (3 or 4). SourceError for an AngleBasis other than
  // LBNL/Shirley-Chiu, a ScatteringDataType other than BTDF (or BRDF for reflection), and a
  // malformed tree (tensor_tree.h).
  // With `reciprocal`, `block` is the other side's and `side` is made from it by reciprocity
  // (above).
  static std::unique_ptr<TensorTreeSource> FromDocument(const BsdfXml& doc,
                                                        const BsdfXml::Block& block,
                                                        const std::string& side, int dimensions,
                                                        bool reciprocal = false);

  std::string Name() const override { return name_; }
  std::vector<std::string> Warnings() const override { return warnings_; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return none_; }
  bool Isotropic() const override { return tree_.Dimensions() == 3; }
  bool MirrorSymmetric() const override { return Isotropic(); }
  bool Measured() const override { return true; }
  // The leaf's value at (incoming, scattered); `incidence` is not used (-1).
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  double Transmittance(int incidence, const Direction& incoming) const override;
  int PatchCount() const override { return bins_ * bins_; }
  int PatchOf(const Direction& scattered) const override;
  int PatchGridSide() const override { return bins_; }
  bool PatchGridPoint(const Direction& scattered, double* u, double* v) const override;

  const TensorTree& Tree() const { return tree_; }
  const std::string& Wavelength() const { return wavelength_; }
  const std::string& Side() const { return side_; }
  // Whether the side was made from the other side's block by reciprocity.
  bool Reciprocal() const { return reciprocal_; }

  // The tree's coordinates of a pair of directions in the library's frame of the block's side
  // (Dimensions() of them).
  void Coordinates(const Direction& incoming, const Direction& scattered, double* point) const;
  // The block's integral over incidences into `outgoing`: the integral of BSDF(in, outgoing)
  // cos(theta_in) over the incident hemisphere, what the transmittance is made by reciprocity.
  double IncidentIntegral(const Direction& outgoing) const;

 private:
  TensorTreeSource() = default;
  // The one rule for a point on cells' edges, which every value and integral of the tree keeps:
  // the mean over the cells on each side. ValueAt is the value at a point; ForEachCellAbout visits
  // the cells of the slice through the point's coordinates `fixed` (a bit mask of dimensions),
  // as TensorTree::ForEachCellThrough does, once for each side of every edge those coordinates lie
  // on, and returns the weight each visit carries (1 / 2^edges).
  double ValueAt(std::array<double, 4> point) const;
  template <typename Visit>
  double ForEachCellAbout(const std::array<double, 4>& point, unsigned fixed, Visit&& visit) const;
  double BlockBsdf(const Direction& incoming, const Direction& scattered) const;

  std::string name_;
  std::string wavelength_;
  std::string side_;
  bool mirrored_ = false;      // the block is the back side's: x reversed
  bool reciprocal_ = false;    // side_ made from the other side's block
  int bins_ = 1;               // the outgoing square's cells per side for PatchOf
  double finest_cells_ = 1.0;  // the smallest cells' count per side, 2^depth
  TensorTree tree_;
  std::vector<std::string> warnings_;
  std::vector<SourceIncidence> none_;
};

}  // namespace tabscatter::authoring
