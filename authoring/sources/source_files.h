// Opening a scatter-data file: recognising which of four formats it holds from its content, and
// handing back the reader for it behind the one ScatterSource interface (for all but a grid).
//
// The four formats:
//   kGrid    a density already on the 128 x 128 offset grid of every node (a NumPy .npy file, or a
//            CSV whose header starts with grid_index), read by density_grid.h: it is no BSDF and
//            has no ScatterSource, so OpenScatterSource refuses it;
//   kAngles  a CSV of measured points in angle space, header theta_i,phi_i,theta_s,phi_s,bsdf (or
//            dsf), read by angle_table_source.h;
//   kKlems   an LBNL WINDOW BSDF XML document (bsdf_xml.h), named "klems" on the command line for
//            its usual structure: a Klems Full matrix (klems_source.h) or tensor trees
//            (tensor_tree_source.h), as its IncidentDataStructure says; recognised by a '<' first
//            or, after a line of other text, by an XML declaration or a WindowElement;
//   kInplane an in-plane scan, a CSV with the header theta_i,theta_s,bsdf (or dsf), read and
//            extended to the hemisphere by inplane_scan_source.h.
// Every failure throws SourceError with one line naming the file (and line or XML element) and
// what is wrong; a format asked for by a name that is none names no file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/scatter_source.h"
#include "authoring/sources/source_error.h"

namespace tabscatter::authoring {

enum class SourceFormat { kGrid, kAngles, kKlems, kInplane };

// The format's name as the command line spells it: "grid", "angles", "klems" or "inplane".
const char* SourceFormatName(SourceFormat format);

// The format named `name` ("grid", "angles", "klems" or "inplane"); SourceError for any other name.
SourceFormat SourceFormatFromName(const std::string& name);

// The file's format, by its content (never its extension): the NumPy magic "\x93NUMPY" or a CSV
// header starting with grid_index is kGrid, a CSV header starting with theta_i whose second field
// is theta_s is kInplane, any other starting with theta_i is kAngles, an XML document (after an
// optional UTF-8 byte order mark and white space, "<?xml" or "<WindowElement") is kKlems.
// SourceError for an unreadable file, "PATH: the file is empty" for a blank one (IsBlankFile), or
// any other content, listing what is accepted.
[[nodiscard]] SourceFormat DetectSourceFormat(const std::string& path);

// Options that say how a file is read and what its data mean, as the command line gives them.
struct SourceOptions {
  // The format by its name ("grid", "angles", "klems" or "inplane"); empty: by the content.
  std::string format;
  // Klems: which transmission block, "front" ("Transmission Front") or "back" ("Transmission
  // Back").
  std::string side = "front";
  // Klems: the wavelength block by its Wavelength element's text (e.g. "Visible", "Solar"); empty
  // takes the visible (photopic) block.
  std::string wavelength;
  // BSDF XML: make `side` from the other side's transmission block by reciprocity, for a layer
  // with the same medium (air) on both sides (klems_source.h, tensor_tree_source.h).
  bool reciprocal = false;
  // Reflection rather than transmission: for a BSDF XML file the side's reflection block
  // ("Reflection Front" or "Reflection Back"); for an angle table or an in-plane scan the values
  // are a BRDF measured on the side the light comes from, about the specular ray
  // (scatter_source.h). Refused with `reciprocal`, which makes one side's transmission from the
  // other's.
  bool reflection = false;
  // Angle table: the data are rotationally symmetric about the normal; an incidence measured at
  // one azimuth serves every azimuth. (An in-plane scan is so by its nature, with or without it.)
  bool isotropic = false;
};

// The reader for `path` in `format` (kAngles, kKlems or kInplane; kGrid is refused with
// SourceError, as density_grid.h reads it). The file is read completely here; the returned source
// holds no file open. SourceError names the file and what is wrong, including an option the format
// has no use for (side or wavelength for an angle table or a scan, isotropic for a Klems file).
std::unique_ptr<ScatterSource> OpenScatterSource(const std::string& path, SourceFormat format,
                                                 const SourceOptions& options);

// A scatter-data file opened: its format and, for anything but a density grid, its reader.
struct OpenedFile {
  SourceFormat format = SourceFormat::kGrid;
  std::unique_ptr<ScatterSource> source;  // null for a density grid
  // False when the content matched no format and the file is handed on as a density grid (whose
  // reader then says what is wrong with it).
  bool recognised = true;
};

// The one way a scatter-data file given by a user is opened (build, fit, verify):
//   - only a regular file is read: a FIFO, a device, a socket or a directory is refused before it
//     is opened (RegularFileSize), so nothing waits on a writer or reads forever;
//   - a blank file is "PATH: the file is empty", whatever format it was meant to be in;
//   - the format is options.format when given, else the file's content (DetectSourceFormat);
//   - a density grid, or content that matches no format, is handed back without a reader when
//     `grid_refusal` is empty (the caller reads it as a grid); otherwise a grid is refused with
//     "PATH: " + grid_refusal, and content that matches no format with what is accepted;
//   - anything else is read whole by its reader (OpenScatterSource), options checked.
// Every failure is a SourceError naming the file.
[[nodiscard]] OpenedFile OpenScatterFile(const std::string& path, const SourceOptions& options,
                                         std::string_view grid_refusal = {});

// The size in bytes of the regular file at `path`. SourceError naming the path when it does not
// exist, cannot be looked at, or is not a regular file (a directory, FIFO, device or socket).
std::uintmax_t RegularFileSize(const std::string& path);

// The source of an LBNL BSDF XML document's text (`name` stands for the file): its transmission
// block for `side` ("front" or "back") of band `wavelength` (empty: the visible one), or with
// `reflection` its reflection block, read as a Klems matrix (klems_source.h) or a tensor tree
// (tensor_tree_source.h) as the layer's IncidentDataStructure says. SourceError naming the file
// and what to do (bsdf_xml.h). With `reciprocal`, `side` is made from the other side's
// transmission block by reciprocity (refused with `reflection`).
std::unique_ptr<ScatterSource> ReadBsdfXml(std::string_view xml, const std::string& name,
                                           const std::string& side, const std::string& wavelength,
                                           bool reciprocal = false, bool reflection = false);

// The bands of the BSDF XML file at `path`, each once (case ignored), in file order, as the file
// first spells them: what `--wavelength all` builds one set each of.
std::vector<std::string> BandsOfBsdfXml(const std::string& path);

// The bands of the BSDF XML file at `path` that hold the block `options` read (the side's
// transmission or reflection block, or with `reciprocal` the other side's transmission block), in
// file order, and in `lacking` the others with the block they lack named ("'Visible' (no
// 'Reflection Back')"): `--wavelength all` reads the first and says it skipped the second. When no
// band holds the block, every band is returned, so that reading the first says why.
std::vector<std::string> BandsOfBsdfXmlBlock(const std::string& path, const SourceOptions& options,
                                             std::vector<std::string>& lacking);

// Text helpers the readers share.

// The whole file as bytes, once RegularFileSize has accepted it; SourceError "PATH: cannot open
// file" when it cannot be read.
std::string ReadSourceFile(const std::string& path);

// Whether `text` holds nothing but an optional UTF-8 byte order mark and white space (spaces, tabs,
// line ends): an empty file, as a user sees it in an editor. Every reader reports such a file as
// "NAME: the file is empty" rather than by the header or element it lacks.
[[nodiscard]] bool IsBlankText(std::string_view text);

// Whether the file at `path` is blank in that sense. Reads only as far as the first other byte;
// false for a file that cannot be read (its reader reports that).
[[nodiscard]] bool IsBlankFile(const std::string& path);

// `text` without a leading UTF-8 byte order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

// A number the shortest way that reads back the same, for messages.
std::string FormatNumber(double value);

}  // namespace tabscatter::authoring
