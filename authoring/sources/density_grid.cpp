#include "authoring/sources/density_grid.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>

#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/text_fields.h"
#include "authoring/support/file_paths.h"
#include "scatter_model/scatter_model.h"

namespace tabscatter::authoring {

namespace {

constexpr std::size_t kNodeValues = static_cast<std::size_t>(GridSize) * GridSize;
constexpr std::size_t kSetValues = kTableCount * kNodeValues;

constexpr std::string_view kNpyMagic = "\x93NUMPY";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `path` opened for reading, after RegularFileSize has accepted it: a FIFO or a device is refused
// before anything is opened.
std::ifstream OpenRegularFile(const std::string& path, std::ios::openmode mode) {
  RegularFileSize(path);
  std::ifstream in(path, mode);
  if (!in) throw SourceError(path, "cannot open the file for reading");
  return in;
}

// The lines of a text file, numbered from 1, read as they are needed (a density CSV has half a
// million of them): each of bounded length, without its line end (LF or CRLF) and, on line 1,
// without a UTF-8 byte order mark.
class FileLines {
 public:
  explicit FileLines(const std::string& path)
      : path_(path), in_(OpenRegularFile(path, std::ios::in | std::ios::binary)) {}

  // The next line; false at the end of the file. SourceError naming the file and the line for an
  // over-long line or a read error.
  [[nodiscard]] bool Next(std::string& line) {
    // One character more than the limit: a line that fills the buffer is too long.
    buffer_.resize(kMaxLength + 2);
    in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    const std::streamsize count = in_.gcount();
    if (in_.bad()) throw SourceError(path_, {.line = number_ + 1}, "cannot read the file");
    if (count == 0 && in_.eof()) return false;
    ++number_;
    if (in_.fail() && !in_.eof()) {
      throw SourceError(path_, {.line = number_},
                        fmt::format("longer than {} characters", kMaxLength));
    }
    // The count includes the line end when one was read (not at the end of the file).
    const auto stored = static_cast<std::size_t>(in_.eof() ? count : count - 1);
    in_.clear(in_.rdstate() & std::ios::eofbit);
    std::string_view text(buffer_.data(), stored);
    if (number_ == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (text.ends_with('\r')) text.remove_suffix(1);
    line.assign(text);
    return true;
  }

  // The number of the line Next gave last.
  std::size_t Number() const { return number_; }

 private:
  static constexpr std::size_t kMaxLength = 4096;
  std::string path_;
  std::ifstream in_;
  std::size_t number_ = 0;
  std::string buffer_;
};

// A .npy file read from its start: its size first, then its bytes in order.
class NpyFile {
 public:
  explicit NpyFile(const std::string& path)
      : path_(path), size_(RegularFileSize(path)), in_(OpenRegularFile(path, std::ios::binary)) {}

  const std::string& Path() const { return path_; }
  std::uintmax_t Size() const { return size_; }
  // How many bytes have been read.
  std::uintmax_t Position() const { return position_; }
  // The next `count` bytes; SourceError when the file ends before.
  std::string Read(std::size_t count) {
    std::string bytes(count, '\0');
    in_.read(bytes.data(), static_cast<std::streamsize>(count));
    if (in_.gcount() != static_cast<std::streamsize>(count))
      throw SourceError(path_, "cannot read the file");
    position_ += count;
    return bytes;
  }

 private:
  std::string path_;
  std::uintmax_t size_ = 0;
  std::ifstream in_;
  std::uintmax_t position_ = 0;
};

// The header dictionary of a .npy file, after the magic, the version and the header's length (2
// bytes in version 1, 4 in versions 2 and 3), checked against the file's size before it is read.
std::string ReadNpyHeader(NpyFile& file) {
  const std::string& path = file.Path();
  const std::uintmax_t file_size = file.Size();
  const std::string magic = file.Read(std::min<std::uintmax_t>(file_size, kNpyMagic.size()));
  if (magic != kNpyMagic) throw SourceError(path, "not a .npy file (no \\x93NUMPY magic)");
  if (file_size < 10) throw SourceError(path, ".npy file truncated inside its header");
  const std::string version = file.Read(4);
  const int major = static_cast<unsigned char>(version[0]);
  std::size_t header_length = 0;
  if (major == 1) {
    header_length =
        static_cast<unsigned char>(version[2]) | (static_cast<unsigned char>(version[3]) << 8);
  } else if (major == 2 || major == 3) {
    if (file_size < 12) throw SourceError(path, ".npy file truncated inside its header");
    const std::string length = version.substr(2) + file.Read(2);
    for (int i = 3; i >= 0; --i)
      header_length = (header_length << 8) | static_cast<unsigned char>(length[i]);
  } else {
    throw SourceError(path, fmt::format(".npy format version {} is not supported", major));
  }
  if (file_size < file.Position() + header_length) {
    throw SourceError(
        path,
        fmt::format(".npy file truncated inside its header ({} bytes, header of {} announced)",
                    file_size, header_length));
  }
  return file.Read(header_length);
}

// The dimensions of a .npy shape tuple such as "(35, 128, 128)" or "(35, 128, 128,)". Anything
// that is not a tuple of non-negative whole numbers gives an empty list.
std::vector<long long> NpyShape(const std::string& text) {
  std::string_view inner = TrimBlanks(text);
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

// Text from a .npy header as a message shows it: a byte outside printable ASCII (a line end among
// them) as \xNN, so that the message stays one line whatever the header holds.
std::string Shown(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
      shown += c;
    else
      shown += fmt::format("\\x{:02X}", byte);
  }
  return shown;
}

// The value of `key` in the header dictionary of a .npy file, as its literal text: a quoted
// string, a parenthesised tuple or a bare word (True, False).
std::string NpyHeaderField(const std::string& header, const std::string& key,
                           const std::string& path) {
  const auto missing = [&] {
    return SourceError(path, fmt::format(".npy header has no '{}' entry", key));
  };
  std::size_t at = header.find(fmt::format("'{}'", key));
  if (at == std::string::npos) throw missing();
  at = header.find(':', at);
  if (at == std::string::npos) throw missing();
  at = header.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos) throw missing();
  std::size_t end;
  if (header[at] == '\'')
    end = header.find('\'', at + 1);
  else if (header[at] == '(')
    end = header.find(')', at + 1);
  else
    end = header.find_first_of(",} ", at) - 1;
  if (end == std::string::npos || end < at) throw missing();
  return header.substr(at, end - at + 1);
}

// The bytes of a value of the .npy header's element type: 8 for float64, 4 for float32.
std::size_t NpyItemSize(const std::string& header, const std::string& path) {
  const std::string descr = NpyHeaderField(header, "descr", path);
  if (descr == "'<f8'" || descr == "'=f8'") return 8;
  if (descr == "'<f4'" || descr == "'=f4'") return 4;
  throw SourceError(
      path, fmt::format("element type {} is not little-endian float32 or float64", Shown(descr)));
}

// One line of a density CSV: the grid point it names, its place in the DensitySet, its value.
struct GridPoint {
  long long grid_index = 0, row = 0, col = 0;
  std::size_t at = 0;
  double value = 0.0;
};

// Line `number` of a density CSV (not the header, not blank) as the grid point it gives.
GridPoint ReadGridPoint(const std::string& line, std::size_t number, const std::string& path) {
  const SourceLocation here{.line = number};
  const auto fields = SplitFields(line);
  if (fields.size() != 4) {
    throw SourceError(
        path, here,
        fmt::format("expected 4 fields grid_index,row,col,density, found {}", fields.size()));
  }
  std::array<long long, 3> index{};
  static constexpr std::array<const char*, 3> kNames = {"grid_index", "row", "col"};
  for (std::size_t f = 0; f < index.size(); ++f) {
    const NumberFault fault = ParseInteger(fields[f], index[f]);
    if (fault == NumberFault::kOutOfRange) {
      index[f] = -1;  // refused by the range checks below
    } else if (fault != NumberFault::kNone) {
      throw SourceError(path, here,
                        fmt::format("{} '{}' is not a whole number", kNames[f], fields[f]));
    }
  }
  GridPoint point{index[0], index[1], index[2]};
  // nan and inf are read here and refused with the node, row and column by the table builder.
  const NumberFault value_fault = ParseNumber(fields[3], point.value, {.finite = false});
  if (value_fault != NumberFault::kNone) {
    throw SourceError(
        path, here,
        fmt::format("density '{}' is {}", fields[3],
                    value_fault == NumberFault::kOutOfRange ? "outside the range of a double"
                                                            : "not a number"));
  }
  const long long theta_node = point.grid_index / 100 - 1;
  const long long phi_node = point.grid_index % 100 - 1;
  if (point.grid_index < 0 || theta_node < 0 || theta_node >= kThetaNodes || phi_node < 0 ||
      phi_node >= kPhiNodes) {
    throw SourceError(path, here,
                      fmt::format("{} is not a grid index (101..107, ..., 501..507)", fields[0]));
  }
  if (point.row < 0 || point.row >= GridSize || point.col < 0 || point.col >= GridSize) {
    throw SourceError(path, here,
                      fmt::format("node {} row {} col {} lies outside 0..127", point.grid_index,
                                  fields[1], fields[2]));
  }
  point.at = TableSlot(static_cast<int>(point.grid_index)) * kNodeValues +
             static_cast<std::size_t>(point.row * GridSize + point.col);
  return point;
}

// Every grid point of every node must have been given: `seen` marks those that were.
void CheckEveryPointGiven(const std::vector<unsigned char>& seen, const std::string& path) {
  for (int slot = 0; slot < kTableCount; ++slot) {
    const auto first = seen.begin() + slot * kNodeValues;
    const auto gap = std::find(first, first + kNodeValues, 0);
    if (gap == first + kNodeValues) continue;
    const auto offset = static_cast<int>(gap - first);
    if (std::all_of(first, first + kNodeValues, [](unsigned char s) { return s == 0; })) {
      throw SourceError(path, fmt::format("node {} is missing", GridIndexOfSlot(slot)));
    }
    throw SourceError(path, fmt::format("node {} row {} col {} is missing", GridIndexOfSlot(slot),
                                        offset / GridSize, offset % GridSize));
  }
}

}  // namespace

DensitySet ReadDensityNpy(const std::string& path) {
  static_assert(std::endian::native == std::endian::little, "the readers assume little-endian");
  // The header is read and checked against the file's size before any values are: a wrong shape
  // or a short file is reported at once, whatever the size of the file.
  NpyFile file(path);
  const std::string header = ReadNpyHeader(file);
  const std::size_t item = NpyItemSize(header, path);
  if (NpyHeaderField(header, "fortran_order", path) != "False") {
    throw SourceError(path, "the array is in Fortran order; C order is needed");
  }
  const std::string shape_text = NpyHeaderField(header, "shape", path);
  const std::vector<long long> shape = NpyShape(shape_text);
  const bool flat = shape == std::vector<long long>{kTableCount, GridSize, GridSize};
  const bool by_angle = shape == std::vector<long long>{kThetaNodes, kPhiNodes, GridSize, GridSize};
  if (!flat && !by_angle) {
    throw SourceError(path, fmt::format("shape {} is neither (35, 128, 128) nor (5, 7, 128, 128)",
                                        Shown(shape_text)));
  }

  const std::uintmax_t body = file.Size() - file.Position();
  if (body != kSetValues * item) {
    throw SourceError(
        path, fmt::format("holds {} bytes of values, {} expected", body, kSetValues * item));
  }
  const std::string values = file.Read(kSetValues * item);
  DensitySet density(kSetValues);
  for (std::size_t i = 0; i < kSetValues; ++i) {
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
  FileLines lines(path);
  std::string line;
  if (!lines.Next(line) || TrimBlanks(line) != "grid_index,row,col,density") {
    throw SourceError(path, {.line = 1}, "the header must be grid_index,row,col,density");
  }
  DensitySet density(kSetValues, 0.0);
  std::vector<unsigned char> seen(kSetValues, 0);
  while (lines.Next(line)) {
    if (TrimBlanks(line).empty()) continue;
    const GridPoint point = ReadGridPoint(line, lines.Number(), path);
    if (seen[point.at]) {
      throw SourceError(path, {.line = lines.Number()},
                        fmt::format("node {} row {} col {} is given twice", point.grid_index,
                                    point.row, point.col));
    }
    seen[point.at] = 1;
    density[point.at] = point.value;
  }
  CheckEveryPointGiven(seen, path);
  return density;
}

DensitySet ReadDensityFile(const std::string& path) {
  // By content: the .npy magic, else CSV. A file named .npy (any case) without the magic is
  // reported by the .npy reader, which says so, rather than as a CSV with a wrong header. A blank
  // file is neither: it is reported as empty.
  std::ifstream in = OpenRegularFile(path, std::ios::binary);
  if (IsBlankFile(path)) throw SourceError(path, "the file is empty");
  std::string start(kNpyMagic.size(), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<std::size_t>(in.gcount()));
  std::string extension = Utf8FromPath(PathFromUtf8(path).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return start == kNpyMagic || extension == ".npy" ? ReadDensityNpy(path) : ReadDensityCsv(path);
}

}  // namespace tabscatter::authoring
