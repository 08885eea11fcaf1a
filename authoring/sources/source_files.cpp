/*
 * Takes a path to scatter data, works out the format and hands back a reader. OpenScatterFile runs
 * the whole sequence: the file's type, then blankness, then the format by name or by content, and
 * last OpenScatterSource, which checks the options and calls the format's reader. For BSDF XML,
 * ReadBsdfXml picks that reader from the structure the document declares. The functions that list
 * bands read the same kind of document beforehand, to tell which bands can supply the block asked
 * for.
 */
#include "authoring/sources/source_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/bsdf_xml.h"
#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/klems_source.h"
#include "authoring/sources/tensor_tree_source.h"
#include "authoring/sources/text_fields.h"
#include "authoring/support/file_paths.h"

namespace tabscatter::authoring {

namespace {

// Reciprocity makes one side's transmission from the other side's; a reflection block is its own
// side's, and reciprocal in itself.
constexpr const char* kReciprocalReflection =
    "the reciprocal option makes one side's transmission from the other side's and has no "
    "meaning for reflection: leave out --reciprocal or --reflection";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// substr shortens the count to what the text has, so a text shorter than the prefix compares
// unequal and nothing is read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

const char* KindOf(std::filesystem::file_type type) {
  switch (type) {
    case std::filesystem::file_type::directory:
      return "a directory";
    case std::filesystem::file_type::fifo:
      return "a FIFO";
    case std::filesystem::file_type::character:
      return "a character device";
    case std::filesystem::file_type::block:
      return "a block device";
    case std::filesystem::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

}  // namespace

std::uintmax_t RegularFileSize(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  // A missing file can set ec as well, so the type is tested first; otherwise it would be reported
  // as kUnreadable. status follows symbolic links, so a link whose target is gone ends here too.
  if (status.type() == fs::file_type::not_found)
    throw SourceError(path, FileFault::kNotFound, "no such file");
  if (ec) {
    throw SourceError(path, FileFault::kUnreadable,
                      fmt::format("cannot look at the file: {}", ec.message()));
  }
  if (status.type() != fs::file_type::regular) {
    throw SourceError(
        path,
        status.type() == fs::file_type::directory ? FileFault::kDirectory : FileFault::kNotRegular,
        fmt::format("is {}; only a regular file is read", KindOf(status.type())));
  }
  const std::uintmax_t size = fs::file_size(PathFromUtf8(path), ec);
  if (ec) {
    throw SourceError(path, FileFault::kUnreadable,
                      fmt::format("cannot look at the file: {}", ec.message()));
  }
  return size;
}

std::string ReadSourceFile(const std::string& path) {
  // Called for its exceptions; the size is dropped. It comes before the open because opening a
  // FIFO to read can wait until something writes to it.
  RegularFileSize(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path, FileFault::kUnreadable, "cannot open file");
  // These iterators skip no white space and binary mode leaves line ends alone, so the readers get
  // the exact bytes. An empty file gives an empty string here, not an error.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SourceError(path, FileFault::kUnreadable, "cannot read file");
  return text;
}

bool IsBlankText(std::string_view text) {
  return WithoutByteOrderMark(text).find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsBlankFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string piece(1 << 16, '\0');
  bool first = true;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read comes up short and sets the fail state, yet gcount still tells how many bytes
    // it stored, so they are examined before the loop ends: 70000 blanks come as 65536 and then
    // 4464.
    std::string_view read(piece.data(), static_cast<std::size_t>(in.gcount()));
    // A byte order mark counts only at the start of the file (the first piece is never shorter
    // than the mark unless the file is).
    if (first) read = WithoutByteOrderMark(read);
    first = false;
    if (read.find_first_not_of(" \t\r\n") != std::string_view::npos) return false;
  }
  // The loop ends at the end of the file or at a read error, and only the first means blank. A
  // file of zero bytes counts as blank.
  return !in.bad();
}

// Removes one mark at most. The result points into the same bytes as `text` and is valid only as
// long as they are.
std::string_view WithoutByteOrderMark(std::string_view text) {
  if (StartsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// to_chars without a precision ignores the locale, and 0.1 gives "0.1". The longest result is 24
// characters, as in -2.2250738585072014e-308, so 32 are enough and the error code is not looked
// at.
std::string FormatNumber(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

const char* SourceFormatName(SourceFormat format) {
  switch (format) {
    case SourceFormat::kGrid:
      return "grid";
    case SourceFormat::kAngles:
      return "angles";
    case SourceFormat::kKlems:
      return "klems";
    case SourceFormat::kInplane:
      return "inplane";
  }
  return "unknown";
}

// The inverse of SourceFormatName, so a new format needs a line in both. Letter case counts:
// "Grid" is refused, and so is an empty name.
SourceFormat SourceFormatFromName(const std::string& name) {
  if (name == "grid") return SourceFormat::kGrid;
  if (name == "angles") return SourceFormat::kAngles;
  if (name == "klems") return SourceFormat::kKlems;
  if (name == "inplane") return SourceFormat::kInplane;
  // No file is to blame: the name was asked for before any file was looked at.
  throw SourceError(
      "", fmt::format("unknown source format '{}' (accepted: grid, angles, klems, inplane)", name));
}

SourceFormat DetectSourceFormat(const std::string& path) {
  // The first few kilobytes decide; a header line longer than that is no header we know.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path, FileFault::kUnreadable, "cannot open file");
  // IsBlankFile uses a stream of its own, so `in` still stands at the first byte for the read
  // below. It answers false for a file it cannot open, which is why the open is checked first.
  if (IsBlankFile(path)) throw SourceError(path, "the file is empty");
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to the bytes really read; a shorter file would otherwise end in zero bytes that the
  // searches below take for content.
  head.resize(static_cast<std::size_t>(in.gcount()));

  if (StartsWith(head, std::string_view("\x93NUMPY", 6))) return SourceFormat::kGrid;
  std::string_view text = WithoutByteOrderMark(head);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::string_view start =
      first == std::string_view::npos ? std::string_view{} : text.substr(first);
  if (StartsWith(start, "<")) return SourceFormat::kKlems;
  // The header is the very first line, while the '<' above may follow blank lines: a CSV that
  // opens with an empty line has an empty header here.
  const std::string_view header = TrimBlanks(text.substr(0, text.find_first_of("\r\n")));
  if (StartsWith(header, "grid_index")) return SourceFormat::kGrid;
  if (StartsWith(header, "theta_i")) {
    // theta_i,theta_s,... is a scan in the plane of incidence; theta_i,phi_i,... an angle table.
    const std::vector<std::string_view> fields = SplitFields(header);
    // The size test covers a header of the single word theta_i, which counts as an angle table.
    return fields.size() > 1 && fields[1] == "theta_s" ? SourceFormat::kInplane
                                                       : SourceFormat::kAngles;
  }
  // An XML document after a line of other text (a generator's note before the declaration): never
  // a density grid.
  if (text.find("<?xml") != std::string_view::npos ||
      text.find("WindowElement") != std::string_view::npos) {
    // Only the first 4096 bytes are searched, and the header tests come first: a file starting
    // with grid_index stays a grid even if "<?xml" occurs further down.
    return SourceFormat::kKlems;
  }
  throw SourceError(path,
                    "unrecognised scatter data; accepted: a NumPy .npy density, a CSV whose header "
                    "starts with grid_index (density grid), theta_i,phi_i (angle table) or "
                    "theta_i,theta_s (in-plane scan), or an LBNL WINDOW BSDF XML file (Klems)");
}

std::unique_ptr<ScatterSource> ReadBsdfXml(std::string_view xml, const std::string& name,
                                           const std::string& side, const std::string& wavelength,
                                           bool reciprocal, bool reflection) {
  // Checked first because block_side below takes anything but "front" for "back": with
  // `reciprocal`, a side such as "left" would read the front block.
  if (side != "front" && side != "back") {
    throw SourceError(name, fmt::format("side '{}' is neither front nor back", side));
  }
  if (reciprocal && reflection) throw SourceError(name, kReciprocalReflection);
  // The document is destroyed when this function returns, so a source made from it has to own
  // whatever it goes on using.
  const std::unique_ptr<BsdfXml> doc = BsdfXml::Parse(xml, name);
  // With `reciprocal`, side "front" reads the block "back". The readers below still get `side`
  // itself, the side the result is for.
  const std::string block_side = reciprocal ? (side == "front" ? "back" : "front") : side;
  const BsdfXml::Block& block =
      doc->ScatteringBlock(block_side, wavelength, reflection, reciprocal);
  const std::string structure = doc->IncidentDataStructure(block);
  if (SameText(structure, "TensorTree3"))
    return TensorTreeSource::FromDocument(*doc, block, side, 3, reciprocal);
  if (SameText(structure, "TensorTree4"))
    return TensorTreeSource::FromDocument(*doc, block, side, 4, reciprocal);
  // A document without a data definition or structure name goes to the Klems reader for its error
  // message. Whatever passes this test has a definition, which the lookup below relies on.
  if (!doc->DataDefinition(block) || structure.empty() || SameText(structure, "Columns") ||
      SameText(structure, "Rows")) {
    return KlemsSource::FromDocument(*doc, block, side, reciprocal);  // says what it lacks
  }
  const pugi::xml_node element = ChildNamed(doc->DataDefinition(block), "IncidentDataStructure");
  throw SourceError(
      name, doc->At(element),
      fmt::format("'{}' is not supported (Columns, Rows, TensorTree3 or TensorTree4)", structure));
}

namespace {

// The BSDF XML document at `path`, for the wavelength option 'all'; SourceError for another format.
std::unique_ptr<BsdfXml> BandsDocument(const std::string& path) {
  if (DetectSourceFormat(path) != SourceFormat::kKlems) {
    throw SourceError(path,
                      "the wavelength option 'all' applies to BSDF XML files, whose bands it "
                      "builds one set each of");
  }
  return BsdfXml::Parse(ReadSourceFile(path), path);
}

}  // namespace

std::vector<std::string> BandsOfBsdfXml(const std::string& path) {
  return BandsDocument(path)->Bands();
}

std::vector<std::string> BandsOfBsdfXmlBlock(const std::string& path, const SourceOptions& options,
                                             std::vector<std::string>& lacking) {
  lacking.clear();
  const std::unique_ptr<BsdfXml> doc = BandsDocument(path);
  const std::vector<std::string> bands = doc->Bands();
  // Swaps the side when `reciprocal` is set: "back" with it gives front, "front" with it gives
  // back. This must agree with block_side in ReadBsdfXml, or the bands listed would not be those
  // that hold the block read later.
  const bool back = (options.side == "back") != options.reciprocal;
  const std::string direction = BsdfXml::DirectionName(back ? "back" : "front", options.reflection);
  std::vector<std::string> holding;
  for (const std::string& band : bands) {
    const bool holds = std::any_of(doc->Blocks().begin(), doc->Blocks().end(), [&](const auto& b) {
      return SameText(b.band, band) && SameText(b.direction, direction);
    });
    if (holds) {
      holding.push_back(band);
    } else {
      lacking.push_back(fmt::format("'{}' (no '{}')", band, direction));
    }
  }
  // All bands are returned in this case, so `lacking` is emptied: a band must not be both handed
  // back and named as skipped.
  if (holding.empty()) {
    lacking.clear();
    return bands;
  }
  return holding;
}

std::unique_ptr<ScatterSource> OpenScatterSource(const std::string& path, SourceFormat format,
                                                 const SourceOptions& options) {
  // An option the format has no use for is refused rather than ignored: the user meant something.
  if (options.reciprocal && options.reflection) throw SourceError(path, kReciprocalReflection);
  switch (format) {
    case SourceFormat::kAngles:
      // The defaults stand for an option not given, so naming the side "front" outright is
      // accepted as well.
      if (options.side != "front" || !options.wavelength.empty() || options.reciprocal) {
        throw SourceError(path,
                          "the side, wavelength and reciprocal options apply to BSDF XML files, "
                          "not angle tables");
      }
      return AngleTableSource::Read(path, options.isotropic, options.reflection);
    case SourceFormat::kKlems:
      if (options.isotropic) {
        throw SourceError(path, "the isotropic option applies to angle tables, not BSDF XML files");
      }
      return ReadBsdfXml(ReadSourceFile(path), path, options.side, options.wavelength,
                         options.reciprocal, options.reflection);
    case SourceFormat::kInplane:
      if (options.side != "front" || !options.wavelength.empty() || options.reciprocal) {
        throw SourceError(path,
                          "the side, wavelength and reciprocal options apply to BSDF XML files, "
                          "not in-plane scans");
      }
      return InplaneScanSource::Read(path, options.reflection);
    case SourceFormat::kGrid:
      break;
  }
  throw SourceError(path, "a density grid is read by the grid reader, not as a scatter source");
}

OpenedFile OpenScatterFile(const std::string& path, const SourceOptions& options,
                           std::string_view grid_refusal) {
  RegularFileSize(path);
  // Tested before the format is settled: DetectSourceFormat reports a blank file with a
  // SourceError too, and the catch below would turn that into an unrecognised grid.
  if (IsBlankFile(path)) throw SourceError(path, "the file is empty");
  OpenedFile opened;
  if (!options.format.empty()) {
    opened.format = SourceFormatFromName(options.format);
  } else if (grid_refusal.empty()) {
    // Content that matches no format is handed on as a grid: its reader says what is wrong.
    try {
      opened.format = DetectSourceFormat(path);
    } catch (const SourceError&) {
      // `format` keeps its initial kGrid and `source` stays null, which tells the caller to read
      // the file as a grid.
      opened.recognised = false;
      return opened;
    }
  } else {
    opened.format = DetectSourceFormat(path);
  }
  if (opened.format == SourceFormat::kGrid) {
    // Applies to a grid named by options.format as well as to one found by content.
    if (!grid_refusal.empty()) throw SourceError(path, std::string(grid_refusal));
    return opened;
  }
  opened.source = OpenScatterSource(path, opened.format, options);
  return opened;
}

}  // namespace tabscatter::authoring
