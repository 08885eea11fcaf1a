// tabscatter trace: the library driven exactly as a host drives it.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "scatter_model/table_choice.h"
#include "tools/commands/check_command.h"
#include "tools/commands/trace_command.h"
#include "tools/commands/trace_runner.h"
#include "tools/drawing/picture.h"
#include "tools/support/atomic_file.h"
#include "tools/support/platform.h"
#include "tools/support/tool_error.h"

namespace tabscatter::tool {

namespace {

constexpr int kScatterPictureBins = 400;
constexpr int kScatterPictureCell = 2;

// The heat map of the accepted directions over (l, m), on a square window about their mean: half
// again as wide as the reach of 99% of them along either axis, so the faint tails that quantile
// tables give every pattern do not shrink its core. The window is set from the first rays (up to
// kWindowRays accepted ones, kept until then); every ray after them is binned as it comes, so the
// memory stays the same for any number of rays.
class ScatterPicture {
 public:
  explicit ScatterPicture(long long rays) {
    first_.reserve(static_cast<std::size_t>(std::min<long long>(rays, kWindowRays)));
  }

  void Add(double l, double m) {
    if (window_set_) return Bin(l, m);
    first_.push_back({l, m});
    if (first_.size() == kWindowRays) SetWindow();
  }

  void Write(const std::string& path, const TraceOptions& options, long long rays) {
    if (!window_set_) SetWindow();
    if (accepted_ == 0) throw ToolError(path + ": every ray was refused; there is nothing to draw");
    const int plot = kScatterPictureBins * kScatterPictureCell;
    const int left = 90, top = 70, bar = left + plot + kColourBarGap;
    constexpr const char* kBarTitle = "rays / peak";
    Picture picture(bar + ColourBarWidth(kBarTitle) + 16, top + plot + 94);
    picture.Text(left, 12,
                 fmt::format("scattered directions: theta {} deg, phi {} deg, {} rays",
                             options.theta, options.phi, rays));
    const HeatScale scale = options.linear ? HeatScale::kLinear : HeatScale::kLog;
    const double peak = DrawHeatMap(picture, left, top, kScatterPictureCell, cells_,
                                    kScatterPictureBins, kScatterPictureBins, scale);
    DrawColourBar(picture, bar, top, plot, scale, kBarTitle);
    // The rays are counted, so a cell holds none or at least one: on the log scale a faint floor
    // shows as single rays scattered over the dark, at the level of one ray over the peak.
    picture.Text(left, top + plot + 56,
                 fmt::format("rays in a 1/{0} x 1/{0} cell of the window; peak {1:.0f} (one ray: "
                             "{2:.2g} of it)",
                             kScatterPictureBins, peak, 1.0 / peak));
    AxisLayout axes;
    axes.x_low = center_l_ - half_;
    axes.x_high = center_l_ + half_;
    axes.y_low = center_m_ - half_;
    axes.y_high = center_m_ + half_;
    axes.decimals = half_ < 0.05 ? 3 : 2;
    axes.x_title = "direction cosine l";
    axes.y_title = "direction cosine m";
    DrawAxes(picture, left, top, plot, plot, axes);
    picture.WritePng(path);
  }

 private:
  static constexpr std::size_t kWindowRays = std::size_t{1} << 20;

  void SetWindow() {
    window_set_ = true;
    cells_.assign(static_cast<std::size_t>(kScatterPictureBins) * kScatterPictureBins, 0.0);
    if (first_.empty()) return;
    double sum_l = 0.0, sum_m = 0.0;
    for (const auto& [l, m] : first_) {
      sum_l += l;
      sum_m += m;
    }
    center_l_ = sum_l / static_cast<double>(first_.size());
    center_m_ = sum_m / static_cast<double>(first_.size());
    std::vector<double> reach(first_.size());
    auto reach_99 = [&](auto coordinate, double center) {
      for (std::size_t i = 0; i < first_.size(); ++i)
        reach[i] = std::fabs(coordinate(first_[i]) - center);
      const auto at =
          reach.begin() + static_cast<long>(0.99 * static_cast<double>(reach.size() - 1));
      std::nth_element(reach.begin(), at, reach.end());
      return *at;
    };
    half_ = std::max({reach_99([](const auto& p) { return p.first; }, center_l_),
                      reach_99([](const auto& p) { return p.second; }, center_m_), 1e-3}) *
            1.5;
    for (const auto& [l, m] : first_) Bin(l, m);
    first_.clear();
    first_.shrink_to_fit();
  }

  void Bin(double l, double m) {
    ++accepted_;
    const int c =
        static_cast<int>(std::floor((l - center_l_ + half_) / (2 * half_) * kScatterPictureBins));
    const int r =
        static_cast<int>(std::floor((m - center_m_ + half_) / (2 * half_) * kScatterPictureBins));
    if (r < 0 || c < 0 || r >= kScatterPictureBins || c >= kScatterPictureBins) return;
    cells_[static_cast<std::size_t>(r) * kScatterPictureBins + c] += 1.0;
  }

  std::vector<std::pair<double, double>> first_;
  bool window_set_ = false;
  double center_l_ = 0.0, center_m_ = 0.0, half_ = 1e-3;
  long long accepted_ = 0;
  std::vector<double> cells_;
};

// The rays as CSV, written while they are traced and put in place whole at the end
// (atomic_file.h): a failed or interrupted run leaves no half-written file under the name.
class RaysCsv {
 public:
  explicit RaysCsv(const std::string& path) : file_(path) { file_.Write("l,m,n,result\n"); }

  void Add(const RayRecord& r) {
    fmt::print(file_.stream(), "{},{},{},{}\n", r.l, r.m, r.n, r.result);
  }

  void Commit() { file_.Commit(); }

 private:
  AtomicFile file_;
};

// Why the library refuses every ray of this setup by its own rules, or empty when it does not.
std::string RefusedByDesign(const TraceSetup& setup) {
  const Direction& normal = setup.normal;
  if (!(std::fabs(normal.n) >= kNormalTolerance)) {
    return fmt::format("the normal ({}, {}, {}) is not along z (the library needs |nz| >= {})",
                       normal.l, normal.m, normal.n, kNormalTolerance);
  }
  if (normal.n < 0.0) {
    return "the normal points to -z, so every scattered direction lies on its negative side";
  }
  IncidencePlacement placement;
  if (!PlaceIncidence(setup.k, placement)) return "the incidence has no polar angle";
  if (ChooseGridIndex(placement, 1.0, 1.0) > MaxGridIndex) {
    return fmt::format(
        "the polar angle of incidence, {:.6g} deg, lies beyond the tables (the library refuses "
        "25 degrees and more)",
        placement.theta);
  }
  return {};
}

}  // namespace

TraceSetup CheckedTraceSetup(const TraceOptions& options, std::string& by_design) {
  if (options.rays <= 0) throw ToolError("--rays must be at least 1");
  if (options.seeds != "random" && options.seeds != "sequential" && options.seeds != "array") {
    throw ToolError("--seeds must be random or sequential");
  }
  if (options.threads < 0 || options.threads > kMaxThreads) {
    throw ToolError(fmt::format("--threads must lie within 1..{}", kMaxThreads));
  }
  if (!std::isfinite(options.theta) || !std::isfinite(options.phi)) {
    throw ToolError(
        fmt::format("--theta {} --phi {}: the angles of incidence must be finite numbers",
                    options.theta, options.phi));
  }
  if (options.normal.size() != 3) throw ToolError("--normal takes three numbers X,Y,Z");
  const Direction normal{options.normal[0], options.normal[1], options.normal[2]};
  if (!std::isfinite(normal.l) || !std::isfinite(normal.m) || !std::isfinite(normal.n) ||
      (normal.l == 0.0 && normal.m == 0.0 && normal.n == 0.0)) {
    throw ToolError(
        fmt::format("--normal {},{},{} is not a direction", normal.l, normal.m, normal.n));
  }

  TraceSetup setup;
  setup.tables = options.tables;
  setup.k = DirectionFromAngles(options.theta, options.phi);
  setup.normal = normal;
  setup.transmission = options.transmission;
  setup.rays = options.rays;
  setup.random_seeds = options.seeds == "random";
  setup.threads = options.threads;
  by_design = RefusedByDesign(setup);
  if (!by_design.empty() && !options.allow_refusal) {
    throw ToolError("the library would refuse every ray: " + by_design +
                    " (--allow-refusal traces anyway)");
  }
  // The set as the library will load it: a set it refuses gives -1 for every ray and says nothing.
  ReadTableSetOrThrow(options.tables);
  return setup;
}

std::string WhyEveryRayRefused(const std::string& by_design) {
  return by_design.empty() ? "the library refused them, though the set passes the tool's check "
                             "(is --library the library that loads it?)"
                           : by_design;
}

int RunTrace(const TraceOptions& options) {
  std::string by_design;
  TraceSetup setup = CheckedTraceSetup(options, by_design);
  setup.progress = true;
  const HostLibrary library(options.library.empty() ? DefaultLibraryPath() : options.library);

  // The picture and the CSV take the rays as they are traced, in ray order.
  std::unique_ptr<RaysCsv> csv =
      options.csv.empty() ? nullptr : std::make_unique<RaysCsv>(options.csv);
  std::unique_ptr<ScatterPicture> picture =
      options.png.empty() ? nullptr : std::make_unique<ScatterPicture>(options.rays);
  if (csv || picture) {
    setup.sink = [&](long long, const RayRecord* rays, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        if (csv) csv->Add(rays[i]);
        if (picture && rays[i].result == 0) picture->Add(rays[i].l, rays[i].m);
      }
    };
  }
  const TraceResult result = TraceRays(library, setup);

  const long long accepted = result.rays - result.refused;
  fmt::print("library           {}\n", Utf8FromPath(library.path()));
  fmt::print("tables            {}\n", options.tables);
  fmt::print("incidence         theta {} deg, phi {} deg: direction ({:.6f}, {:.6f}, {:.6f})\n",
             options.theta, options.phi, setup.k.l, setup.k.m, setup.k.n);
  fmt::print("rays              {}\n", result.rays);
  fmt::print("refused           {} ({:.4f}%)\n", result.refused,
             100.0 * static_cast<double>(result.refused) / static_cast<double>(result.rays));
  fmt::print("rays per second   {:.4g} ({} threads, {:.3f} s)\n", result.rays / result.seconds,
             TraceThreads(setup), result.seconds);
  fmt::print("transmission      {}\n", result.transmission_value);
  std::string why_none;
  if (accepted > 0) {
    const double n = static_cast<double>(accepted);
    const double ml = result.sum_l / n, mm = result.sum_m / n, mn = result.sum_n / n;
    const double length = std::sqrt(ml * ml + mm * mm + mn * mn);
    const double theta = std::acos(std::clamp(mn / length, -1.0, 1.0)) * kDegreesPerRadian;
    double phi = std::atan2(mm, ml) * kDegreesPerRadian;
    if (phi < 0.0) phi += 360.0;
    fmt::print("mean direction    ({:.6f}, {:.6f}, {:.6f}): theta {:.3f} deg, phi {:.3f} deg\n",
               ml / length, mm / length, mn / length, theta, phi);
    // The mean of cos(angle to the mean direction) is the length of the mean vector; the spread is
    // the angle with that cosine.
    fmt::print("angular spread    {:.3f} deg\n",
               std::acos(std::min(length, 1.0)) * kDegreesPerRadian);
  } else {
    why_none = WhyEveryRayRefused(by_design);
    fmt::print("mean direction    none: every ray was refused: {}\n", why_none);
  }

  // A run that traced nothing is a failure unless asked for: its CSV is not kept.
  if (accepted == 0 && !options.allow_refusal)
    throw ToolError("every ray was refused: " + why_none);
  if (csv) {
    csv->Commit();
    fmt::print("rays written to   {}\n", options.csv);
  }
  if (picture && accepted > 0) {
    picture->Write(options.png, options, result.rays);
    fmt::print("picture           {}\n", options.png);
  }
  if (accepted == 0 && picture) fmt::print("picture           none: there is nothing to draw\n");
  return 0;
}

Command AddTraceCommand(CLI::App& tool) {
  auto options = std::make_shared<TraceOptions>();
  TraceOptions& o = *options;
  CLI::App* trace = tool.add_subcommand(
      "trace", "Trace rays through the library as a host does and summarise them");
  trace->add_option("--tables", o.tables, "Table directory passed to the library")->required();
  trace->add_option("--theta", o.theta, "Polar angle of incidence, degrees")->required();
  trace->add_option("--phi", o.phi, "Azimuth of incidence, degrees")->required();
  trace->add_option("--rays", o.rays, "Number of rays")->capture_default_str();
  trace->add_option("--transmission", o.transmission, "The Transmission parameter (slot 51)")
      ->capture_default_str();
  trace
      ->add_option("--seeds", o.seeds,
                   "random (fixed pseudo-random stream) or sequential (0, 1, 2, ...)")
      ->capture_default_str()
      ->check(CLI::IsMember({"random", "sequential"}));
  trace
      ->add_option(
          "--threads", o.threads,
          fmt::format("Threads calling the library, 1..{} (default: one per core)", kMaxThreads))
      ->check(CLI::Range(1, kMaxThreads));
  trace->add_option("--normal", o.normal, "Surface normal X,Y,Z (default 0,0,1)")
      ->delimiter(',')
      ->expected(3);
  AddLibraryOption(*trace, o.library);
  trace->add_option("--png", o.png,
                    "PNG heat map of the scattered directions in direction cosines");
  trace->add_flag(
      "--linear", o.linear,
      fmt::format("Colour the --png picture linearly, from 0 to the peak cell's rays, instead "
                  "of on the default log scale ({} decades below the peak)",
                  kLogDecades));
  trace->add_option("--csv", o.csv, "CSV file with one row per ray: l,m,n,result");
  trace->add_flag("--allow-refusal", o.allow_refusal,
                  "Trace even when the library refuses every ray by its rules (a normal not along "
                  "+z, an incidence beyond the tables), and exit 0 when every ray is refused");
  return {trace, [options] { return RunTrace(*options); }};
}

}  // namespace tabscatter::tool
