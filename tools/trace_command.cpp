// tabscatter trace and tabscatter params: the library driven exactly as a host drives it.
#include <fmt/format.h>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands.h"
#include "picture.h"
#include "platform.h"
#include "scatter_model.h"
#include "tool_error.h"
#include "trace_runner.h"

namespace tabscatter::tool {

namespace {

// The plot is a square of 400 bins of 2 pixels each, so 800 pixels a side.
constexpr int kScatterPictureBins = 400;
constexpr int kScatterPictureCell = 2;

// Heat map of the accepted directions over (l, m), on a square window about their mean: half again
// as wide as the reach of 99% of them along either axis, so the faint tails that quantile tables
// give every pattern do not shrink its core.
void WriteScatterPicture(const std::string& path, const TraceResult& result, const TraceOptions& options) {
  // These two lists stay paired by position: entry i of each belongs to the same accepted ray.
  std::vector<double> ls, ms;
  for (const auto& r : result.records) {
    if (r.result != 0) continue;
    ls.push_back(r.l);
    ms.push_back(r.m);
  }
  // Stopping here protects the two divisions below and the size minus one in reach, which would
  // wrap around for an empty list.
  if (ls.empty()) throw ToolError(path + ": every ray was refused; there is nothing to draw");
  // TraceRays adds only accepted rays to its sums, so the number of directions kept above is the
  // right divisor.
  const double center_l = result.sum_l / static_cast<double>(ls.size());
  const double center_m = result.sum_m / static_cast<double>(ms.size());
  // Takes the list by value because it overwrites the entries with distances and then reorders
  // them, while the binning below still needs the originals in order. The index is rounded down:
  // for 11 rays 9.9 becomes 9, which leaves out the farthest one.
  auto reach = [](std::vector<double> v, double center) {
    for (auto& x : v) x = std::fabs(x - center);
    const auto at = v.begin() + static_cast<long>(0.99 * (v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
  };
  // One half-width serves both axes, which keeps the window square. The floor of 0.001 gives at
  // least 0.0015, so the division below still works when all directions coincide.
  const double half = std::max({reach(ls, center_l), reach(ms, center_m), 1e-3}) * 1.5;

  std::vector<double> cells(static_cast<std::size_t>(kScatterPictureBins) * kScatterPictureBins, 0.0);
  for (std::size_t i = 0; i < ls.size(); ++i) {
    // Maps the window onto 0 to 400: the mean falls at 200, and a ray exactly on the upper edge
    // gives 400 and is dropped. The floor matters because a plain cast would turn -0.3 into 0 and
    // pull rays from outside into the first bin.
    const int c = static_cast<int>(std::floor((ls[i] - center_l + half) / (2 * half) * kScatterPictureBins));
    const int r = static_cast<int>(std::floor((ms[i] - center_m + half) / (2 * half) * kScatterPictureBins));
    if (r < 0 || c < 0 || r >= kScatterPictureBins || c >= kScatterPictureBins) continue;
    // Row-major, with m choosing the row and l the column.
    cells[static_cast<std::size_t>(r) * kScatterPictureBins + c] += 1.0;
  }

  const int plot = kScatterPictureBins * kScatterPictureCell;
  const int left = 90, top = 70;
  Picture picture(left + plot + 40, top + plot + 70);
  picture.Text(left, 12, fmt::format("scattered directions: theta {} deg, phi {} deg, {} rays",
                                     options.theta, options.phi, result.rays));
  DrawHeatMap(picture, left, top, kScatterPictureCell, cells, kScatterPictureBins, kScatterPictureBins);
  AxisSpec axes;
  axes.x_low = center_l - half;
  axes.x_high = center_l + half;
  axes.y_low = center_m - half;
  axes.y_high = center_m + half;
  axes.decimals = half < 0.05 ? 3 : 2;
  axes.x_title = "direction cosine l";
  axes.y_title = "direction cosine m";
  DrawAxes(picture, left, top, plot, plot, axes);
  picture.WritePng(path);
}

// Writes one row per ray in index order, refused rays included, so a reader has to filter on the
// result column. The plain format gives the shortest text that reads back as the same number.
void WriteRaysCsv(const std::string& path, const TraceResult& result) {
  // Binary: the same bytes on Windows as on Linux, lines ending in LF.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw ToolError(path + ": cannot open for writing");
  fmt::print(file, "l,m,n,result\n");
  for (const auto& r : result.records) fmt::print(file, "{},{},{},{}\n", r.l, r.m, r.n, r.result);
  // Buffered rows may reach the disk only on closing, so a full disk can first show here.
  if (std::fclose(file) != 0) throw ToolError(path + ": cannot write the file");
}

}  // namespace

// Checks the options before loading the library, and prints the summary before writing any file,
// so a failed write still leaves the figures on screen.
int RunTrace(const TraceOptions& options) {
  // A count of zero would also make the percentage below divide by zero.
  if (options.rays <= 0) throw ToolError("--rays must be at least 1");
  if (options.seeds != "random" && options.seeds != "sequential") {
    throw ToolError("--seeds must be random or sequential");
  }
  if (options.normal.size() != 3) throw ToolError("--normal takes three numbers X,Y,Z");

  const HostLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library);
  TraceSetup setup;
  setup.tables = options.tables;
  setup.k = DirectionFromAngles(options.theta, options.phi);
  setup.normal = {options.normal[0], options.normal[1], options.normal[2]};
  setup.transmission = options.transmission;
  setup.rays = options.rays;
  setup.random_seeds = options.seeds == "random";
  setup.threads = options.threads;
  // Records cost memory for every ray, so they are kept only when a file needs them; the summary
  // works from the sums alone.
  setup.keep_rays = !options.png.empty() || !options.csv.empty();
  setup.progress = true;
  const TraceResult result = TraceRays(library, setup);

  const long long accepted = result.rays - result.refused;
  fmt::print("library           {}\n", Utf8FromPath(library.path()));
  fmt::print("tables            {}\n", options.tables);
  fmt::print("incidence         theta {} deg, phi {} deg: direction ({:.6f}, {:.6f}, {:.6f})\n",
             options.theta, options.phi, setup.k.l, setup.k.m, setup.k.n);
  fmt::print("rays              {}\n", result.rays);
  fmt::print("refused           {} ({:.4f}%)\n", result.refused,
             100.0 * static_cast<double>(result.refused) / static_cast<double>(result.rays));
  // The thread count follows the same rule as TraceRays, including at least 1 where the hardware
  // count is reported as 0.
  fmt::print("rays per second   {:.4g} ({} threads, {:.3f} s)\n", result.rays / result.seconds,
             setup.threads > 0 ? setup.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
             result.seconds);
  fmt::print("transmission      {}\n", result.transmission_value);
  if (accepted > 0) {
    const double n = static_cast<double>(accepted);
    const double ml = result.sum_l / n, mm = result.sum_m / n, mn = result.sum_n / n;
    // Averaging unit vectors gives a vector shorter than 1, and the more they spread the shorter
    // it is: a length of 0.5 means a spread of 60 degrees. Dividing by it restores a unit
    // direction.
    const double length = std::sqrt(ml * ml + mm * mm + mn * mn);
    // Rounding can push the ratio just past 1, where acos would return NaN.
    const double theta = std::acos(std::clamp(mn / length, -1.0, 1.0)) * kDegreesPerRadian;
    double phi = std::atan2(mm, ml) * kDegreesPerRadian;
    // atan2 gives -180 to 180 degrees; this moves -90 to 270.
    if (phi < 0.0) phi += 360.0;
    fmt::print("mean direction    ({:.6f}, {:.6f}, {:.6f}): theta {:.3f} deg, phi {:.3f} deg\n",
               ml / length, mm / length, mn / length, theta, phi);
    // The mean of cos(angle to the mean direction) is the length of the mean vector; the spread is
    // the angle with that cosine.
    fmt::print("angular spread    {:.3f} deg\n", std::acos(std::min(length, 1.0)) * kDegreesPerRadian);
  } else {
    fmt::print("mean direction    none: every ray was refused\n");
  }

  if (!options.csv.empty()) {
    WriteRaysCsv(options.csv, result);
    fmt::print("rays written to   {}\n", options.csv);
  }
  // The picture comes last because it throws when every ray was refused; the CSV is complete by
  // then.
  if (!options.png.empty()) {
    WriteScatterPicture(options.png, result, options);
    fmt::print("picture           {}\n", options.png);
  }
  return 0;
}

int RunParams(const ParamsOptions& options) {
  const HostLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library);
  // Both ends are included, so nine names are listed; the quotes keep an empty name visible.
  for (int number = 0; number <= 8; ++number) {
    fmt::print("{}  \"{}\"\n", number, library.ParamName(number));
  }
  return 0;
}

}  // namespace tabscatter::tool
