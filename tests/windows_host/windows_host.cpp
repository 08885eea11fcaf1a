// A Windows host in miniature: loads tabscatter.dll with LoadLibraryW, finds its two entry points
// with GetProcAddress (both through the shared loader), writes table sets under a Windows path
// with backslashes and calls the DLL the way a ray-tracing host does. Each scenario runs in a fresh process, because the table set is
// loaded once per process and never again:
//
//   windows_host <dll> names_and_slots        parameter names; slots 10 and 12; the normal test
//   windows_host <dll> lazy_load grid          the tables load at the first call that passes the
//   windows_host <dll> lazy_load normal_down   normal test, also when that call is then refused
//   windows_host <dll> beyond_grid             refusals beyond the grid and between 20 and 25 deg
//   windows_host <dll> exact_directions        directions from constant tables, in all quadrants
//   windows_host <dll> load_failures           bad files and directories; retry after repair
//   windows_host <dll> threads                 8 threads racing on the first call
//   windows_host <dll> call_list <out file>    the fixed call list, for the Linux comparison
//
// Exit code 0 when every check holds; each failed check is printed.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/windows_host/host_calls.h"

namespace {

int g_failures = 0;

#define CHECK(condition, ...)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      ++g_failures;                                                                      \
      std::fprintf(stderr, "%s:%d: CHECK(%s) failed: ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fputc('\n', stderr);                                                          \
    }                                                                                    \
  } while (0)

using host::DataBlock;
using tabscatter::DirectionFromAngles;
using Library = tabscatter::host_calling::ScatterLibrary;
using Vec = tabscatter::Direction;

constexpr double kTolerance = 1e-12;

std::string Narrow(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size - 1 : 0, '\0');
  if (size > 1)
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring Widen(const std::string& text) {
  const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), size);
  return wide;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// A fresh directory under the user's temporary directory, removed when the scenario ends. Its
// name is what the host passes: a Windows path with backslashes and no separator at its end.
class WorkDirectory {
 public:
  WorkDirectory() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, length);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    path_ = base + L"\\tabscatter-host-" + std::to_wstring(GetCurrentProcessId());
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~WorkDirectory() { RemoveTree(path_); }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

  // The text of a sub-directory, as the 8-bit text the data block carries.
  std::string Sub(const std::string& name) const { return Narrow(path_) + "\\" + name; }
  static void Remove(const std::string& directory) { RemoveTree(Widen(directory)); }

 private:
  std::wstring path_;
};

// The direction a first-quadrant ray k (l, m >= 0, polar angle of 0.001 degrees or more) gets
// from a table whose every quantile is c: the offsets a = c/127 - 0.5 along v and b = -a along u,
// in the frame u = (n, 0, -l)/e, v = k x u, e = sqrt(l^2 + n^2), turned as L k + b u + a v.
Vec ConstantTableDirection(const Vec& k, double c) {
  const double a = c / 127.0 - 0.5, b = -a;
  const double L = std::sqrt(1.0 - a * a - b * b);
  const double e = std::sqrt(k.l * k.l + k.n * k.n);
  const Vec u{k.n / e, 0.0, -k.l / e};
  const Vec v{k.m * u.n - k.n * u.m, k.n * u.l - k.l * u.n, k.l * u.m - k.m * u.l};
  return {L * k.l + b * u.l + a * v.l, L * k.m + b * u.m + a * v.m, L * k.n + b * u.n + a * v.n};
}

bool Near(const Vec& x, const Vec& y) {
  return std::fabs(x.l - y.l) <= kTolerance && std::fabs(x.m - y.m) <= kTolerance &&
         std::fabs(x.n - y.n) <= kTolerance;
}

Vec Ray(const DataBlock& block) { return block.direction(); }

// Scatters ray k with normal (0, 0, nz) and tables under `directory`; returns the result code and
// leaves slots 4..6 in `out`.
int Scatter(const Library& lib, const std::string& directory, const Vec& k, double seed, Vec& out,
            double nz = 1.0) {
  DataBlock block;
  block.SetDirection(k);
  block.SetNormal(0.0, 0.0, nz);
  block.slot[kSlotSeed] = seed;
  block.SetDirectory(directory);
  const int code = lib.Scatter(block.data());
  out = Ray(block);
  return code;
}

// ---- Scenarios -------------------------------------------------------------------------------

void NamesAndSlots(const Library& lib, const WorkDirectory& work) {
  // Parameter names: only number 1 has one; nothing past the name's end is touched.
  struct NameCase {
    signed char number;
    const char* name;
  };
  for (const NameCase c : {NameCase{1, "Transmission"}, NameCase{0, ""}, NameCase{2, ""},
                           NameCase{3, ""}, NameCase{-1, ""}, NameCase{127, ""}}) {
    char buffer[32];
    std::memset(buffer, 'Z', sizeof buffer);
    buffer[0] = static_cast<char>(c.number);
    const int code = lib.ParamNames(buffer);
    const std::size_t written = std::strlen(c.name) + 1;
    CHECK(code == 0, "UserParamNames(%d) returned %d", c.number, code);
    CHECK(std::memcmp(buffer, c.name, written) == 0, "name of %d is '%.31s'", c.number, buffer);
    bool untouched = true;
    for (std::size_t i = written; i < sizeof buffer; ++i) untouched = untouched && buffer[i] == 'Z';
    CHECK(untouched, "UserParamNames(%d) wrote past the name", c.number);
  }

  // Slots 10 and 12 on every call, also a refused one; every other slot left as it was.
  struct SlotCase {
    double transmission, expected;
  };
  const SlotCase slot_cases[] = {{-0.5, 1.0},
                                 {1.5, 1.0},
                                 {0.0, 0.0},
                                 {0.3, 0.3},
                                 {1.0, 1.0},
                                 {-1e-300, 1.0},
                                 {host::kNaN, host::kNaN}};
  for (const SlotCase c : slot_cases) {
    DataBlock block, before;
    for (int i = 0; i < DataBlock::kSlots; ++i) block.slot[i] = 1000.0 + i;
    block.SetDirection(0.0, 0.0, 1.0);
    block.SetNormal(0.0, 0.6, 0.8);  // refused by the normal test: no tables needed
    block.slot[kSlotTransmissionParameter] = c.transmission;
    before = block;
    const int code = lib.Scatter(block.data());
    CHECK(code == -1, "refused normal returned %d", code);
    CHECK(block.slot[kSlotUnity] == 1.0, "slot 10 is %g", block.slot[kSlotUnity]);
    const double t = block.slot[kSlotTransmission];
    CHECK(t == c.expected || (std::isnan(t) && std::isnan(c.expected)),
          "transmission %g gave slot 12 = %g, expected %g", c.transmission, t, c.expected);
    for (int i = 0; i < DataBlock::kSlots; ++i) {
      if (i == kSlotUnity || i == kSlotTransmission) continue;
      CHECK(std::memcmp(&block.slot[i], &before.slot[i], sizeof(double)) == 0,
            "slot %d changed by a refused call", i);
    }
  }

  // The normal test looks at nz alone: within 0.9999999 of +-1 passes, whatever nx and ny are;
  // a normal that is not a number passes too. Straight down (-1) passes the test, but every
  // candidate then lies below the surface and the call is refused after its restarts.
  const std::string tables = work.Sub("tables");
  CHECK(host::WriteTableSet(tables, [](int) { return host::ConstantTable(45.0); }),
        "cannot write the table set");
  struct NormalCase {
    double nx, nz;
    int expected;
  };
  const NormalCase normal_cases[] = {
      {0.0, 0.9999998, -1}, {0.0007, 0.9999998, -1}, {0.0, -0.9999998, -1},  {0.6, 0.8, -1},
      {0.0, 0.0, -1},       {0.0, 0.9999999, 0},     {0.0004, 0.9999999, 0}, {0.0, 1.0, 0},
      {0.0, host::kNaN, 0}, {0.0, -1.0, -1}};
  const Vec k = DirectionFromAngles(12.0, 200.0);
  for (const NormalCase c : normal_cases) {
    DataBlock block;
    block.SetDirection(k);
    block.SetNormal(c.nx, 0.0, c.nz);
    block.slot[kSlotSeed] = 5.0;
    block.SetDirectory(tables);
    const int code = lib.Scatter(block.data());
    CHECK(code == c.expected, "normal (%g, 0, %.9g): code %d, expected %d", c.nx, c.nz, code,
          c.expected);
    const Vec out = Ray(block);
    if (c.expected == -1) {
      CHECK(out.l == k.l && out.m == k.m && out.n == k.n,
            "normal (%g, 0, %.9g): refused ray's slots 4..6 changed", c.nx, c.nz);
    } else {
      CHECK(out.n > 0.0 && std::fabs(out.l * out.l + out.m * out.m + out.n * out.n - 1.0) < 1e-12,
            "normal (%g, 0, %.9g): (%g, %g, %g) is not a unit direction above the surface", c.nx,
            c.nz, out.l, out.m, out.n);
    }
  }
}

// Straight in, a table whose every quantile is c gives (b, a, sqrt(1 - a^2 - b^2)) with
// a = c/127 - 0.5 and b = -a: the table's row axis runs along +y, its column axis along -x.
Vec StraightDirection(double c) {
  const double a = c / 127.0 - 0.5;
  return {-a, a, std::sqrt(1.0 - 2.0 * a * a)};
}

// The set loads at the first call that passes the normal test, also when that call is refused
// (beyond the grid, or because the normal points down), and never again. The set on disk holds a
// different constant at each step, so the direction a later ray gets tells which set the library
// read, and when.
void LazyLoad(const Library& lib, const WorkDirectory& work, const std::string& loading_call) {
  const std::string first = work.Sub("first");
  const std::string later = work.Sub("later");
  const Vec straight{0.0, 0.0, 1.0};
  Vec out;

  // A call refused by the normal test reads nothing: the set is rewritten after it.
  CHECK(host::WriteTableSet(first, [](int) { return host::ConstantTable(30.0); }), "write");
  CHECK(Scatter(lib, first, straight, 1.0, out, 0.5) == -1, "tilted normal not refused");
  CHECK(host::WriteTableSet(first, [](int) { return host::ConstantTable(60.0); }), "write");

  if (loading_call == "grid") {
    const Vec beyond = DirectionFromAngles(30.0, 10.0);
    CHECK(Scatter(lib, first, beyond, 2.0, out) == -1, "30-degree ray not refused");
    CHECK(out.l == beyond.l && out.m == beyond.m && out.n == beyond.n, "refused ray changed");
  } else {
    CHECK(Scatter(lib, first, straight, 2.0, out, -1.0) == -1, "downward normal not refused");
    CHECK(out.l == 0.0 && out.m == 0.0 && out.n == 1.0, "refused ray changed");
  }

  // The set read above is gone from disk and another one is named: the first stays in use, and
  // later directory texts, even bad ones, are ignored.
  work.Remove(first);
  CHECK(host::WriteTableSet(later, [](int) { return host::ConstantTable(90.0); }), "write");
  const Vec want = StraightDirection(60.0);
  for (const std::string& directory :
       {later, std::string(), std::string(399, 'x'), std::string(450, 'x')}) {
    const int code = Scatter(lib, directory, straight, 3.0, out);
    CHECK(code == 0 && Near(out, want),
          "after a loading call refused by %s: code %d, (%.17g, %.17g, %.17g), expected the "
          "first set's (%.17g, %.17g, %.17g)",
          loading_call.c_str(), code, out.l, out.m, out.n, want.l, want.m, want.n);
  }
}

// Constant tables that differ from node to node make the chosen node visible in the direction.
double NodeConstant(int grid_index) { return 8.0 + 3.0 * host::FileOrder(grid_index); }

void BeyondGrid(const Library& lib, const WorkDirectory& work) {
  const std::string tables = work.Sub("tables");
  CHECK(host::WriteTableSet(tables, [](int g) { return host::ConstantTable(NodeConstant(g)); }),
        "write");

  // From 25 degrees on, and travelling toward -z, every ray is refused and keeps its direction.
  for (const Vec k :
       {DirectionFromAngles(26.0, 40.0), DirectionFromAngles(30.0, 100.0),
        DirectionFromAngles(60.0, 300.0), DirectionFromAngles(100.0, 10.0), Vec{0.0, 0.0, -1.0}}) {
    int scattered = 0, changed = 0;
    for (int seed = 0; seed < 300; ++seed) {
      Vec out;
      if (Scatter(lib, tables, k, seed, out) != -1) ++scattered;
      if (!(out.l == k.l && out.m == k.m && out.n == k.n)) ++changed;
    }
    CHECK(scattered == 0 && changed == 0, "(%g, %g, %g): %d of 300 rays scattered, %d changed", k.l,
          k.m, k.n, scattered, changed);
  }

  // At 22 degrees the upper polar node (25 degrees) has no table: drawing it, with probability
  // (22 - 20) / 5 = 0.4, refuses the ray. The others use node 503 or, with probability
  // (40 - 30) / 15 = 2/3, node 504, and nothing else. Bounds are five standard deviations.
  const Vec k = DirectionFromAngles(22.0, 40.0);
  const Vec from_503 = ConstantTableDirection(k, NodeConstant(503));
  const Vec from_504 = ConstantTableDirection(k, NodeConstant(504));
  const int rays = 4000;
  int refused = 0, node_504 = 0, other = 0;
  for (int seed = 0; seed < rays; ++seed) {
    Vec out;
    if (Scatter(lib, tables, k, seed, out) == -1) {
      ++refused;
    } else if (Near(out, from_504)) {
      ++node_504;
    } else if (!Near(out, from_503)) {
      ++other;
    }
  }
  const double refused_sd = std::sqrt(rays * 0.4 * 0.6);
  CHECK(std::fabs(refused - 0.4 * rays) < 5.0 * refused_sd, "%d of %d rays refused", refused, rays);
  const int accepted = rays - refused;
  const double upper_sd = std::sqrt(accepted * (2.0 / 3.0) * (1.0 / 3.0));
  CHECK(std::fabs(node_504 - accepted * 2.0 / 3.0) < 5.0 * upper_sd,
        "%d of %d accepted rays used node 504", node_504, accepted);
  CHECK(other == 0, "%d rays used neither node 503 nor node 504", other);
}

void ExactDirections(const Library& lib, const WorkDirectory& work) {
  const double c = 90.0;
  const std::string tables = work.Sub("tables");
  CHECK(host::WriteTableSet(tables, [](int) { return host::ConstantTable(90.0); }), "write");
  Vec out;

  CHECK(Scatter(lib, tables, Vec{0, 0, 1}, 7.0, out) == 0, "straight ray refused");
  CHECK(Near(out, StraightDirection(c)), "straight ray gave (%.17g, %.17g, %.17g)", out.l, out.m,
        out.n);

  // Below 0.001 degrees the azimuth is moot: no mirroring, whatever the signs of l and m.
  for (const double phi : {0.0, 135.0, 250.0, 300.0}) {
    const Vec k = DirectionFromAngles(0.0005, phi);
    const int code = Scatter(lib, tables, k, 8.0, out);
    CHECK(code == 0 && Near(out, ConstantTableDirection(k, c)),
          "0.0005 deg at azimuth %g: code %d, (%.17g, %.17g, %.17g)", phi, code, out.l, out.m,
          out.n);
  }

  // First-quadrant rays get the frame direction; the same ray mirrored into another quadrant gets
  // the mirrored direction; the seed changes nothing. A component mirrored from +0 to -0 is not
  // negative and mirrors nothing.
  struct Angles {
    double theta, phi;
  };
  for (const Angles angles : {Angles{3.0, 45.0}, Angles{7.0, 10.0}, Angles{12.0, 20.0},
                              Angles{18.0, 80.0}, Angles{14.0, 0.0}, Angles{9.0, 90.0}}) {
    const Vec k = DirectionFromAngles(angles.theta, angles.phi);
    const Vec expected = ConstantTableDirection(k, c);
    for (const double sx : {1.0, -1.0}) {
      for (const double sy : {1.0, -1.0}) {
        const Vec mirrored{sx * k.l, sy * k.m, k.n};
        const Vec want{(mirrored.l < 0.0 ? -1.0 : 1.0) * expected.l,
                       (mirrored.m < 0.0 ? -1.0 : 1.0) * expected.m, expected.n};
        for (const double seed : {0.0, 99.0, 31337.0}) {
          const int code = Scatter(lib, tables, mirrored, seed, out);
          CHECK(code == 0 && Near(out, want),
                "theta %g phi %g signs (%g, %g) seed %g: code %d, (%.17g, %.17g, %.17g), "
                "expected (%.17g, %.17g, %.17g)",
                angles.theta, angles.phi, sx, sy, seed, code, out.l, out.m, out.n, want.l, want.m,
                want.n);
        }
      }
    }
  }

  // With the normal pointing down no candidate is ever accepted: the call gives up with -1 and
  // hands the incoming direction back.
  CHECK(Scatter(lib, tables, Vec{0, 0, 1}, 9.0, out, -1.0) == -1, "downward normal scattered");
  CHECK(out.l == 0.0 && out.m == 0.0 && out.n == 1.0, "downward normal: slots 4..6 changed");
}

// ---- Load failures ----

// Writes a set of constant 20 under `dir` with one entry of one file replaced (row < 0: a
// RowQuantiles entry).
bool SetWithEntry(const std::string& dir, int grid_index, int row, int k, double value) {
  if (!host::WriteTableSet(dir, [](int) { return host::ConstantTable(20.0); })) return false;
  host::TableValues table = host::ConstantTable(20.0);
  (row < 0 ? table.Row(k) : table.Column(row, k)) = value;
  return host::WriteTable(dir, grid_index, table);
}

bool GoodSet(const std::string& dir) {
  return host::WriteTableSet(dir, [](int) { return host::ConstantTable(20.0); });
}

// `dir` followed by "\." components up to exactly `length` characters: the same directory, in a
// text of the given length.
std::string PaddedTo(std::string dir, std::size_t length) {
  while (dir.size() + 2 <= length) dir += "\\.";
  return dir;
}

struct FailureCase {
  const char* what;
  // Writes (or breaks) a set under the case's own directory; returns the text the host passes.
  std::string (*prepare)(const std::string& dir);
};

const FailureCase kFailureCases[] = {
    {"directory does not exist", [](const std::string& dir) { return dir + "\\missing"; }},
    {"file 305 missing",
     [](const std::string& dir) {
       GoodSet(dir);
       std::remove(host::TablePath(dir, 305).c_str());
       return dir;
     }},
    {"file 507 one byte short",
     [](const std::string& dir) {
       GoodSet(dir);
       host::WriteTableBytes(host::TablePath(dir, 507), host::ConstantTable(20.0),
                             host::kTableValues * sizeof(double) - 1);
       return dir;
     }},
    {"file 101 empty",
     [](const std::string& dir) {
       GoodSet(dir);
       host::WriteTableBytes(host::TablePath(dir, 101), host::ConstantTable(20.0), 0);
       return dir;
     }},
    {"file 101 RowQuantiles entry 50 not a number",
     [](const std::string& dir) {
       SetWithEntry(dir, 101, -1, 50, host::kNaN);
       return dir;
     }},
    {"file 507 RowQuantiles entry 100 infinite",
     [](const std::string& dir) {
       SetWithEntry(dir, 507, -1, 100, HUGE_VAL);
       return dir;
     }},
    {"file 402 ColumnQuantiles entry (127, 100) above 127",
     [](const std::string& dir) {
       SetWithEntry(dir, 402, 127, 100, 127.00000000001);
       return dir;
     }},
    {"file 206 ColumnQuantiles entry (0, 0) below 0",
     [](const std::string& dir) {
       SetWithEntry(dir, 206, 0, 0, -1e-12);
       return dir;
     }},
    // A good set named by a text of 379 characters, one more than the 400-byte path buffer takes
    // with the 21-character file name and its zero. ("\\QLM\\.." evens out the length.)
    {"directory text of 379 characters",
     [](const std::string& dir) {
       GoodSet(dir);
       return PaddedTo(dir + ((379 - dir.size()) % 2 == 0 ? "" : "\\QLM\\.."), 379);
     }},
    // A good set named by 400 bytes with no terminating zero among them.
    {"directory text without terminating zero",
     [](const std::string& dir) {
       GoodSet(dir);
       return PaddedTo(dir, 400) + "\\.";
     }},
};

void LoadFailures(const Library& lib, const WorkDirectory& work) {
  // Each failure refuses the call and keeps nothing: the next call reads everything again.
  int number = 0;
  for (const FailureCase& c : kFailureCases) {
    const std::string directory = c.prepare(work.Sub("case" + std::to_string(number++)));
    DataBlock block;
    block.SetDirection(0.0, 0.0, 1.0);
    block.SetNormal(0.0, 0.0, 1.0);
    block.SetDirectory(directory);
    const int code = lib.Scatter(block.data());
    CHECK(code == -1, "%s: code %d", c.what, code);
    CHECK(block.slot[kSlotDirectionL] == 0.0 && block.slot[kSlotDirectionM] == 0.0 &&
              block.slot[kSlotDirectionN] == 1.0 && block.slot[kSlotUnity] == 1.0,
          "%s: slots 4..6 changed or slot 10 not set", c.what);
  }

  // Once the files are put right the next call loads them, whole: every node holds the new
  // constant, though failed attempts had read other values into most of the set. A file longer
  // than a table is accepted, its extra bytes unread.
  const std::string repaired = work.Sub("repaired");
  CHECK(host::WriteTableSet(repaired, [](int) { return host::ConstantTable(40.0); }), "write");
  CHECK(host::WriteTableBytes(host::TablePath(repaired, 203), host::ConstantTable(40.0),
                              host::kTableValues * sizeof(double), 16),
        "write");
  struct Angles {
    double theta, phi;
  };
  std::vector<Angles> rays;
  for (const double theta : {0.5, 3.0, 7.0, 12.0, 16.0, 19.5})
    for (const double phi : {5.0, 20.0, 35.0, 50.0, 65.0, 80.0}) rays.push_back({theta, phi});
  for (const char* stage : {"after repair", "after the files are removed"}) {
    for (const Angles angles : rays) {
      const Vec k = DirectionFromAngles(angles.theta, angles.phi);
      const Vec want = ConstantTableDirection(k, 40.0);
      for (const double seed : {1.0, 2.0, 3.0}) {
        Vec out;
        const int code = Scatter(lib, repaired, k, seed, out);
        CHECK(code == 0 && Near(out, want), "%s: theta %g phi %g seed %g: code %d", stage,
              angles.theta, angles.phi, seed, code);
      }
    }
    work.Remove(repaired);
  }
}

// ---- Threads ----

struct ThreadWork {
  const Library* library = nullptr;
  std::string directory;
  HANDLE start = nullptr;
  std::vector<host::Call> calls;
  std::vector<host::CallResult> results;
};

DWORD WINAPI RunThreadCalls(LPVOID parameter) {
  auto* work = static_cast<ThreadWork*>(parameter);
  WaitForSingleObject(work->start, INFINITE);
  for (std::size_t i = 0; i < work->calls.size(); ++i)
    work->results[i] = host::RunCall(work->library->scatter(), work->directory, work->calls[i]);
  return 0;
}

bool SameResult(const host::CallResult& x, const host::CallResult& y) {
  return x.code == y.code && std::memcmp(x.out, y.out, sizeof x.out) == 0;
}

// 8 threads released together make the process's first calls, so they race on the load; their
// results must equal those of the same calls made one at a time afterwards.
void Threads(const Library& lib, const WorkDirectory& work) {
  const std::string tables = work.Sub("tables");
  CHECK(host::WriteTableSet(tables, host::VariedTable), "write");

  constexpr int kThreads = 8;
  constexpr int kCalls = 400;
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<ThreadWork> work_of(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    ThreadWork& w = work_of[t];
    w.library = &lib;
    w.directory = tables;
    w.start = start;
    for (int i = 0; i < kCalls; ++i) {
      // Polar angles 0..23.5 degrees (some refused beyond the grid), azimuths all round.
      const Vec k = DirectionFromAngles(((i * 7 + t * 3) % 48) * 0.5, (i * 29 + t * 11) % 360);
      w.calls.push_back({k.l, k.m, k.n, 0.0, 0.0, 1.0, 100000.0 * t + i, 0.5});
    }
    w.results.resize(kCalls);
  }
  std::vector<HANDLE> threads;
  for (ThreadWork& w : work_of)
    threads.push_back(CreateThread(nullptr, 0, RunThreadCalls, &w, 0, nullptr));
  SetEvent(start);
  WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
  for (HANDLE h : threads) CloseHandle(h);
  CloseHandle(start);

  int scattered = 0;
  for (int t = 0; t < kThreads; ++t) {
    const ThreadWork& w = work_of[t];
    for (int i = 0; i < kCalls; ++i) {
      const host::CallResult serial = host::RunCall(lib.scatter(), tables, w.calls[i]);
      CHECK(SameResult(w.results[i], serial),
            "thread %d call %d: code %d (%.17g, %.17g, %.17g) concurrently, code %d "
            "(%.17g, %.17g, %.17g) serially",
            t, i, w.results[i].code, w.results[i].out[0], w.results[i].out[1], w.results[i].out[2],
            serial.code, serial.out[0], serial.out[1], serial.out[2]);
      if (serial.code == 0) ++scattered;
    }
  }
  // Refusals only would make the comparison empty: most of these rays lie within the grid.
  CHECK(scattered > kThreads * kCalls / 2, "only %d of %d calls scattered", scattered,
        kThreads * kCalls);
}

// ---- The fixed call list ----

void CallList(const Library& lib, const WorkDirectory& work, const wchar_t* out_path) {
  const std::string tables = work.Sub("tables");
  CHECK(host::WriteTableSet(tables, host::VariedTable), "write");
  std::FILE* out = _wfopen(out_path, L"w");
  CHECK(out != nullptr, "cannot write %ls", out_path);
  if (out == nullptr) return;
  const std::vector<host::Call> calls = host::CallList();
  for (std::size_t i = 0; i < calls.size(); ++i)
    host::PrintResult(out, static_cast<int>(i), host::RunCall(lib.scatter(), tables, calls[i]));
  CHECK(std::fclose(out) == 0, "cannot write %ls", out_path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: windows_host <tabscatter.dll> <scenario> [argument]\n");
    return 2;
  }
  const std::wstring scenario = argv[2];
  const std::wstring argument = argc > 3 ? argv[3] : L"";

  Library lib{std::filesystem::path(argv[1])};
  if (!lib.loaded()) {
    std::fprintf(stderr, "%s\n", lib.error().c_str());
    return 1;
  }
  {
    const WorkDirectory work;
    if (scenario == L"names_and_slots") {
      NamesAndSlots(lib, work);
    } else if (scenario == L"lazy_load" && (argument == L"grid" || argument == L"normal_down")) {
      LazyLoad(lib, work, Narrow(argument));
    } else if (scenario == L"beyond_grid") {
      BeyondGrid(lib, work);
    } else if (scenario == L"exact_directions") {
      ExactDirections(lib, work);
    } else if (scenario == L"load_failures") {
      LoadFailures(lib, work);
    } else if (scenario == L"threads") {
      Threads(lib, work);
    } else if (scenario == L"call_list" && !argument.empty()) {
      CallList(lib, work, argument.c_str());
    } else {
      std::fprintf(stderr, "unknown scenario %ls %ls\n", scenario.c_str(), argument.c_str());
      return 2;
    }
  }
  // A host unloads its plug-ins; the DLL's unload notification must report success too.
  CHECK(lib.Unload(), "%s", lib.error().c_str());

  std::printf("%ls %ls: %s (%d failed checks)\n", scenario.c_str(), argument.c_str(),
              g_failures == 0 ? "passed" : "FAILED", g_failures);
  return g_failures == 0 ? 0 : 1;
}
