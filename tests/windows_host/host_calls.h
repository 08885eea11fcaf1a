// The host's side of the two entry points, written once for the Windows test host
// (windows_host.cpp, which loads tabscatter.dll) and for the Linux program that runs the same
// calls through libtabscatter.so (linux/linux_call_list.cpp), beside the loader and data block
// they share with every other caller (host_calling/): table files
// written with fwrite as a host's user would copy them into place, and the fixed call list whose
// results both platforms must share.
//
// Everything a table value or a call input is made of is +, -, *, / and sqrt on small integers,
// all correctly rounded in IEEE 754 double, so both platforms write bit-identical files and pass
// bit-identical inputs; any difference in the results is the library's own.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include "host_calling/data_block.h"
#include "host_calling/scatter_library.h"
#include "host_interface/tabscatter.h"

namespace host {

using tabscatter::host_calling::DataBlock;
using ScatterFunction = tabscatter::host_calling::ScatterLibrary::ScatterFunction;

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

constexpr int kGridSize = 128;
constexpr int kQuantiles = 101;
constexpr std::size_t kTableValues = kQuantiles + 1 + kGridSize * kQuantiles;  // 13,030
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The 35 grid indices in the order of their files: 101..107, 201..207, ..., 501..507.
inline std::vector<int> GridIndices() {
  std::vector<int> indices;
  for (int t = 1; t <= 5; ++t)
    for (int p = 1; p <= 7; ++p) indices.push_back(100 * t + p);
  return indices;
}

// Position of a grid index in file order, 0..34.
inline int FileOrder(int grid_index) { return 7 * (grid_index / 100 - 1) + grid_index % 100 - 1; }

// One table file's 13,030 values: RowQuantiles, TableScalar, ColumnQuantiles row after row.
struct TableValues {
  std::vector<double> values = std::vector<double>(kTableValues, 0.0);

  double& Row(int k) { return values[k]; }
  double& Scalar() { return values[kQuantiles]; }
  double& Column(int row, int k) { return values[kQuantiles + 1 + row * kQuantiles + k]; }
};

// Every quantile equal to c: each draw lands on coordinates (c, c), so a ray's direction is exact.
inline TableValues ConstantTable(double c) {
  TableValues table;
  for (double& v : table.values) v = c;
  table.Scalar() = 1.0;
  return table;
}

// A table with increasing, curved quantiles that differ from node to node, so the two
// interpolations and the chosen node all show in the sampled directions.
inline TableValues VariedTable(int grid_index) {
  const int s = FileOrder(grid_index);
  TableValues table;
  const double row_low = 4.0 + s;
  const double row_span = 118.0 - 1.5 * s;
  for (int k = 0; k < kQuantiles; ++k) table.Row(k) = row_low + row_span * (k * k) / 10000.0;
  table.Scalar() = 0.25 * s;
  for (int r = 0; r < kGridSize; ++r) {
    const double low = 0.25 * r + 0.5 * s;
    const double span = 127.0 - low - (s % 5);
    for (int k = 0; k < kQuantiles; ++k)
      table.Column(r, k) = low + span * (k * (200 - k)) / 10000.0;
  }
  return table;
}

inline bool MakeDirectory(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0755) == 0;
#endif
}

// <directory>\QLM\HOV4417WT<grid index>.bin, with this platform's separator.
inline std::string TablePath(const std::string& directory, int grid_index) {
  return directory + kSeparator + "QLM" + kSeparator + "HOV4417WT" + std::to_string(grid_index) +
         ".bin";
}

// Writes the first `bytes` bytes of a table file (values are little-endian doubles, as on every
// x86-64 machine), then `extra_bytes` bytes of 0xFF past the end.
inline bool WriteTableBytes(const std::string& path, const TableValues& table, std::size_t bytes,
                            std::size_t extra_bytes = 0) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(table.values.data(), 1, bytes, file) == bytes;
  const std::vector<unsigned char> extra(extra_bytes, 0xFF);
  if (extra_bytes > 0) ok = ok && std::fwrite(extra.data(), 1, extra_bytes, file) == extra_bytes;
  return std::fclose(file) == 0 && ok;
}

inline bool WriteTable(const std::string& directory, int grid_index, const TableValues& table) {
  return WriteTableBytes(TablePath(directory, grid_index), table, kTableValues * sizeof(double));
}

// Writes all 35 files of a set under `directory` (made, with its QLM sub-directory, if missing).
template <typename TableOf>
bool WriteTableSet(const std::string& directory, TableOf table_of) {
  MakeDirectory(directory);
  MakeDirectory(directory + kSeparator + "QLM");
  for (int g : GridIndices())
    if (!WriteTable(directory, g, table_of(g))) return false;
  return true;
}

// ---- The fixed call list ---------------------------------------------------------------------

struct Call {
  double l, m, n;
  double nx, ny, nz;
  double seed;
  double transmission;
};

// Directions over all four azimuth quadrants and polar angles up to about 34 degrees (so some are
// refused beyond the grid and some between 20 and 25 degrees by chance), a few travelling toward
// -z, normals that pass and fail the normal test or point to -z, seeds of every kind the seed slot
// maps (negative, fractional, huge, not a number), transmissions in and out of 0..1, and the
// awkward directions: straight down the normal, on an axis, signed zeros, not of unit length.
inline std::vector<Call> CallList() {
  std::vector<Call> calls;
  // The loading call comes first and is refused beyond the grid (polar angle about 34 degrees).
  calls.push_back({0.4, 0.4, std::sqrt(0.68), 0, 0, 1, 11, 0.5});
  const double unit_n = std::sqrt(1.0 - 0.04);
  const Call edges[] = {
      {0, 0, 1, 0, 0, 1, 0, 0.8},
      {0, 0, 1, 0, 0, 1, 1, 0.8},
      {0, 0.2, unit_n, 0, 0, 1, 2, 0.8},                      // on the y axis: azimuth 90
      {-0.0, 0.2, unit_n, 0, 0, 1, 3, 0.8},                   // negative zero l
      {0.2, -0.0, unit_n, 0, 0, 1, 4, 0.8},                   // negative zero m
      {-0.2, 0, unit_n, 0, 0, 1, 5, 0.8},                     // azimuth 180
      {0.1, 0.1, 0.9, 0, 0, 1, 6, 0.8},                       // not of unit length
      {0, 0, 1.0000001, 0, 0, 1, 7, 0.8},                     // no polar angle
      {kNaN, 0, 1, 0, 0, 1, 8, 0.8},                          // no azimuth
      {0.1, 0.1, std::sqrt(0.98), 0, 0, -1, 9, 0.8},          // every candidate below
      {0.1, 0.1, std::sqrt(0.98), 0, 0, kNaN, 10, 0.8},       // a normal that is not a number
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 0.9999998, 12, 0.8},  // refused by the normal test
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 0.9999999, 13, 0.8},
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 1, -1.0, 0.8},
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 1, 4294967297.0, 0.8},
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 1, 9.3e18, 0.8},
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 1, kNaN, kNaN},
      {0.1, 0.1, std::sqrt(0.98), 0, 0, 1, 123.75, 1.5},
  };
  calls.insert(calls.end(), std::begin(edges), std::end(edges));

  for (int i = 0; i < 2000; ++i) {
    Call c{};
    c.l = ((i * 37) % 101 - 50) / 125.0;  // -0.4..0.4
    c.m = ((i * 53) % 97 - 48) / 120.0;   // -0.4..0.4
    c.n = std::sqrt(1.0 - c.l * c.l - c.m * c.m);
    if (i % 41 == 0) c.n = -c.n;
    c.nx = 0.0;
    c.ny = 0.0;
    c.nz = i % 37 == 0 ? -1.0 : 1.0;
    c.seed = (i % 3 == 0) ? double((i * 7919) % 100003) : -0.5 * i;
    c.transmission = (i % 13) / 10.0 - 0.1;
    calls.push_back(c);
  }
  return calls;
}

// The outcome of one call: the result code and slots 4, 5, 6, 10 and 12 as the call left them.
struct CallResult {
  int32_t code = 0;
  double out[5] = {};
};

inline CallResult RunCall(ScatterFunction scatter, const std::string& directory, const Call& c) {
  DataBlock block;
  block.SetRay({c.l, c.m, c.n}, {c.nx, c.ny, c.nz}, c.seed, c.transmission);
  block.SetDirectory(directory);
  CallResult result;
  result.code = scatter(block.data());
  const int slots[5] = {kSlotDirectionL, kSlotDirectionM, kSlotDirectionN, kSlotUnity,
                        kSlotTransmission};
  for (int i = 0; i < 5; ++i) result.out[i] = block.slot[slots[i]];
  return result;
}

inline std::uint64_t Bits(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline double FromBits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// One line per call: its number, the result code and the five slots as exact bit patterns (so no
// C runtime's way of printing a double, or a not-a-number, can differ).
inline void PrintResult(std::FILE* out, int index, const CallResult& r) {
  std::fprintf(out, "%d %d", index, static_cast<int>(r.code));
  for (double v : r.out) std::fprintf(out, " %016" PRIx64, Bits(v));
  std::fputc('\n', out);
}

inline bool ParseResult(const char* line, int& index, CallResult& r) {
  int code = 0;
  std::uint64_t bits[5];
  if (std::sscanf(line, "%d %d %" SCNx64 " %" SCNx64 " %" SCNx64 " %" SCNx64 " %" SCNx64, &index,
                  &code, &bits[0], &bits[1], &bits[2], &bits[3], &bits[4]) != 7)
    return false;
  r.code = code;
  for (int i = 0; i < 5; ++i) r.out[i] = FromBits(bits[i]);
  return true;
}

}  // namespace host
