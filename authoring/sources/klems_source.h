// A BSDF from an LBNL WINDOW BSDF XML file on the Klems Full basis (schema BSDF-v1.x.xsd).
//
// The file: WindowElement / Optical / Layer holds a DataDefinition (IncidentDataStructure and
// the AngleBasis definitions) and WavelengthData elements, each naming its band in Wavelength
// ("Visible", "Solar", ...) and holding WavelengthDataBlocks. A block names its
// WavelengthDataDirection ("Transmission Front", ...), the AngleBasis of its columns and rows,
// its ScatteringDataType (BTDF: the BSDF in 1/sr) and the 145 x 145 ScatteringData, numbers
// separated by commas and/or white space.
//
// The Klems Full basis and its patch numbering: klems_basis.h.
//
// Directions. Incident and outgoing patches are labelled so that a straight-through ray keeps its
// patch: a clear pane's matrix is diagonal. Radiance, whose BSDF library reads these files,
// places the pane with y up, z toward the interior and x to the right of a viewer in the
// interior. There, for "Transmission Front" (light from the exterior, the WINDOW front, into the
// interior) the incident patch's (theta, phi) are the angles of the direction the light TRAVELS
// (the opposite of the direction it comes from) and the outgoing patch's those of the direction
// the scattered light travels: the library's convention exactly (z along the travel), so theta
// and phi carry over unchanged. For "Transmission Back" both directions are
// (sin theta cos phi, sin theta sin phi, -cos theta) there: the light travels toward -z. The
// library's frame, z along the travel, is then Radiance's turned about the vertical y axis (x and
// z reversed, y still up, still right-handed: the frame of a viewer on the exterior), in which
// every azimuth phi becomes 180 - phi. The fixture tests prove the diagonal: a clear pane puts
// every incidence's mass at the straight-through direction, on either side.
//
// Matrix layout. IncidentDataStructure "Columns" (the schema's one value): every incident
// direction is a column and every outgoing direction a row; the numbers run row by row, so the
// k-th is outgoing patch k / 145 and incident patch k % 145. "Rows" is the transpose: the k-th
// number is incident patch k / 145 and outgoing patch k % 145.
//
// Wavelength. By default the visible band: the WavelengthData whose Wavelength is "Visible", or
// else the one whose DetectorSpectrum is the photopic CIE 1931 Y detector (e.g. "ASTM E308 1931
// Y.dsp"). A non-empty `wavelength` chooses the WavelengthData with that Wavelength text (case
// ignored).
//
// The source is the matrix itself, piecewise constant: Bsdf(i, -, out) is the value of the
// outgoing patch holding `out` for the incident patch whose centre is MeasuredIncidences()[i].
// Its patches are the fidelity's bins (PatchCount, PatchOf), and its transmittance at a measured
// incidence is the file's own sum, BSDF x projected solid angle over the outgoing patches, exact
// for a matrix that is constant on each patch (a quadrature across the patch edges is not).
//
// Refused, with one line naming the file, the XML element (and its line) and what is wrong: an
// unparsable document, no WindowElement/Optical/Layer, a missing or unknown IncidentDataStructure
// (anything but Columns or Rows), no WavelengthData for the chosen band, no transmission block for
// the chosen side (or two), a column or row basis that is not "LBNL/Klems Full" or is not defined
// in the file as the Klems Full rings, a ScatteringDataType other than BTDF, and ScatteringData
// with the wrong count of numbers or a value that is not a number, infinite or negative.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/bsdf_xml.h"
#include "authoring/sources/klems_basis.h"
#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

class KlemsSource final : public ScatterSource {
 public:
  // Reads and checks the file. `side` is "front" or "back"; `wavelength` empty for the visible
  // band or the Wavelength text of the band wanted. Throws SourceError naming the file and the
  // element at fault.
  static std::unique_ptr<KlemsSource> Read(const std::string& path, const std::string& side,
                                           const std::string& wavelength);

  // The same from the document's text; `name` stands for the file in messages.
  static std::unique_ptr<KlemsSource> Parse(std::string_view xml, const std::string& name,
                                            const std::string& side, const std::string& wavelength);

  // The source of `block`, a transmission block of `doc` on `side` whose layer holds a Klems
  // matrix (IncidentDataStructure Columns or Rows). With `reciprocal`, `block` is the other side's
  // and `side` is made from it by reciprocity (ReciprocalWarning): T_side(i, o) =
  // T_other(o*, i*), where j* is the patch at the same polar angle turned by 180 degrees, the
  // patch of the reversed direction in the other side's file frame. (So read off the blinds file
  // given with both blocks: its front matrix and the reciprocal of its back one lie 1.1% apart,
  // relative L1, the generator's noise; with i and o swapped alone, 108%.)
  static std::unique_ptr<KlemsSource> FromDocument(const BsdfXml& doc, const BsdfXml::Block& block,
                                                   const std::string& side,
                                                   bool reciprocal = false);

  std::string Name() const override { return name_; }
  std::vector<std::string> Warnings() const override { return warnings_; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return incidences_; }
  // The value of the outgoing patch holding `scattered`; `incoming` is not used. Throws
  // std::out_of_range for an index outside MeasuredIncidences().
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  // Sum over the outgoing patches of the value x the patch's projected solid angle.
  double Transmittance(int incidence, const Direction& incoming) const override;
  // Every matrix value at its outgoing patch's centre (in the library's frame, as the incidences).
  std::vector<MeasuredValue> MeasuredValues() const override;
  int PatchCount() const override { return Basis().PatchCount(); }
  int PatchOf(const Direction& scattered) const override { return PatchOfDirection(scattered); }
  // The basis's rings, each with its patches' edges at 360 (j - 1/2) / N (mirrored for the back).
  std::vector<PatchRingEdges> PatchEdges() const override;

  const KlemsBasis& Basis() const { return KlemsBasis::Full(); }
  // The matrix in the file's own patch numbering (incident patch i = MeasuredIncidences()[i]).
  double Value(int incident_patch, int outgoing_patch) const;
  // The patch (in the file's numbering) holding a direction of travel given in the library's
  // frame; -1 below the surface. verify bins traced rays with it.
  int PatchOfDirection(const Direction& d) const;
  // The Wavelength text of the band read (e.g. "Visible") and the side ("front" or "back").
  const std::string& Wavelength() const { return wavelength_; }
  const std::string& Side() const { return side_; }
  // Whether the side was made from the other side's block by reciprocity.
  bool Reciprocal() const { return reciprocal_; }

 private:
  KlemsSource() = default;

  const KlemsBasis& basis_ = KlemsBasis::Full();
  std::string name_;
  std::string wavelength_;
  std::string side_;
  bool mirrored_ = false;  // back side: azimuths phi -> 180 - phi
  bool reciprocal_ = false;
  std::vector<SourceIncidence> incidences_;
  std::vector<double> values_;  // [incident patch][outgoing patch]
  std::vector<std::string> warnings_;
};

}  // namespace tabscatter::authoring
