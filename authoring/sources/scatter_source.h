// A source of scatter data: a BSDF about the specular ray in the library's own frame, whatever
// file or model it came from: a transmitted BSDF (a BTDF, about the straight-through ray) or a
// reflected one (a BRDF, about the mirror-reflected ray). The library scatters about whatever ray
// the host passes, and a host passes the specular ray of the surface: refracted at a transmitting
// surface, mirror-reflected at a reflecting one, with the normal on the side the light leaves. So
// one frame serves both, and nothing past a reader knows which it read beyond the words of a
// report (Reflection(), ScatterWordsFor).
//
// Every reader converts its format's conventions once, at its edge, into these:
//   - Directions are directions of TRAVEL, unit vectors in the frame whose z axis is the surface
//     normal on the side the light LEAVES: the far side for transmission, the side the light came
//     from for reflection. Every scattered direction has n >= 0.
//   - The incoming direction k = DirectionFromAngles(theta_i, phi_i) =
//     (sin theta_i cos phi_i, sin theta_i sin phi_i, cos theta_i) is the specular ray: exactly the
//     direction a host passes in slots 4..6 with the normal (0, 0, 1). For transmission it is the
//     incident ray itself, the light travelling on unscattered; for reflection it is the incident
//     ray mirrored in the surface: the light arrives travelling along (l, m, -n) of k, from the
//     direction (theta_i, phi_i + 180). Either way the specular ray is scattered == incoming:
//     theta_s = theta_i, phi_s = phi_i.
//
//           transmission                              reflection
//
//           z    k: the straight-through ray             z    k: the specular ray
//           |   /   (theta_i, phi_i)            light    |   /   (theta_i, phi_i)
//           |  /                              comes in   |  /
//           | /                                      \   | /
//   --------*--------- surface                        \  |/
//          /                                     ------\-*--------- surface
//         /  the light comes in from the
//        /   far side, travelling along k
//
//   - Angles are in degrees; azimuths are measured from +x toward +y.
//   - Bsdf() is the BSDF itself, in 1/sr: the radiance scattered into `scattered` per unit
//     irradiance arriving along the incident ray. Not BSDF x cos(theta_s) (a "DSF"); a reader of
//     such data divides by cos(theta_s) at its edge.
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

  // Whether the BSDF is reflected light (a BRDF about the mirror-reflected ray) rather than
  // transmitted light: only the words of reports depend on it. A reader sets it from what it
  // read (a file's reflection block) or from the user's word (SetReflection).
  virtual bool Reflection() const { return reflection_; }
  void SetReflection(bool reflection) { reflection_ = reflection; }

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

 private:
  bool reflection_ = false;
};

// The words a report uses for what a source scatters.
struct ScatterWords {
  const char* kind;       // "transmission", "reflection"
  const char* fraction;   // "transmittance", "reflectance"
  const char* scattered;  // "transmitted", "reflected"
  const char* ray;        // "the straight-through ray", "the specular ray"
};
const ScatterWords& ScatterWordsFor(bool reflection);

// Measured data that peak where the other common convention puts the specular ray are warned of:
// an instrument that names an incidence by where its light comes from, (theta_i, phi_source),
// writes the specular ray (transmitted or reflected) at phi_s = phi_source + 180, the direction
// (-k.l, -k.m, k.n) in this frame. The warning, one line naming the source, is given when at most
// of the measured incidences from 5 degrees on the BSDF there is ten times or more the value at
// the specular ray itself. The words are the format's: where the specular ray lies in it and
// where the other convention puts it ("theta_s = theta_i, phi_s = phi_i" and "... phi_i + 180",
// or for a scan "theta_s = theta_i" and "theta_s = -theta_i"), whether its incidences have an
// azimuth to name, and what to change in the file. Empty otherwise.
struct PeakConventionWords {
  const char* specular;
  const char* other;
  bool azimuths;
  const char* remedy;
};
std::string PeakConventionWarning(const ScatterSource& source, const PeakConventionWords& words);

}  // namespace tabscatter::authoring
