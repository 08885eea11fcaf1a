/*
 * Turns a file of densities into a DensitySet of kSetValues doubles, ordered by table slot, then
 * row, then column. ReadDensityFile picks the format from the first bytes and the extension, and
 * the chosen reader then starts again from the beginning of the file. The .npy reader settles
 * type, order, shape and size before it touches the values, while the CSV reader takes its lines
 * in any order and tracks which entries have been given. Neither judges the densities themselves,
 * so nan, infinite and negative values pass through to the caller. Faults found here are thrown as
 * a ToolError that starts with the path.
 */
#include "tools/commands/density_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "authoring/sources/source_files.h"
#include "authoring/sources/text_fields.h"
#include "scatter_model/scatter_model.h"
#include "tools/support/input_file.h"
#include "tools/support/platform.h"
#include "tools/support/text_lines.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

using authoring::NumberFault;
using authoring::ParseInteger;
using authoring::ParseNumber;
using authoring::SplitFields;
using authoring::TrimBlanks;

constexpr std::size_t kNodeValues = static_cast<std::size_t>(GridSize) * GridSize;
// 35 tables of 128 x 128 values make 573440 densities, which is 4587520 bytes as float64 and half
// of that as float32.
constexpr std::size_t kSetValues = kTableCount * kNodeValues;

// The escape ends at N, which is not a hex digit, so the magic is six bytes long.
constexpr std::string_view kNpyMagic = "\x93NUMPY";

// The dimensions of a .npy shape tuple such as "(35, 128, 128)" or "(35, 128, 128,)". Anything
// that is not a tuple of non-negative whole numbers gives an empty list.
std::vector<long long> NpyShape(const std::string& text) {
  std::string_view inner = TrimBlanks(text);
  // An empty result equals neither accepted shape, so ReadDensityNpy refuses malformed text with
  // the same message as a wrong shape, quoting the text.
  if (inner.size() < 2 || inner.front() != '(' || inner.back() != ')') return {};
  inner = TrimBlanks(inner.substr(1, inner.size() - 2));
  if (inner.ends_with(',')) inner.remove_suffix(1);
  std::vector<long long> shape;
  for (const std::string_view field : SplitFields(inner)) {
    long long n = -1;
    if (ParseInteger(field, n, {.unsigned_only = true}) != NumberFault::kNone) return {};
    shape.push_back(n);
  }
  return shape;
}

// The value of `key` in the header dictionary of a .npy file, as its literal text: a quoted
// string, a parenthesised tuple or a bare word (True, False).
std::string NpyHeaderField(const std::string& header, const std::string& key,
                           const std::string& path) {
  const auto missing = [&] { return ToolError(path + ": .npy header has no '" + key + "' entry"); };
  // The quotes are part of the search, so a key is matched as a whole and not as a piece of a
  // longer word.
  std::size_t at = header.find("'" + key + "'");
  if (at == std::string::npos) throw missing();
  at = header.find(':', at);
  if (at == std::string::npos) throw missing();
  at = header.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos) throw missing();
  std::size_t end;
  // end is the index of the value's last character, and quotes or parentheses stay in the result.
  // That is why descr is later compared with "'<f8'", inner quotes included, while fortran_order
  // is compared with a plain False.
  if (header[at] == '\'')
    end = header.find('\'', at + 1);
  else if (header[at] == '(')
    end = header.find(')', at + 1);
  else
    end = header.find_first_of(",} ", at) - 1;
  if (end == std::string::npos || end < at) throw missing();
  return header.substr(at, end - at + 1);
}

}  // namespace

DensitySet ReadDensityNpy(const std::string& path) {
  // The values are copied byte for byte from the file into doubles and floats, which gives the
  // right numbers only when the machine's byte order is the file's.
  static_assert(std::endian::native == std::endian::little, "the readers assume little-endian");
  // The header is read and checked against the file's size before any values are: a wrong shape
  // or a short file is reported at once, whatever the size of the file.
  const std::uintmax_t file_size = RegularFileSize(path);
  std::ifstream in = OpenRegularFile(path, std::ios::binary);
  // Each call continues where the last one stopped, so the reads below must stay in the order of
  // the file: magic, version and length, header, values.
  auto read = [&](std::size_t count) {
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    if (in.gcount() != static_cast<std::streamsize>(count))
      throw ToolError(path + ": cannot read the file");
    return bytes;
  };
  // The minimum lets a file shorter than the magic fail the comparison below, and so be reported
  // as not .npy instead of as a read error.
  const std::string magic = read(std::min<std::uintmax_t>(file_size, kNpyMagic.size()));
  if (magic != kNpyMagic) throw ToolError(path + ": not a .npy file (no \\x93NUMPY magic)");
  if (file_size < 10) throw ToolError(path + ": .npy file truncated inside its header");
  // These four bytes are the major version, the minor version, which is not examined, and the
  // first two bytes of the header length.
  const std::string version = read(4);
  const int major = static_cast<unsigned char>(version[0]);
  std::size_t header_length = 0;
  std::size_t header_start = 0;
  if (major == 1) {
    // Version 1 has a two-byte length, low byte first: bytes 0x76 0x00 give 118, so the values
    // start at 10 + 118 = 128. The casts keep bytes from 0x80 up from turning negative.
    header_length =
        static_cast<unsigned char>(version[2]) | (static_cast<unsigned char>(version[3]) << 8);
    header_start = 10;
  } else if (major == 2 || major == 3) {
    if (file_size < 12) throw ToolError(path + ": .npy file truncated inside its header");
    // Versions 2 and 3 have a four-byte length, two bytes of which were already read with the
    // version. The loop goes from the highest byte down: 10 01 00 00 (hex) gives 0x110, or 272.
    const std::string length = version.substr(2) + read(2);
    for (int i = 3; i >= 0; --i)
      header_length = (header_length << 8) | static_cast<unsigned char>(length[i]);
    header_start = 12;
  } else {
    throw ToolError(fmt::format("{}: .npy format version {} is not supported", path, major));
  }
  // This test comes before the header is read, so a huge announced length does not cause an
  // allocation of that size. It also keeps the subtraction that yields body from wrapping below
  // zero.
  if (file_size < header_start + header_length) {
    throw ToolError(
        fmt::format("{}: .npy file truncated inside its header ({} bytes, header of {} announced)",
                    path, file_size, header_length));
  }
  const std::string header = read(header_length);

  const std::string descr = NpyHeaderField(header, "descr", path);
  std::size_t item = 0;
  // An '=' prefix means native byte order, which the static_assert above fixes as little-endian.
  if (descr == "'<f8'" || descr == "'=f8'")
    item = 8;
  else if (descr == "'<f4'" || descr == "'=f4'")
    item = 4;
  else
    throw ToolError(path + ": element type " + descr + " is not little-endian float32 or float64");
  // The values are copied in file order, so a Fortran-order array would end up with its indices
  // scrambled.
  if (NpyHeaderField(header, "fortran_order", path) != "False") {
    throw ToolError(path + ": the array is in Fortran order; C order is needed");
  }

  const std::string shape_text = NpyHeaderField(header, "shape", path);
  const std::vector<long long> shape = NpyShape(shape_text);
  // Both shapes describe the same sequence in C order, so one copy loop serves them: element
  // [2][3] of the 5 x 7 form is table 2 * 7 + 3 = 17 of the flat form.
  const bool flat = shape == std::vector<long long>{kTableCount, GridSize, GridSize};
  const bool by_angle = shape == std::vector<long long>{kThetaNodes, kPhiNodes, GridSize, GridSize};
  if (!flat && !by_angle) {
    throw ToolError(path + ": shape " + shape_text +
                    " is neither (35, 128, 128) nor (5, 7, 128, 128)");
  }

  const std::uintmax_t body = file_size - header_start - header_length;
  // The size must match exactly, so extra bytes after the values are refused as well as missing
  // ones.
  if (body != kSetValues * item) {
    throw ToolError(
        fmt::format("{}: holds {} bytes of values, {} expected", path, body, kSetValues * item));
  }
  const std::string values = read(kSetValues * item);
  DensitySet density(kSetValues);
  for (std::size_t i = 0; i < kSetValues; ++i) {
    // memcpy is used because the character buffer holds no double or float objects to point at.
    // float32 values go through f and are widened to double.
    if (item == 8) {
      std::memcpy(&density[i], values.data() + 8 * i, 8);
    } else {
      float f;
      std::memcpy(&f, values.data() + 4 * i, 4);
      density[i] = f;
    }
  }
  return density;
}

DensitySet ReadDensityCsv(const std::string& path) {
  TextLineReader lines(path);
  std::string line;
  if (!lines.Next(line) || TrimBlanks(line) != "grid_index,row,col,density") {
    throw ToolError(path + ": line 1: the header must be grid_index,row,col,density");
  }

  DensitySet density(kSetValues, 0.0);
  // Kept apart from density because 0.0 is a value a line may give, so a zero there cannot stand
  // for a missing entry.
  std::vector<unsigned char> seen(kSetValues, 0);
  while (lines.Next(line)) {
    const long number = lines.line_number();
    if (TrimBlanks(line).empty()) continue;
    const auto fields = SplitFields(line);
    if (fields.size() != 4) {
      throw ToolError(
          fmt::format("{}: line {}: expected 4 fields grid_index,row,col,density, found {}", path,
                      number, fields.size()));
    }
    long long index[3] = {};
    static constexpr const char* kNames[3] = {"grid_index", "row", "col"};
    for (int f = 0; f < 3; ++f) {
      const NumberFault fault = ParseInteger(fields[f], index[f]);
      // A whole number too large for long long gets the range message, not "is not a whole
      // number". The range messages print the field's own text, so the -1 put in its place is not
      // shown.
      if (fault == NumberFault::kOutOfRange) {
        index[f] = -1;  // refused by the range checks below
      } else if (fault != NumberFault::kNone) {
        throw ToolError(fmt::format("{}: line {}: {} '{}' is not a whole number", path, number,
                                    kNames[f], fields[f]));
      }
    }
    double value = 0.0;
    // nan and inf are read here and refused with the node, row and column by the table builder.
    const NumberFault value_fault = ParseNumber(fields[3], value, {.finite = false});
    if (value_fault != NumberFault::kNone) {
      throw ToolError(fmt::format("{}: line {}: density '{}' is {}", path, number, fields[3],
                                  value_fault == NumberFault::kOutOfRange
                                      ? "outside the range of a double"
                                      : "not a number"));
    }
    const long long grid_index = index[0], row = index[1], col = index[2];
    // The hundreds give the theta node and the rest the phi node, both from 1: 307 gives 2 and 6.
    // The bounds below then refuse 300 (phi node -1) and 108 (phi node 7).
    const long long theta_node = grid_index / 100 - 1;
    const long long phi_node = grid_index % 100 - 1;
    if (grid_index < 0 || theta_node < 0 || theta_node >= kThetaNodes || phi_node < 0 ||
        phi_node >= kPhiNodes) {
      throw ToolError(fmt::format("{}: line {}: {} is not a grid index (101..107, ..., 501..507)",
                                  path, number, fields[0]));
    }
    if (row < 0 || row >= GridSize || col < 0 || col >= GridSize) {
      throw ToolError(fmt::format("{}: line {}: node {} row {} col {} lies outside 0..127", path,
                                  number, grid_index, fields[1], fields[2]));
    }
    // Depends on the range checks above, which keep the index inside the arrays and the cast to
    // int exact. Row 2, col 5 lies 2 * 128 + 5 = 261 entries into its table.
    const std::size_t at =
        TableSlot(static_cast<int>(grid_index)) * kNodeValues + row * GridSize + col;
    // A repeated entry is refused even when its density is the same as before.
    if (seen[at]) {
      throw ToolError(fmt::format("{}: line {}: node {} row {} col {} is given twice", path, number,
                                  grid_index, row, col));
    }
    seen[at] = 1;
    density[at] = value;
  }

  // Runs after all lines are read, since they may come in any order. Only the first gap in slot
  // order is reported: a table without a single line is named as a whole, otherwise the offset is
  // split back into row and column, 261 giving row 2, col 5.
  for (int slot = 0; slot < kTableCount; ++slot) {
    const auto first = seen.begin() + slot * kNodeValues;
    const auto gap = std::find(first, first + kNodeValues, 0);
    if (gap == first + kNodeValues) continue;
    const auto offset = static_cast<int>(gap - first);
    if (std::all_of(first, first + kNodeValues, [](unsigned char s) { return s == 0; })) {
      throw ToolError(fmt::format("{}: node {} is missing", path, GridIndexOfSlot(slot)));
    }
    throw ToolError(fmt::format("{}: node {} row {} col {} is missing", path, GridIndexOfSlot(slot),
                                offset / GridSize, offset % GridSize));
  }
  return density;
}

DensitySet ReadDensityFile(const std::string& path) {
  // By content: the .npy magic, else CSV. A file named .npy (any case) without the magic is
  // reported by the .npy reader, which says so, rather than as a CSV with a wrong header. A blank
  // file is neither: it is reported as empty.
  std::ifstream in = OpenRegularFile(path, std::ios::binary);
  if (authoring::IsBlankFile(path)) throw ToolError(path + ": the file is empty");
  std::string start(kNpyMagic.size(), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
  // tolower is defined only for unsigned char values and EOF, so the lambda takes unsigned char; a
  // plain char may be negative for the bytes of a non-ASCII extension.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return start == kNpyMagic || extension == ".npy" ? ReadDensityNpy(path) : ReadDensityCsv(path);
}

}  // namespace tabscatter::tool
