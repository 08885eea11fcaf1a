/*
 * Loads a complete set of density tables into one flat vector, table after table and row after row
 * within each, from either a binary array or a text list. ReadDensityFile chooses the reader by
 * the file name's ending. Both readers size the vector from kSetValues and throw ToolError, with
 * the path in the message, at the first thing that does not fit, so a caller gets either a full
 * set or an exception. The array's values are copied in file order, while the text rows may come
 * in any order and are checked for repeats and gaps.
 */
#include "density_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "scatter_model.h"
#include "tool_error.h"

namespace tabscatter::tool {

namespace {

// The cast comes first so that the product is formed in size_t: 128 * 128 = 16384 values for a
// table and 35 * 16384 = 573440 for the set.
constexpr std::size_t kNodeValues = static_cast<std::size_t>(GridSize) * GridSize;
constexpr std::size_t kSetValues = kTableCount * kNodeValues;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path + ": cannot open file");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The value of `key` in the header dictionary of a .npy file, as its literal text: a quoted
// string, a parenthesised tuple or a bare word (True, False).
std::string NpyHeaderField(const std::string& header, const std::string& key,
                           const std::string& path) {
  const auto missing = [&] { return ToolError(path + ": .npy header has no '" + key + "' entry"); };
  std::size_t at = header.find("'" + key + "'");
  if (at == std::string::npos) throw missing();
  at = header.find(':', at);
  if (at == std::string::npos) throw missing();
  at = header.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos) throw missing();
  // `end` is the index of the value's last character, so quotes and parentheses stay in the
  // result; callers compare with text such as "'<f8'". A bare word ends one before its delimiter.
  // If no delimiter follows, `end` becomes npos - 1, which passes the check below, and substr
  // stops at the end of the header. A comma straight after the colon gives end < at and throws.
  std::size_t end;
  if (header[at] == '\'') end = header.find('\'', at + 1);
  else if (header[at] == '(') end = header.find(')', at + 1);
  else end = header.find_first_of(",} ", at) - 1;
  if (end == std::string::npos || end < at) throw missing();
  return header.substr(at, end - at + 1);
}

}  // namespace

DensitySet ReadDensityNpy(const std::string& path) {
  // The values are copied byte for byte into native numbers, which is right only when file and
  // machine share a byte order.
  static_assert(std::endian::native == std::endian::little, "the readers assume little-endian");
  const std::string data = ReadWholeFile(path);
  // Ten bytes cover the magic, the version and the two-byte length, so data[6] to data[9] exist
  // from here on.
  if (data.size() < 10 || data.compare(0, 6, "\x93NUMPY") != 0) {
    throw ToolError(path + ": not a .npy file (no \\x93NUMPY magic)");
  }
  const int major = static_cast<unsigned char>(data[6]);
  std::size_t header_length = 0;
  std::size_t header_start = 0;
  if (major == 1) {
    // Low byte first: the bytes 118 and 0 give a header of 118 bytes, and the values then start at
    // 10 + 118 = 128.
    header_length = static_cast<unsigned char>(data[8]) | (static_cast<unsigned char>(data[9]) << 8);
    header_start = 10;
  } else if (major == 2 || major == 3) {
    if (data.size() < 12) throw ToolError(path + ": .npy header is cut short");
    // Versions 2 and 3 hold a four-byte length; going from the highest byte down rebuilds the
    // little-endian number.
    for (int i = 3; i >= 0; --i) header_length = (header_length << 8) | static_cast<unsigned char>(data[8 + i]);
    header_start = 12;
  } else {
    throw ToolError(fmt::format("{}: .npy format version {} is not supported", path, major));
  }
  // This also keeps data.size() - body from wrapping round below.
  if (data.size() < header_start + header_length) throw ToolError(path + ": .npy header is cut short");
  const std::string header = data.substr(header_start, header_length);

  const std::string descr = NpyHeaderField(header, "descr", path);
  std::size_t item = 0;
  if (descr == "'<f8'" || descr == "'=f8'") item = 8;
  else if (descr == "'<f4'" || descr == "'=f4'") item = 4;
  else throw ToolError(path + ": element type " + descr + " is not little-endian float32 or float64");
  if (NpyHeaderField(header, "fortran_order", path) != "False") {
    throw ToolError(path + ": the array is in Fortran order; C order is needed");
  }

  std::vector<long> shape;
  const std::string shape_text = NpyHeaderField(header, "shape", path);
  // Collects the runs of digits and skips everything else; strtol's end pointer moves i past each
  // number. "(35, 128, 128)" gives {35, 128, 128}.
  for (std::size_t i = 0; i < shape_text.size();) {
    if (std::isdigit(static_cast<unsigned char>(shape_text[i]))) {
      char* end = nullptr;
      shape.push_back(std::strtol(shape_text.c_str() + i, &end, 10));
      i = static_cast<std::size_t>(end - shape_text.c_str());
    } else {
      ++i;
    }
  }
  // Both shapes hold the same number of values, and in C order the phi index runs faster than the
  // theta index, so [1][2] of the second shape is table 1 * 7 + 2 = 9 of the first. One copy loop
  // therefore serves both.
  const bool flat = shape == std::vector<long>{kTableCount, GridSize, GridSize};
  const bool by_angle = shape == std::vector<long>{kThetaNodes, kPhiNodes, GridSize, GridSize};
  if (!flat && !by_angle) {
    throw ToolError(path + ": shape " + shape_text + " is neither (35, 128, 128) nor (5, 7, 128, 128)");
  }

  const std::size_t body = header_start + header_length;
  if (data.size() - body < kSetValues * item) {
    throw ToolError(fmt::format("{}: holds {} bytes of values, {} expected", path, data.size() - body,
                                kSetValues * item));
  }
  DensitySet density(kSetValues);
  const char* values = data.data() + body;
  // memcpy is used because the values may start at an address that is not aligned for a double or
  // a float; floats are widened.
  for (std::size_t i = 0; i < kSetValues; ++i) {
    if (item == 8) {
      std::memcpy(&density[i], values + 8 * i, 8);
    } else {
      float f;
      std::memcpy(&f, values + 4 * i, 4);
      density[i] = f;
    }
  }
  return density;
}

DensitySet ReadDensityCsv(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ToolError(path + ": cannot open file");
  // Drops blanks everywhere, not just at the ends, so "101, 5, 7, 0.25" is accepted and the
  // carriage return of a CRLF line disappears.
  auto trim = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
  };
  std::string line;
  if (!std::getline(in, line) || trim(line) != "grid_index,row,col,density") {
    throw ToolError(path + ": line 1: the header must be grid_index,row,col,density");
  }

  DensitySet density(kSetValues, 0.0);
  std::vector<unsigned char> seen(kSetValues, 0);
  for (long number = 2; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty()) continue;
    int grid_index = 0, row = 0, col = 0, used = 0;
    // sscanf does not count %n in its result and stores it only once the third comma has matched;
    // used == 0 thus catches a line such as "101,5,7".
    if (std::sscanf(line.c_str(), "%d,%d,%d,%n", &grid_index, &row, &col, &used) != 3 || used == 0) {
      throw ToolError(fmt::format("{}: line {}: expected grid_index,row,col,density", path, number));
    }
    const char* value_text = line.c_str() + used;
    char* end = nullptr;
    const double value = std::strtod(value_text, &end);
    // Refuses an empty value as well as anything after the number, such as a fifth column.
    if (end == value_text || *end != '\0') {
      throw ToolError(fmt::format("{}: line {}: density '{}' is not a number", path, number, value_text));
    }
    // 203 gives theta node 1 and phi node 2; 200 gives phi node -1 and is refused.
    const int theta_node = grid_index / 100 - 1;
    const int phi_node = grid_index % 100 - 1;
    if (theta_node < 0 || theta_node >= kThetaNodes || phi_node < 0 || phi_node >= kPhiNodes) {
      throw ToolError(fmt::format("{}: line {}: {} is not a grid index (101..107, ..., 501..507)",
                                  path, number, grid_index));
    }
    if (row < 0 || row >= GridSize || col < 0 || col >= GridSize) {
      throw ToolError(fmt::format("{}: line {}: node {} row {} col {} lies outside 0..127", path,
                                  number, grid_index, row, col));
    }
    // The range checks above must come first, since `at` indexes both vectors.
    const std::size_t at = TableSlot(grid_index) * kNodeValues + row * GridSize + col;
    if (seen[at]) {
      throw ToolError(fmt::format("{}: line {}: node {} row {} col {} is given twice", path, number,
                                  grid_index, row, col));
    }
    seen[at] = 1;
    density[at] = value;
  }

  // Gaps are found through `seen`, because a density of 0 is a legal value and cannot mark a
  // missing one. An offset of 130 is reported as row 1, column 2.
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
  // The comparison is case-sensitive, and every other ending is read as CSV.
  const bool npy = path.size() >= 4 && path.compare(path.size() - 4, 4, ".npy") == 0;
  return npy ? ReadDensityNpy(path) : ReadDensityCsv(path);
}

}  // namespace tabscatter::tool
