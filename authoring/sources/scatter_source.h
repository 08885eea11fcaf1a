// A source of scatter data: a transmitted BSDF (a BTDF) that can be evaluated in the library's own
// frame, whatever file or model it came from.
//
// Every reader converts its format's conventions once, at its edge, into these:
//   - Directions are directions of TRAVEL, unit vectors in the frame whose z axis is the surface
//     normal. The incoming ray travels along k = DirectionFromAngles(theta_i, phi_i) =
//     (sin theta_i cos phi_i, sin theta_i sin phi_i, cos theta_i): exactly the direction a host
//     passes in slots 4..6 with the normal (0, 0, 1). A transmitted ray travels along
//     DirectionFromAngles(theta_s, phi_s) with n > 0. The unscattered (straight-through) ray is
//     therefore scattered == incoming: theta_s = theta_i, phi_s = phi_i.
//   - Angles are in degrees; azimuths are measured from +x toward +y.
//   - Bsdf() is the BSDF itself, in 1/sr: the radiance scattered into `scattered` per unit
//     irradiance arriving along `incoming`. Not BSDF x cos(theta_s) (a "DSF"); a reader of such
//     data divides by cos(theta_s) at its edge.
//
// Resampling, the energy report and `verify --against` see only this interface: a new file format
// is one new reader behind it.
#pragma once

#include <string>
#include <vector>

#include "scatter_model/geometry.h"  // Direction, DirectionFromAngles, kDegreesPerRadian

namespace tabscatter::authoring {

// An incidence a source holds data for: the polar angle and azimuth (degrees) of the incoming
// direction of travel.
struct SourceIncidence {
  double theta = 0.0;
  double phi = 0.0;
};

// The edges of one ring of patches about the normal, in the library's frame: the ring spans the
// scattered polar angles theta_low..theta_high (degrees), and its patches meet at the azimuths
// listed (degrees).
struct PatchRingEdges {
  double theta_low = 0.0;
  double theta_high = 0.0;
  std::vector<double> azimuths;
};

// One value as the data give it, before any interpolation: measured incidence `incidence` (an
// index into MeasuredIncidences()), the scattered direction of travel (unit, n >= 0) and the BSDF
// there (1/sr). For a source given on patches, the patch's centre and its value.
struct MeasuredValue {
  int incidence = 0;
  Direction scattered;
  double bsdf = 0.0;
};

class ScatterSource {
 public:
  virtual ~ScatterSource() = default;

  // The file or model, for messages and reports.
  virtual std::string Name() const = 0;

  // What reading the file set aside without refusing it (text before an XML document, say), one
  // line each naming the file, for the user to see: build prints them and its report keeps them.
  virtual std::vector<std::string> Warnings() const { return {}; }

  // The incidences the source holds data for, in the source's own order. A model defined at every
  // incidence lists none; the resampler then evaluates it at each node's own incidence.
  virtual const std::vector<SourceIncidence>& MeasuredIncidences() const = 0;

  // True when the data are rotationally symmetric about the normal: an incidence measured at one
  // azimuth serves every azimuth, the pattern turning with it.
  virtual bool Isotropic() const { return false; }

  // For a source defined at every incidence (no MeasuredIncidences): whether its BSDF is symmetric
  // under the mirrors x -> -x and y -> -y, as the library's quadrant mirroring takes every pattern
  // to be. A source that is not (a tensor tree of a blind) has each node's pattern made the mean
  // over the four mirror images of the node's incidence, as measured incidences in the four
  // quadrants are averaged (node_plans.h).
  virtual bool MirrorSymmetric() const { return true; }

  // For a source defined at every incidence: true when it holds measured data (a tensor-tree
  // file) rather than a formula, so that its nodes are reported as measured, not as a model.
  virtual bool Measured() const { return false; }

  // The BSDF (1/sr) for the incoming direction of travel `incoming` and the scattered direction of
  // travel `scattered` (unit, scattered.n > 0). For a measured source `incidence` is the index of
  // the measured incidence in MeasuredIncidences() and `incoming` its direction; for a model
  // `incidence` is -1 and `incoming` any direction. Never negative or not-a-number (readers refuse
  // such data). Called from several threads at once.
  virtual double Bsdf(int incidence, const Direction& incoming,
                      const Direction& scattered) const = 0;

  // The source's transmittance at a measured incidence (or, for a model, -1 and any incoming
  // direction): the integral of BSDF cos(theta_s) over the transmitted hemisphere. By default a
  // quadrature in polar coordinates about the straight-through ray that resolves narrow lobes
  // (sources/transmittance.h); a source defined on patches gives its own exact sum.
  virtual double Transmittance(int incidence, const Direction& incoming) const;

  // A source given on patches of the hemisphere (a Klems file) numbers them: PatchCount() of them,
  // PatchOf the one holding a scattered direction (-1 for none), and PatchEdges where they meet.
  // The tables' fidelity is then measured on those patches. 0 for a source without patches.
  virtual int PatchCount() const { return 0; }
  virtual int PatchOf(const Direction& /*scattered*/) const { return -1; }
  virtual std::vector<PatchRingEdges> PatchEdges() const { return {}; }
  // Patches that are the cells of an n x n grid over a parameter square (a tensor tree's outgoing
  // square) say so: PatchGridSide() is n (0 for other sources), and PatchGridPoint sets (u, v),
  // the scattered direction's point of the square in cells (0..n), so that PatchOf is
  // floor(v) n + floor(u) (n - 1 for n), and returns false where PatchOf is -1. The point moves
  // continuously with the direction: where a line of directions leaves a cell is then a root of
  // u - k or v - k, found in a few steps, not by bisecting PatchOf.
  virtual int PatchGridSide() const { return 0; }
  virtual bool PatchGridPoint(const Direction& /*scattered*/, double* /*u*/, double* /*v*/) const {
    return false;
  }

  // The values the data hold, as measured: what a model is fitted to (abg_fit.h). Points along
  // the normal that a reader merges into one come once, with their mean. A model has none.
  virtual std::vector<MeasuredValue> MeasuredValues() const { return {}; }
};

}  // namespace tabscatter::authoring
