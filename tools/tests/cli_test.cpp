// The tool run as a user runs it: what check reports for each kind of fault, what build --from
// rejects, how build replaces a set, the pictures, and every subcommand end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "scatter_model/scatter_model.h"
#include "tests/support/table_fixtures.h"
#include "tools/drawing/picture.h"
#include "tools/tests/tool_test_support.h"

namespace tabscatter::tool::test {
namespace {

namespace fs = std::filesystem;

using tabscatter::testing::PutTableValue;
using tabscatter::testing::TableFileOf;

// A valid set written by the library's own writer: every quantile function runs evenly over 0..125.
std::string WriteEvenSet(const std::string& name) {
  const std::string dir = ScratchDirectory(name) + "tables";
  auto set = tabscatter::testing::NewTableSet();
  for (int slot = 0; slot < kTableCount; ++slot) {
    for (int k = 0; k < kQuantileCount; ++k) set->row_quantiles[slot][k] = 1.25 * k;
    for (int i = 0; i < kColumnQuantileCount; ++i)
      set->column_quantiles[slot][i] = 1.25 * (i % kQuantileCount);
    set->table_scalar[slot] = 1.0;
  }
  tabscatter::testing::WriteSet(dir, *set);
  return dir;
}

TEST(Check, NamesTheFileAndTheFaultOfEachKind) {
  constexpr std::size_t kColumnStart = kQuantileCount + 1;
  struct Case {
    const char* name;
    int grid_index;
    void (*damage)(const std::string& file);
    std::string expected;  // after "<file>: "
    bool loads;
  };
  const Case cases[] = {
      {"missing", 203, [](const std::string& f) { fs::remove(f); }, "missing", false},
      {"short", 305, [](const std::string& f) { fs::resize_file(f, 5000); },
       "short: 5000 bytes, 104240 needed", false},
      {"row not finite", 101,
       [](const std::string& f) { PutTableValue(f, 7, std::numeric_limits<double>::quiet_NaN()); },
       "RowQuantiles percentile 7: nan is not finite", false},
      {"column outside", 507,
       [](const std::string& f) { PutTableValue(f, kColumnStart + 5 * kQuantileCount + 9, 127.5); },
       "ColumnQuantiles row 5 percentile 9: 127.5 is outside 0..127", false},
      {"column negative", 402,
       [](const std::string& f) {
         PutTableValue(f, kColumnStart + 127 * kQuantileCount + 100, -0.25);
       },
       "ColumnQuantiles row 127 percentile 100: -0.25 is outside 0..127", false},
      {"decreasing", 104, [](const std::string& f) { PutTableValue(f, 50, 10.0); },
       "warning: RowQuantiles percentile 50: quantiles decrease (10 after 61.25)", true},
  };
  for (const Case& c : cases) {
    const std::string dir = WriteEvenSet(std::string("check_") + std::to_string(c.grid_index));
    const std::string file = TableFileOf(dir, c.grid_index);
    c.damage(file);
    const ToolRun run = RunTool({"check", dir});
    EXPECT_NE(run.out.find(file + ": " + c.expected), std::string::npos) << c.name << "\n"
                                                                         << run.out;
    EXPECT_EQ(run.status == 0, c.loads) << c.name;
    EXPECT_NE(run.out.find(c.loads ? "ok: the library will load this set"
                                   : "FAILED: the library will not load"),
              std::string::npos)
        << c.name;

    const ToolRun json = RunTool({"check", "--json", dir});
    EXPECT_EQ(json.status, run.status) << c.name;
    EXPECT_NE(json.out.find(std::string("\"loads\": ") + (c.loads ? "true" : "false")),
              std::string::npos)
        << c.name;
    EXPECT_NE(json.out.find("\"grid_index\": " + std::to_string(c.grid_index)), std::string::npos)
        << c.name;
  }
}

TEST(Check, ListsEveryProblemNotOnlyTheFirst) {
  const std::string dir = WriteEvenSet("check_all");
  fs::remove(TableFileOf(dir, 101));
  fs::resize_file(TableFileOf(dir, 507), 100);
  for (int k : {3, 4, 5}) PutTableValue(TableFileOf(dir, 303), k, 200.0);
  const ToolRun run = RunTool({"check", "--json", dir});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\"errors\": 5"), std::string::npos) << run.out;
  for (const char* kind : {"\"missing\"", "\"short\"", "\"bad_entry\""})
    EXPECT_NE(run.out.find(kind), std::string::npos);
  EXPECT_EQ(RunTool({"check", WriteEvenSet("check_clean")}).status, 0);
}

TEST(BuildFrom, RejectsBadInputWithItsMessageAndWritesNothing) {
  const std::string scratch = ScratchDirectory("build_from");
  const std::size_t n = static_cast<std::size_t>(kTableCount) * GridSize * GridSize;
  std::vector<double> good(n, 1.0);

  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  std::vector<Case> cases;
  auto npy_with = [&](const char* name, std::size_t at, double value) {
    std::vector<double> v = good;
    v[at] = value;
    const std::string file = scratch + name + ".npy";
    WriteNpy(file, v, "(35, 128, 128)");
    return file;
  };
  const std::size_t node_305 = static_cast<std::size_t>(TableSlot(305)) * GridSize * GridSize;
  cases.push_back({"negative", npy_with("negative", node_305 + 3 * GridSize + 4, -1.0),
                   "node 305 row 3 col 4: density -1 is negative"});
  cases.push_back({"nan",
                   npy_with("nan", 127 * GridSize + 126, std::numeric_limits<double>::quiet_NaN()),
                   "node 101 row 127 col 126: density nan is not a finite number"});
  {
    std::vector<double> v = good;
    std::fill(v.begin() + node_305, v.begin() + node_305 + GridSize * GridSize, 0.0);
    WriteNpy(scratch + "zero.npy", v, "(5, 7, 128, 128)");
    cases.push_back({"all zero", scratch + "zero.npy", "node 305: density is zero everywhere"});
  }
  WriteNpy(scratch + "shape.npy", std::vector<double>(34 * GridSize * GridSize, 1.0),
           "(34, 128, 128)");
  cases.push_back(
      {"shape", scratch + "shape.npy", "is neither (35, 128, 128) nor (5, 7, 128, 128)"});

  auto csv = [&](const char* name, const std::string& header, int skip_node, int skip_row,
                 int skip_col, const char* bad_line) {
    const std::string file = scratch + name + ".csv";
    std::ofstream out(file);
    out << header << "\n";
    for (int slot = 0; slot < kTableCount; ++slot) {
      const int g = GridIndexOfSlot(slot);
      if (g == skip_node && skip_row < 0) continue;
      for (int r = 0; r < GridSize; ++r) {
        for (int c = 0; c < GridSize; ++c) {
          if (g == skip_node && r == skip_row && c == skip_col) continue;
          out << g << ',' << r << ',' << c << ",1\n";
        }
      }
    }
    if (bad_line) out << bad_line << "\n";
    return file;
  };
  const std::string header = "grid_index,row,col,density";
  cases.push_back({"csv header", csv("header", "node,row,col,density", 0, 0, 0, nullptr),
                   "line 1: the header must be grid_index,row,col,density"});
  cases.push_back(
      {"csv missing node", csv("node", header, 406, -1, 0, nullptr), "node 406 is missing"});
  cases.push_back({"csv missing point", csv("point", header, 202, 17, 99, nullptr),
                   "node 202 row 17 col 99 is missing"});
  cases.push_back({"csv negative", csv("cneg", header, 202, 17, 99, "202,17,99,-3"),
                   "node 202 row 17 col 99: density -3 is negative"});
  cases.push_back({"csv nan", csv("cnan", header, 202, 17, 99, "202,17,99,nan"),
                   "node 202 row 17 col 99: density nan is not a finite number"});
  cases.push_back(
      {"csv not a node", csv("cnode", header, 0, 0, 0, "108,0,0,1"), "108 is not a grid index"});
  // Whole fields or nothing: no wrap-around of big numbers, no blanks dropped inside a field.
  cases.push_back({"csv row wraps", csv("cwrap", header, 0, 0, 0, "101,4294967301,0,1"),
                   "node 101 row 4294967301 col 0 lies outside 0..127"});
  cases.push_back({"csv node wraps", csv("cnwrap", header, 0, 0, 0, "4294967397,0,0,1"),
                   "4294967397 is not a grid index"});
  cases.push_back({"csv inner blank", csv("cblank", header, 0, 0, 0, "101,1 5,0,1"),
                   "row '1 5' is not a whole number"});
  cases.push_back({"csv junk", csv("cjunk", header, 0, 0, 0, "101,0,0,1.5kg"),
                   "density '1.5kg' is not a number"});
  cases.push_back(
      {"csv fields", csv("cfields", header, 0, 0, 0, "101,0,0,1,2"), "expected 4 fields"});
  WriteNpy(scratch + "minus.npy", good, "(-35, -128, -128)");
  cases.push_back({"npy minus", scratch + "minus.npy", "shape (-35, -128, -128) is neither"});
  {
    std::ofstream(scratch + "magic.npy", std::ios::binary).write("\x93NUMPY\x01\x00", 8);
    cases.push_back({"npy only magic", scratch + "magic.npy", "truncated"});
    // A header promising far more than the file holds is refused from the file's size, unread.
    WriteNpy(scratch + "cut.npy", std::vector<double>(1000, 1.0), "(35, 128, 128)");
    cases.push_back(
        {"npy cut", scratch + "cut.npy", "holds 8000 bytes of values, 4587520 expected"});
  }
  // Not regular files: nothing is opened, so nothing blocks or runs without end.
  ASSERT_EQ(::mkfifo((scratch + "fifo.npy").c_str(), 0600), 0);
  cases.push_back({"fifo", scratch + "fifo.npy", "is a FIFO; only a regular file is read"});
  cases.push_back({"device", "/dev/zero", "is a character device"});
  cases.push_back({"directory", scratch, "is a directory"});

  for (const Case& c : cases) {
    const std::string out = scratch + "out_" + c.name;
    const ToolRun run = RunTool({"build", "--from", c.file, "--out", out});
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_EQ(LineCount(run.err), 1) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // Nothing else was left beside the outputs either (no temporary directories).
  for (const auto& entry : fs::directory_iterator(scratch))
    EXPECT_FALSE(entry.is_directory()) << entry.path();

  // The same density, valid, in both layouts, both element types and both formats builds the
  // same set.
  WriteNpy(scratch + "good.npy", good, "(5, 7, 128, 128)");
  WriteNpy(scratch + "good32.npy", good, "(35, 128, 128)", true);
  WriteNpy(scratch + "GOOD.NPY", good, "(35, 128, 128)");
  fs::copy_file(scratch + "good.npy", scratch + "good_npy.dat");  // the reader goes by content
  const std::string csv_good = csv("good", header, 0, 0, 0, nullptr);
  const std::string csv_bom = csv("bom", "\xEF\xBB\xBF" + header + "\r", 0, 0, 0, nullptr);
  auto bytes_of = [&](const std::string& from, const std::string& set) {
    EXPECT_EQ(RunTool({"build", "--from", from, "--out", scratch + set}).status, 0) << from;
    std::ifstream in(TableFileOf(scratch + set, 305), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  const std::string npy = bytes_of(scratch + "good.npy", "set_npy");
  EXPECT_EQ(npy.size(), kTableFileBytes);
  EXPECT_EQ(bytes_of(scratch + "good32.npy", "set_npy32"), npy);
  EXPECT_EQ(bytes_of(csv_good, "set_csv"), npy);
  EXPECT_EQ(bytes_of(csv_bom, "set_bom"), npy);
  EXPECT_EQ(bytes_of(scratch + "GOOD.NPY", "set_upper"), npy);
  EXPECT_EQ(bytes_of(scratch + "good_npy.dat", "set_dat"), npy);
}

TEST(Build, ReplacesAnExistingSetOnlyWithForce) {
  const std::string scratch = ScratchDirectory("build_force");
  const std::string out = scratch + "tables";
  ASSERT_EQ(RunTool({"build", "--model", "cone", "--radius", "0.1", "--out", out}).status, 0);
  const auto before = fs::file_size(TableFileOf(out, 101));
  std::ifstream first(TableFileOf(out, 101), std::ios::binary);
  const std::string cone((std::istreambuf_iterator<char>(first)), {});

  const ToolRun refused = RunTool({"build", "--model", "lobe", "--out", out});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  std::ifstream unchanged(TableFileOf(out, 101), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(unchanged)), {}), cone);

  ASSERT_EQ(RunTool({"build", "--model", "lobe", "--out", out, "--force"}).status, 0);
  std::ifstream replaced(TableFileOf(out, 101), std::ios::binary);
  EXPECT_NE(std::string((std::istreambuf_iterator<char>(replaced)), {}), cone);
  EXPECT_EQ(fs::file_size(TableFileOf(out, 101)), before);
  // Only the set itself is left: the staging and the old set are gone.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(scratch)) entries += entry.is_directory();
  EXPECT_EQ(entries, 1);
}

// The brightest pixel (largest sum of channels) of a region.
std::pair<int, int> Brightest(const PngPixels& d, int x0, int y0, int w, int h) {
  std::pair<int, int> best{x0, y0};
  int best_sum = -1;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const unsigned char* p = d.At(x, y);
      if (p[0] + p[1] + p[2] > best_sum) {
        best_sum = p[0] + p[1] + p[2];
        best = {x, y};
      }
    }
  }
  return best;
}

TEST(Pictures, DecodeAndShowThePatternWhereItIs) {
  const std::string scratch = ScratchDirectory("pictures");
  const std::string tables = scratch + "tables";
  // A narrow cone: its picture is a small bright disc at offset 0, the centre of each panel.
  ASSERT_EQ(
      RunTool({"build", "--model", "cone", "--radius", "0.05", "--growth", "0", "--out", tables})
          .status,
      0);

  ASSERT_EQ(RunTool({"show", tables, "--node", "305", "--png", scratch + "node.png"}).status, 0);
  const PngPixels node = ReadPng(scratch + "node.png");
  ASSERT_GT(node.width, 512);
  ASSERT_GT(node.height, 512);
  // The 512 x 512 panel sits at (80, 64); its centre is offset (0, 0).
  const auto [x, y] = Brightest(node, 80, 64, 512, 512);
  EXPECT_NEAR(x, 80 + 256, 30);
  EXPECT_NEAR(y, 64 + 256, 30);
  // Outside the disc the panel is the colour of no density.
  const unsigned char* corner = node.At(90, 74);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 30);

  ASSERT_EQ(RunTool({"show", tables, "--png", scratch + "sheet.png"}).status, 0);
  const PngPixels sheet = ReadPng(scratch + "sheet.png");
  EXPECT_GT(sheet.width, 7 * 128);
  EXPECT_GT(sheet.height, 5 * 128);

  ASSERT_EQ(RunTool({"trace", "--tables", tables, "--theta", "0", "--phi", "0", "--rays", "20000",
                     "--png", scratch + "scatter.png"})
                .status,
            0);
  const PngPixels scatter = ReadPng(scratch + "scatter.png");
  ASSERT_GT(scatter.width, 90 + 800 + 40);  // the window, then its colour bar
  ASSERT_EQ(scatter.height, 70 + 800 + 94);
  const auto [sx, sy] = Brightest(scatter, 90, 70, 800, 800);
  EXPECT_NEAR(sx, 90 + 400, 200);  // the disc fills the middle of the window around the mean
  EXPECT_NEAR(sy, 70 + 400, 200);
}

// How much brighter than the panel's darkest pixel (the colour of no density) each half of a
// region is: left and right, top and bottom.
struct HalfMasses {
  double left = 0, right = 0, top = 0, bottom = 0;
  double cx = 0, cy = 0;  // the excess brightness's centroid
};

HalfMasses MassesOfHalves(const PngPixels& d, int x0, int y0, int w, int h) {
  int background = 765;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) background = std::min(background, d.Brightness(x, y));
  HalfMasses m;
  double total = 0;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const double excess = d.Brightness(x, y) - background;
      (x < x0 + w / 2 ? m.left : m.right) += excess;
      (y < y0 + h / 2 ? m.top : m.bottom) += excess;
      m.cx += excess * x;
      m.cy += excess * y;
      total += excess;
    }
  }
  if (total > 0) {
    m.cx /= total;
    m.cy /= total;
  }
  return m;
}

// A pattern with no symmetry, so that a picture drawn mirrored or upside down shows it: at every
// node two square blobs, both at positive offsets b and a (the upper right of a node's panel,
// b to the right and a upward), the one nearer the centre twice as dense as the one further out,
// up and to the right of it. Traced at 12 degrees in the x-z plane (mirror signs +1, b along +l
// and a along +m), the rays' mean lies between the blobs, nearer the dense one: in a picture
// centred on the mean, the dense blob is left of and below the centre, the faint one right of and
// above it.
TEST(Pictures, AnAsymmetricPatternIsDrawnTheRightWayRound) {
  const std::string scratch = ScratchDirectory("pictures_oriented");
  std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 0.0);
  for (int slot = 0; slot < kTableCount; ++slot) {
    double* node = density.data() + static_cast<std::size_t>(slot) * GridSize * GridSize;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        node[(75 + i) * GridSize + (40 + j)] = 2.0;   // b = 0.5 - col / 127 near 0.15, a near 0.13
        node[(110 + i) * GridSize + (10 + j)] = 1.0;  // b near 0.38, a near 0.41
      }
    }
  }
  WriteNpy(scratch + "blobs.npy", density, "(35, 128, 128)");
  const std::string tables = scratch + "tables";
  ASSERT_EQ(RunTool({"build", "--from", scratch + "blobs.npy", "--out", tables}).status, 0);

  // The node's panel: 512 x 512 at (80, 64), offset (0, 0) at its centre (336, 320).
  ASSERT_EQ(RunTool({"show", tables, "--node", "305", "--png", scratch + "node.png"}).status, 0);
  const PngPixels node = ReadPng(scratch + "node.png");
  ASSERT_GT(node.width, 80 + 512);
  const HalfMasses panel = MassesOfHalves(node, 80, 64, 512, 512);
  EXPECT_GT(panel.cx, 336 + 0.15 * 512) << "the pattern lies at positive b, right of the centre";
  EXPECT_LT(panel.cy, 320 - 0.15 * 512) << "the pattern lies at positive a, above the centre";
  EXPECT_GT(panel.right, 20 * panel.left);
  EXPECT_GT(panel.top, 20 * panel.bottom);

  // The traced rays' 800 x 800 window at (90, 70), centred on their mean. The halves are weighed
  // by brightness, which follows the rays' count only on the linear scale: on the log one the
  // blob of half the rays is a mere 7.5% of the colour map below the dense one.
  ASSERT_EQ(RunTool({"trace", "--tables", tables, "--theta", "12", "--phi", "0", "--rays", "200000",
                     "--linear", "--png", scratch + "scatter.png"})
                .status,
            0);
  const PngPixels scatter = ReadPng(scratch + "scatter.png");
  ASSERT_GT(scatter.width, 90 + 800 + 40);
  const HalfMasses window = MassesOfHalves(scatter, 90, 70, 800, 800);
  EXPECT_GT(window.left, 1.5 * window.right) << "the dense blob lies toward -l of the mean";
  EXPECT_GT(window.bottom, 1.5 * window.top) << "the dense blob lies toward -m of the mean";
}

// A narrow peak over a faint floor, the pattern of a diffusing glass or a blind: at every node an
// 8 x 8 block of grid points at density 1 about offset (0, 0) over a floor of 1e-3 of it.
std::string WritePeakOverFloorSet(const std::string& scratch) {
  std::vector<double> density(static_cast<std::size_t>(kTableCount) * GridSize * GridSize, 1e-3);
  for (int slot = 0; slot < kTableCount; ++slot) {
    double* node = density.data() + static_cast<std::size_t>(slot) * GridSize * GridSize;
    for (int row = 60; row < 68; ++row)
      for (int col = 60; col < 68; ++col) node[row * GridSize + col] = 1.0;
  }
  WriteNpy(scratch + "floor.npy", density, "(35, 128, 128)");
  const std::string tables = scratch + "tables";
  EXPECT_EQ(RunTool({"build", "--from", scratch + "floor.npy", "--out", tables}).status, 0);
  return tables;
}

// A colour bar as a picture draws it: `height` pixels from (x, y), the peak at the top and the
// last decade at the bottom.
struct ColourBar {
  int x, y, height;
  // The place 0..1 (bottom to top) of the bar's colour nearest to the pixel (px, py).
  double Reading(const PngPixels& d, int px, int py) const {
    const unsigned char* want = d.At(px, py);
    int best_row = 0;
    long best = -1;
    for (int i = 0; i < height; ++i) {
      const unsigned char* have = d.At(x + 9, y + i);
      long distance = 0;
      for (int c = 0; c < 3; ++c) distance += (have[c] - want[c]) * (have[c] - want[c]);
      if (best < 0 || distance < best) {
        best = distance;
        best_row = i;
      }
    }
    return 1.0 - static_cast<double>(best_row) / (height - 1);
  }
};

// The floor, read off the picture with its own colour bar as a user reads it: on the log scale
// it is 1e-3 of the peak, three decades down the bar; on the linear one it is the colour of no
// density. Far from the peak (offset (-0.35, -0.35)), on the node's picture and on the sheet's
// tile of node 101, which has one bar for every tile.
TEST(Pictures, AFaintFloorShowsOnTheLogScaleAndNotOnTheLinearOne) {
  const std::string scratch = ScratchDirectory("pictures_floor");
  const std::string tables = WritePeakOverFloorSet(scratch);
  struct Case {
    std::vector<std::string> args;
    int floor_x, floor_y;  // offset (-0.35, -0.35)
    int peak_x, peak_y;    // offset (0, 0)
    ColourBar bar;
  };
  const Case cases[] = {
      // The 512 x 512 panel at (80, 64), its bar 40 pixels to the right.
      {{"--node", "305"}, 80 + 77, 64 + 435, 80 + 256, 64 + 256, {80 + 512 + 40, 64, 512}},
      // Tiles of 128 x 128 with gaps of 48 from (170, 70); the bar two tiles high right of them.
      {{}, 170 + 19, 70 + 108, 170 + 64, 70 + 64, {170 + 7 * 176 + 10, 70, 2 * 128 + 48}},
  };
  for (const Case& c : cases) {
    for (const bool linear : {false, true}) {
      std::vector<std::string> args{"show", tables, "--png", scratch + "floor.png"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (linear) args.push_back("--linear");
      SCOPED_TRACE(::testing::PrintToString(args));
      ASSERT_EQ(RunTool(args).status, 0);
      const PngPixels d = ReadPng(scratch + "floor.png");
      ASSERT_GT(d.width, c.bar.x + 20);
      // The bar runs from the peak's pale yellow at the top to the darkest colour at its foot.
      EXPECT_GT(d.Brightness(c.bar.x + 9, c.bar.y), 690);
      EXPECT_LT(d.Brightness(c.bar.x + 9, c.bar.y + c.bar.height - 1), 15);
      EXPECT_GT(c.bar.Reading(d, c.peak_x, c.peak_y), 0.97);
      const double floor = c.bar.Reading(d, c.floor_x, c.floor_y);
      if (linear) {
        EXPECT_LT(d.Brightness(c.floor_x, c.floor_y), 30) << "the floor is black";
        EXPECT_LT(floor, 0.01);
      } else {
        EXPECT_GT(d.Brightness(c.floor_x, c.floor_y), 150) << "the floor is visible";
        const double fraction = std::pow(10.0, kLogDecades * (floor - 1.0));
        EXPECT_GT(fraction, 1e-3 / 1.5);
        EXPECT_LT(fraction, 1e-3 * 1.5);
      }
    }
  }
}

// The traced rays follow the same scale: on the log one the floor's rays, one or none to a cell,
// light the dark around the peak; on the linear one they are lost in it.
TEST(Pictures, TheTracedFloorShowsOnTheLogScale) {
  const std::string scratch = ScratchDirectory("pictures_traced_floor");
  const std::string tables = WritePeakOverFloorSet(scratch);
  for (const bool linear : {false, true}) {
    std::vector<std::string> args{"trace", "--tables", tables, "--theta", "0", "--phi", "0"};
    args.insert(args.end(), {"--rays", "200000", "--png", scratch + "scatter.png"});
    if (linear) args.push_back("--linear");
    ASSERT_EQ(RunTool(args).status, 0);
    const PngPixels d = ReadPng(scratch + "scatter.png");
    ASSERT_GT(d.width, 90 + 800 + 40);
    // A 60 x 60 patch of the 800 x 800 window at (90, 70), toward (-l, -m) within the tables'
    // square and far from the peak; and the bar beside the window.
    double mean = 0;
    for (int y = 70 + 560; y < 70 + 620; ++y)
      for (int x = 90 + 180; x < 90 + 240; ++x) mean += d.Brightness(x, y) / 3600.0;
    if (linear)
      EXPECT_LT(mean, 15) << "the floor is black";
    else
      EXPECT_GT(mean, 40) << "the floor's rays are visible";
    EXPECT_GT(d.Brightness(90 + 800 + 40 + 9, 70), 690);
    EXPECT_LT(d.Brightness(90 + 800 + 40 + 9, 70 + 799), 15);
  }
}

TEST(EndToEnd, EverySubcommand) {
  const std::string scratch = ScratchDirectory("end_to_end");
  const std::string tables = scratch + "tables";

  const ToolRun build = RunTool({"build", "--model", "lobe", "--sigma-a", "0.03", "--out", tables});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_NE(build.out.find("built 35 tables"), std::string::npos);

  const ToolRun check = RunTool({"check", tables});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(LineCount(check.out), 2) << check.out;  // what the set was made from, the verdict
  EXPECT_EQ(check.out.rfind("made from model lobe by tabscatter ", 0), 0u) << check.out;

  const ToolRun params = RunTool({"params"});
  EXPECT_EQ(params.status, 0);
  EXPECT_NE(params.out.find("0  \"\"\n1  \"Transmission\"\n2  \"\"\n"), std::string::npos)
      << params.out;
  EXPECT_EQ(LineCount(params.out), 10);  // the library and its version, then the nine names

  // A symmetric lobe at normal incidence scatters about the incoming ray; the CSV has every ray.
  const ToolRun trace =
      RunTool({"trace", "--tables", tables, "--theta", "0", "--phi", "0", "--rays", "5000",
               "--seeds", "sequential", "--transmission", "1.5", "--csv", scratch + "rays.csv"});
  ASSERT_EQ(trace.status, 0) << trace.err;
  EXPECT_NE(trace.out.find("refused           0 (0.0000%)"), std::string::npos) << trace.out;
  EXPECT_NE(trace.out.find("transmission      1\n"), std::string::npos) << trace.out;
  EXPECT_NE(trace.out.find("rays per second"), std::string::npos);
  double mean_l = 1.0, mean_m = 1.0, mean_n = 0.0;
  const auto mean_at = trace.out.find("mean direction    (");
  ASSERT_NE(mean_at, std::string::npos) << trace.out;
  ASSERT_EQ(std::sscanf(trace.out.c_str() + mean_at, "mean direction (%lf, %lf, %lf)", &mean_l,
                        &mean_m, &mean_n),
            3);
  EXPECT_LT(std::hypot(mean_l, mean_m), 0.005) << trace.out;  // 5000 rays, spread about 0.07
  EXPECT_GT(mean_n, 0.99998);
  std::ifstream csv(scratch + "rays.csv");
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "l,m,n,result");
  int rows = 0;
  while (std::getline(csv, line)) {
    double l, m, n;
    int result;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%d", &l, &m, &n, &result), 4) << line;
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(l * l + m * m + n * n, 1.0, 1e-12);
    ++rows;
  }
  EXPECT_EQ(rows, 5000);

  // A normal toward -z discards every candidate; beyond the grid every ray is refused. Asked for on
  // purpose, such runs trace and say why nothing came back.
  const ToolRun down = RunTool({"trace", "--tables", tables, "--theta", "5", "--phi", "10",
                                "--rays", "300", "--normal", "0,0,-1", "--allow-refusal"});
  EXPECT_EQ(down.status, 0);
  EXPECT_NE(down.out.find("refused           300 (100.0000%)"), std::string::npos) << down.out;
  const ToolRun steep = RunTool({"trace", "--tables", tables, "--theta", "30", "--phi", "10",
                                 "--rays", "300", "--allow-refusal"});
  EXPECT_NE(steep.out.find("refused           300 (100.0000%)"), std::string::npos) << steep.out;

  const ToolRun verify = RunTool({"verify", tables, "--rays", "4000"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("ok: the library's samples agree with the tables at all 35 nodes"),
            std::string::npos)
      << verify.out;

  // Every subcommand has help; a bad command line is one line on stderr and a non-zero status.
  for (const char* command : {"build", "check", "show", "trace", "verify", "params"}) {
    const ToolRun help = RunTool({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
  }
  struct Bad {
    std::vector<std::string> args;
    std::string expected;
  };
  const Bad bad[] = {
      {{"trace", "--tables", tables, "--theta", "1"}, "--phi is required"},
      {{"build", "--out", scratch + "x"}, "--model NAME or --from FILE is needed"},
      {{"build", "--model", "plane", "--out", scratch + "x"}, "unknown model 'plane'"},
      {{"show", tables, "--node", "108", "--png", scratch + "x.png"},
       "--node 108 is not a grid index"},
      {{"show", scratch + "nowhere", "--png", scratch + "x.png"}, "cannot be opened"},
      {{"trace", "--tables", tables, "--theta", "1", "--phi", "0", "--library",
        scratch + "none.so"},
       "cannot load the library"},
      {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
  };
  for (const Bad& b : bad) {
    const ToolRun run = RunTool(b.args);
    EXPECT_NE(run.status, 0) << b.expected;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(b.expected), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(scratch + "x"));
  EXPECT_FALSE(fs::exists(scratch + "x.png"));
}

// In the POSIX locale (an empty environment: no LANG, no LC_*, as in a minimal container) file
// names are bytes to the tool, as they are to the system: names in UTF-8 and names in a legacy
// 8-bit encoding (not UTF-8 at all) are made, read and printed unchanged.
TEST(PosixLocale, NonAsciiNamesWorkAndPrintByteForByte) {
  const std::string scratch = ScratchDirectory("posix_locale");
  const std::string empty_environment = "env -i PATH=/usr/bin:/bin ";
  // The environment is the POSIX locale, whose character set is ASCII.
  std::FILE* charmap = ::popen((empty_environment + "locale charmap").c_str(), "r");
  ASSERT_NE(charmap, nullptr);
  char name[64] = {};
  ASSERT_NE(std::fgets(name, sizeof name, charmap), nullptr);
  ::pclose(charmap);
  EXPECT_EQ(std::string(name), "ANSI_X3.4-1968\n");
  struct Names {
    const char* encoding;
    std::string folder;  // a directory under the scratch directory, made by the tool
  };
  const Names names[] = {
      {"UTF-8", "S\xc3\xa4tze/\xe5\x85\x89 \xce\xa3"},  // Sätze/光 Σ
      {"Latin-1", "Ger\xe4te/caf\xe9 \xff"},            // Geräte/café ÿ, not valid UTF-8
  };
  // A small angle table, isotropic: a lobe about the ray at normal incidence.
  std::ostringstream table;
  table << "theta_i,phi_i,theta_s,phi_s,bsdf\n0,0,0,0,5\n";
  for (int t = 2; t <= 40; t += 2) {
    for (int p = 0; p < 360; p += 30)
      table << "0,0," << t << "," << p << "," << 5.0 * std::exp(-t * t / 72.0) << "\n";
  }
  for (const Names& n : names) {
    SCOPED_TRACE(n.encoding);
    const std::string folder = scratch + n.folder;
    const std::string set = folder + "/set \xc3\xa9\xe9";  // the set's own name mixes both
    const auto run = [&](const std::vector<std::string>& args) {
      return RunTool(args, empty_environment);
    };

    ToolRun r = run({"build", "--model", "cone", "--out", set});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("into " + set + "\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(TableFileOf(set, 101)));

    r = run({"check", set});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string empty_set = folder + "/leer \xe9";
    fs::create_directories(empty_set);
    r = run({"check", empty_set});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(TableFileOf(empty_set, 305) + ": missing\n"), std::string::npos) << r.out;

    const std::string png = folder + "/bild \xe9.png";
    r = run({"show", set, "--png", png});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "picture " + png + "\n");
    EXPECT_GT(ReadPng(png).width, 0);

    const std::string csv = folder + "/strahlen \xe9.csv";
    r = run(
        {"trace", "--tables", set, "--theta", "7", "--phi", "30", "--rays", "500", "--csv", csv});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("tables            " + set + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rays written to   " + csv + "\n"), std::string::npos) << r.out;
    std::ifstream rays(csv);
    std::string line;
    int rows = 0;
    while (std::getline(rays, line)) ++rows;
    EXPECT_EQ(rows, 501);

    const std::string source = folder + "/messung \xe9.csv";
    std::ofstream(source) << table.str();
    const std::string measured = folder + "/aus messung \xe9";
    r = run({"build", "--from", source, "--isotropic", "--out", measured, "--report",
             folder + "/bericht \xe9.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("reading " + source + " as angles data\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("report written to " + folder + "/bericht \xe9.json\n"), std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(folder + "/bericht \xe9.json"));
    // A fault names the file as given.
    r = run({"build", "--from", folder + "/fehlt \xe9.csv", "--out", folder + "/x"});
    EXPECT_EQ(r.err, "tabscatter: error: " + folder + "/fehlt \xe9.csv: no such file\n");
  }
}

}  // namespace
}  // namespace tabscatter::tool::test
