#include "authoring/sources/inplane_scan_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "authoring/sources/csv_table.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"

namespace tabscatter::authoring {

namespace {

using ScanPoint = InplaneScanSource::ScanPoint;

enum Column { kThetaI, kThetaS, kValue, kColumnCount };
constexpr std::array<std::string_view, kValue> kColumns = {"theta_i", "theta_s"};
constexpr CsvTableLayout kLayout{.columns = kColumns, .empty_says_header = true};

double SinDegrees(double degrees) { return std::sin(degrees / kDegreesPerRadian); }

// log(b / a) for a, b > 0, also where b / a itself passes the range of a double (values hundreds
// of decades apart).
double LogRatio(double a, double b) {
  const double ratio = b / a;
  return std::isfinite(ratio) && ratio > 0.0 ? std::log(ratio) : std::log(b) - std::log(a);
}

// a exp(e), a point of the power law from a to b (a, b > 0): where exp(e) alone passes the largest
// double though the point does not, by exp(log a + e), kept between a and b against rounding.
double AlongPowerLaw(double a, double b, double e) {
  const double value = a * std::exp(e);
  if (std::isfinite(value)) return value;
  return std::clamp(std::exp(std::log(a) + e), std::min(a, b), std::max(a, b));
}

// log BSDF interpolated linearly between two values (either may be 0, then linearly in the value
// itself) at fraction t from a to b.
double LogLinear(double a, double b, double t) {
  if (a > 0.0 && b > 0.0) return AlongPowerLaw(a, b, t * LogRatio(a, b));
  return a + t * (b - a);
}

// A scan point as checked, with the incidence it belongs to.
struct ScanRow {
  double theta_i = 0.0;
  ScanPoint point;
};

// The row the table gave last, checked: theta_i in 0..90, theta_s in -90..90, the value not
// negative and, given as dsf, turned into the BSDF.
ScanRow CheckedRow(const std::array<double, kColumnCount>& number, const TableRows& table,
                   const std::string& name) {
  const SourceLocation here = table.Where();
  const double theta_i = number[kThetaI], theta_s = number[kThetaS];
  if (theta_i < 0.0 || theta_i > 90.0) {
    throw SourceError(name, here,
                      fmt::format("theta_i {} lies outside 0..90 degrees (the incoming ray "
                                  "travels toward +x; for a scan at negative theta_i turn the "
                                  "signs of theta_i and theta_s)",
                                  FormatNumber(theta_i)));
  }
  if (theta_s < -90.0 || theta_s > 90.0) {
    throw SourceError(
        name, here, fmt::format("theta_s {} lies outside -90..90 degrees", FormatNumber(theta_s)));
  }
  double bsdf = number[kValue];
  if (bsdf < 0.0) {
    throw SourceError(name, here,
                      fmt::format("{} {} is negative", table.ValueName(), FormatNumber(bsdf)));
  }
  if (table.ValuesAreDsf()) {
    // BSDF x cos(theta_s) turned into the BSDF here, once; along the surface only 0 has one.
    if (std::fabs(theta_s) == 90.0) {
      if (bsdf != 0.0) {
        throw SourceError(name, here,
                          fmt::format("dsf {} at theta_s={} has no BSDF (cos(theta_s) = 0)",
                                      FormatNumber(bsdf), FormatNumber(theta_s)));
      }
    } else {
      bsdf /= std::cos(theta_s / kDegreesPerRadian);
      // A hair from the horizon cos(theta_s) is so small that a large dsf has no BSDF a double
      // can hold.
      if (!std::isfinite(bsdf)) {
        throw SourceError(name, here,
                          fmt::format("dsf {} at theta_s={} gives a BSDF beyond the range of a "
                                      "double (dsf / cos(theta_s))",
                                      FormatNumber(number[kValue]), FormatNumber(theta_s)));
      }
    }
  }
  return {theta_i, {theta_s, bsdf, here.line}};
}

// One incidence's block of lines: where it starts and ends, and its points in file order.
struct ScanBlock {
  double theta_i = 0.0;
  std::size_t first_line = 0, last_line = 0;
  std::vector<ScanPoint> points;
  int direction = 0;               // +1 ascending theta_s, -1 descending, 0 not known yet
  Places places = Places::kLines;  // what its lines count
};

// The rows in blocks, one per incidence: each incidence's scan one block of lines that runs one
// way in theta_s, no theta_s twice.
class ScanBlocks {
 public:
  explicit ScanBlocks(Places places) : places_(places) {}

  void Add(const ScanRow& row, const std::string& name) {
    const ScanPoint& point = row.point;
    const SourceLocation here{.line = point.line, .places = places_};
    if (blocks_.empty() || blocks_.back().theta_i != row.theta_i) {
      // By the incidence, not by a walk over every block: a file of a line per incidence would
      // take time quadratic in its length.
      const auto [found, is_new] = block_of_.try_emplace(row.theta_i, blocks_.size());
      if (!is_new) {
        const ScanBlock& b = blocks_[found->second];
        throw SourceError(
            name, here,
            fmt::format("theta_i={} again, after another incidence (its scan is "
                        "{}); give each incidence's scan as one block of {}",
                        FormatNumber(row.theta_i), PlacesText(places_, b.first_line, b.last_line),
                        places_ == Places::kPoints ? "points" : "lines"));
      }
      blocks_.push_back(ScanBlock{row.theta_i, point.line, point.line, {}, 0, places_});
    }
    ScanBlock& block = blocks_.back();
    if (!block.points.empty()) {
      const ScanPoint& previous = block.points.back();
      if (point.theta_s == previous.theta_s) {
        throw SourceError(name, here,
                          fmt::format("theta_s={} is given twice for theta_i={} (also {})",
                                      FormatNumber(point.theta_s), FormatNumber(row.theta_i),
                                      PlaceText(places_, previous.line)));
      }
      const int step = point.theta_s > previous.theta_s ? 1 : -1;
      if (block.direction == 0) block.direction = step;
      if (step != block.direction) {
        throw SourceError(
            name, here,
            fmt::format("theta_s={} after theta_s={} ({}): the scan of theta_i={} must run "
                        "one way, {} as it began",
                        FormatNumber(point.theta_s), FormatNumber(previous.theta_s),
                        PlaceText(places_, previous.line), FormatNumber(row.theta_i),
                        block.direction > 0 ? "ascending" : "descending"));
      }
    }
    block.points.push_back(point);
    block.last_line = point.line;
  }

  // The blocks, each block's points put in ascending theta_s (a scan read descending turned round).
  std::vector<ScanBlock>& Ascending() {
    for (ScanBlock& block : blocks_) {
      if (block.direction < 0) std::reverse(block.points.begin(), block.points.end());
    }
    return blocks_;
  }

 private:
  std::vector<ScanBlock> blocks_;
  std::map<double, std::size_t> block_of_;  // each theta_i's block
  Places places_;
};

// The scan's lines, for messages: "NAME: lines 4..9: the scan of theta_i=10".
SourceLocation LinesOf(const ScanBlock& block) {
  return {.line = block.first_line, .last_line = block.last_line, .places = block.places};
}

// A block (ascending) must have points on both sides of the straight-through ray.
void CheckReachesStraightThrough(const ScanBlock& block, const std::string& name) {
  const double low = block.points.front().theta_s, high = block.points.back().theta_s;
  if (low < block.theta_i && high > block.theta_i) return;
  const bool reaches = low == block.theta_i || high == block.theta_i;
  throw SourceError(
      name, LinesOf(block),
      fmt::format("the scan of theta_i={} runs over theta_s {}..{} and {} the "
                  "straight-through ray theta_s={}; it needs points on both sides "
                  "of it",
                  FormatNumber(block.theta_i), FormatNumber(low), FormatNumber(high),
                  reaches ? "ends on" : "never reaches", FormatNumber(block.theta_i)));
}

// One side's rho, from the straight-through ray outward, must keep its points apart.
void CheckSideApart(const std::vector<double>& rho, const char* side, const ScanBlock& block,
                    const std::string& name) {
  for (std::size_t k = 2; k < rho.size(); ++k) {
    if (rho[k] > rho[k - 1]) continue;
    throw SourceError(name, LinesOf(block),
                      fmt::format("the scan of theta_i={}: two theta_s on the {} side are the "
                                  "same direction to double precision",
                                  FormatNumber(block.theta_i), side));
  }
}

struct ScanSides {
  ScanProfile forward, backward;
};

// The two sides of a block (ascending, reaching across the straight-through ray) as profiles in
// rho, each from its innermost point outward and continued with the other's shape.
ScanSides SidesOf(const ScanBlock& block, const std::string& name) {
  const double beta0 = SinDegrees(block.theta_i);
  // The first point of each side is the straight-through ray (rho 0), its value set below.
  std::vector<double> forward_rho{0.0}, forward_value{0.0}, backward_rho{0.0}, backward_value{0.0};
  bool has_centre = false;
  for (const ScanPoint& p : block.points) {
    const double offset = SinDegrees(p.theta_s) - beta0;
    if (p.theta_s == block.theta_i) {
      has_centre = true;
      forward_value[0] = backward_value[0] = p.bsdf;
      continue;
    }
    // A theta_s a hair from theta_i can share its direction cosine; the profile needs it apart.
    if (!(std::fabs(offset) > 0.0)) {
      throw SourceError(name, {.line = p.line, .places = block.places},
                        fmt::format("theta_s={} is the straight-through direction to double "
                                    "precision, yet not theta_i={}",
                                    FormatNumber(p.theta_s), FormatNumber(block.theta_i)));
    }
    (offset > 0.0 ? forward_rho : backward_rho).push_back(std::fabs(offset));
    (offset > 0.0 ? forward_value : backward_value).push_back(p.bsdf);
  }
  // Points toward -x come innermost last: the backward side is read from the straight-through
  // ray outward.
  std::reverse(backward_rho.begin() + 1, backward_rho.end());
  std::reverse(backward_value.begin() + 1, backward_value.end());
  CheckSideApart(forward_rho, "forward", block, name);
  CheckSideApart(backward_rho, "backward", block, name);
  if (!has_centre) {
    // The straight-through value interpolated across the gap in direction cosine between the
    // innermost points of the two sides.
    const double t = backward_rho[1] / (backward_rho[1] + forward_rho[1]);
    forward_value[0] = backward_value[0] = LogLinear(backward_value[1], forward_value[1], t);
  }
  const ScanProfile forward(std::move(forward_rho), std::move(forward_value));
  const ScanProfile backward(std::move(backward_rho), std::move(backward_value));
  ScanSides sides{forward.ContinuedWith(backward), backward.ContinuedWith(forward)};
  for (const auto& [side, other, profile] : {std::tuple{"forward", "backward", &sides.forward},
                                             std::tuple{"backward", "forward", &sides.backward}}) {
    const std::vector<double>& values = profile->Values();
    if (std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
      continue;
    throw SourceError(name, LinesOf(block),
                      fmt::format("the scan of theta_i={}: its {} side, continued beyond its "
                                  "last point with the shape of the {} side, passes the largest "
                                  "double (the two sides lie hundreds of decades apart)",
                                  FormatNumber(block.theta_i), side, other));
  }
  return sides;
}

}  // namespace

ScanProfile::ScanProfile(std::vector<double> rho, std::vector<double> values)
    : rho_(std::move(rho)), values_(std::move(values)) {
  const std::size_t n = rho_.size();
  log_rho_.assign(n, 0.0);
  slope_.assign(n, 0.0);
  for (std::size_t k = 1; k < n; ++k) log_rho_[k] = std::log(rho_[k]);
  // Segment k (from point k to k + 1, k >= 1): the power of rho in BSDF = v_k (rho / rho_k)^s.
  for (std::size_t k = 1; k + 1 < n; ++k) {
    if (IsPowerLaw(k)) {
      slope_[k] = LogRatio(values_[k], values_[k + 1]) / (log_rho_[k + 1] - log_rho_[k]);
    }
  }
}

double ScanProfile::Evaluate(double rho) const {
  return Evaluate(rho, rho > 0.0 ? std::log(rho) : 0.0);
}

double ScanProfile::Evaluate(double rho, double log_rho) const {
  const std::size_t n = rho_.size();
  if (n == 0 || !(rho <= rho_.back())) return 0.0;
  if (rho == rho_.back()) return values_.back();
  // rho_[k] <= rho < rho_[k + 1]
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(rho_.begin(), rho_.end(), rho) - rho_.begin()) - 1;
  const double v0 = values_[k], v1 = values_[k + 1];
  if (k == 0) return LogLinear(v0, v1, rho / rho_[1]);  // the core: log BSDF linear in rho
  if (IsPowerLaw(k)) return AlongPowerLaw(v0, v1, slope_[k] * (log_rho - log_rho_[k]));
  return v0 + (rho - rho_[k]) / (rho_[k + 1] - rho_[k]) * (v1 - v0);
}

bool ScanProfile::IsPowerLaw(std::size_t k) const {
  // Two points apart in rho can share log rho (1e-10 and the next double, say): no power law
  // runs between them.
  return values_[k] > 0.0 && values_[k + 1] > 0.0 && log_rho_[k + 1] > log_rho_[k];
}

ScanProfile ScanProfile::ContinuedWith(const ScanProfile& other) const {
  const double reach = Reach();
  if (other.Reach() <= reach) return *this;
  const double at_junction = other.Evaluate(reach);
  if (!(at_junction > 0.0)) return *this;
  // The other side's points beyond the junction, scaled: between the junction and the other's
  // next point, its segment (a power law, or linear across a zero) scaled is this one's too.
  const double scale = values_.back() / at_junction;
  std::vector<double> rho = rho_, values = values_;
  for (std::size_t k = 0; k < other.rho_.size(); ++k) {
    if (other.rho_[k] <= reach) continue;
    rho.push_back(other.rho_[k]);
    const double v = other.values_[k];
    // A scale beyond the largest double (the two sides hundreds of decades apart) by logs.
    values.push_back(v == 0.0               ? 0.0
                     : std::isfinite(scale) ? scale * v
                                            : std::exp(std::log(values_.back()) -
                                                       std::log(at_junction) + std::log(v)));
  }
  return ScanProfile(std::move(rho), std::move(values));
}

std::unique_ptr<InplaneScanSource> InplaneScanSource::Read(const std::string& path,
                                                           bool reflection) {
  const std::string text = ReadSourceFile(path);
  return Parse(text, path, reflection);
}

std::unique_ptr<InplaneScanSource> InplaneScanSource::Parse(std::string_view text,
                                                            const std::string& name,
                                                            bool reflection) {
  CsvTableReader table(text, name, kLayout);
  return FromRows(table, name, reflection);
}

std::unique_ptr<InplaneScanSource> InplaneScanSource::FromArrays(
    std::span<const std::span<const double>> columns, bool dsf, const std::string& name,
    bool reflection) {
  ArrayTableRows rows(columns, dsf, name, kLayout);
  return FromRows(rows, name, reflection);
}

std::unique_ptr<InplaneScanSource> InplaneScanSource::FromRows(TableRows& table,
                                                               const std::string& name,
                                                               bool reflection) {
  // Each row is read, checked and put in its block before the next is read: the first fault in
  // the file is the one reported.
  ScanBlocks blocks(table.Counted());
  std::array<double, kColumnCount> row{};
  while (table.Next(row)) blocks.Add(CheckedRow(row, table, name), name);

  std::unique_ptr<InplaneScanSource> source(new InplaneScanSource);
  source->name_ = name;
  for (ScanBlock& block : blocks.Ascending()) {
    CheckReachesStraightThrough(block, name);
    ScanSides sides = SidesOf(block, name);
    source->incidences_.push_back({block.theta_i, 0.0});
    source->scans_.push_back({SinDegrees(block.theta_i), std::move(block.points),
                              std::move(sides.forward), std::move(sides.backward)});
  }
  source->SetReflection(reflection);
  // The mirror image of the specular ray in the normal is theta_s = -theta_i in a scan.
  const std::string warning = PeakConventionWarning(
      *source, {.specular = "theta_s = theta_i",
                .other = "theta_s = -theta_i",
                .azimuths = false,
                .remedy = "if the instrument measures theta_s on the other side of the normal, "
                          "turn the sign of every theta_s"});
  if (!warning.empty()) source->warnings_.push_back(warning);
  return source;
}

const InplaneScanSource::Scan& InplaneScanSource::ScanAt(int incidence) const {
  if (incidence < 0 || static_cast<std::size_t>(incidence) >= scans_.size()) {
    throw std::out_of_range(fmt::format("{}: no measured incidence {}", name_, incidence));
  }
  return scans_[static_cast<std::size_t>(incidence)];
}

// The blend BSDF = cos^2(psi / 2) F(rho) + sin^2(psi / 2) B(rho). Its weights are smooth in psi,
// give each side exactly on its own half of the plane of incidence and the mean of the two across
// it, and, being linear in the values, keep energy: since cos(theta_s) d omega = d beta_x d beta_y,
// each ring rho..rho + d rho about beta0 carries pi rho d rho (F + B), the mean of the two sides'
// rotationally symmetric extensions (where the ring lies whole in the hemisphere). A blend of the
// logarithms would give the geometric mean across the plane, which has no such sum and vanishes
// wherever either side is 0. A surface whose two sides agree (one function of rho, as ABg) is
// extended exactly.
double InplaneScanSource::Bsdf(int incidence, const Direction&, const Direction& scattered) const {
  const Scan& scan = ScanAt(incidence);
  if (!(scattered.n > 0.0)) return 0.0;
  const double dx = scattered.l - scan.beta0, dy = scattered.m;
  const double rho_squared = dx * dx + dy * dy;
  if (rho_squared == 0.0) return scan.forward.Values().front();
  const double rho = std::sqrt(rho_squared);
  const double log_rho = 0.5 * std::log(rho_squared);
  // cos^2(psi / 2) = (1 + cos psi) / 2, cos psi = dx / rho.
  const double forward_weight = std::clamp(0.5 * (1.0 + dx / rho), 0.0, 1.0);
  double value = 0.0;
  if (forward_weight > 0.0) value += forward_weight * scan.forward.Evaluate(rho, log_rho);
  if (forward_weight < 1.0) value += (1.0 - forward_weight) * scan.backward.Evaluate(rho, log_rho);
  return value;
}

std::vector<MeasuredValue> InplaneScanSource::MeasuredValues() const {
  std::vector<MeasuredValue> values;
  for (std::size_t i = 0; i < scans_.size(); ++i) {
    for (const ScanPoint& p : scans_[i].points) {
      // In the plane y = 0 exactly (DirectionFromAngles at phi 180 would leave a rounding in m).
      const double t = p.theta_s / kDegreesPerRadian;
      values.push_back({static_cast<int>(i), {std::sin(t), 0.0, std::cos(t)}, p.bsdf});
    }
  }
  return values;
}

const std::vector<InplaneScanSource::ScanPoint>& InplaneScanSource::Points(int incidence) const {
  return ScanAt(incidence).points;
}

const ScanProfile& InplaneScanSource::Forward(int incidence) const {
  return ScanAt(incidence).forward;
}

const ScanProfile& InplaneScanSource::Backward(int incidence) const {
  return ScanAt(incidence).backward;
}

}  // namespace tabscatter::authoring
