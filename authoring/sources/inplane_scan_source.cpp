#include "authoring/sources/inplane_scan_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "authoring/sources/source_files.h"
#include "authoring/sources/text_fields.h"

namespace tabscatter::authoring {

namespace {

enum Column { kThetaI, kThetaS, kValue, kColumnCount };
constexpr std::array<const char*, kColumnCount> kColumnNames = {"theta_i", "theta_s", "bsdf"};

double SinDegrees(double degrees) { return std::sin(degrees / kDegreesPerRadian); }

// log BSDF interpolated linearly between two values (either may be 0, then linearly in the value
// itself) at fraction t from a to b.
double LogLinear(double a, double b, double t) {
  if (a > 0.0 && b > 0.0) return a * std::exp(t * std::log(b / a));
  return a + t * (b - a);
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
    if (values_[k] > 0.0 && values_[k + 1] > 0.0) {
      slope_[k] = std::log(values_[k + 1] / values_[k]) / (log_rho_[k + 1] - log_rho_[k]);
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
  if (v0 > 0.0 && v1 > 0.0) return v0 * std::exp(slope_[k] * (log_rho - log_rho_[k]));
  return v0 + (rho - rho_[k]) / (rho_[k + 1] - rho_[k]) * (v1 - v0);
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
    values.push_back(scale * other.values_[k]);
  }
  return ScanProfile(std::move(rho), std::move(values));
}

std::unique_ptr<InplaneScanSource> InplaneScanSource::Read(const std::string& path) {
  const std::string text = ReadSourceFile(path);
  return Parse(text, path);
}

std::unique_ptr<InplaneScanSource> InplaneScanSource::Parse(std::string_view text,
                                                            const std::string& name) {
  text = WithoutByteOrderMark(text);
  std::unique_ptr<InplaneScanSource> source(new InplaneScanSource);
  source->name_ = name;

  TextLines lines(text);
  const auto at_line = [&](std::size_t number) {
    return name + ": line " + std::to_string(number) + ": ";
  };

  const std::string expected_header =
      "the header must be theta_i,theta_s,bsdf (or theta_i,theta_s,dsf)";
  std::string_view header;
  if (!lines.Next(header)) throw SourceError(name + ": the file is empty; " + expected_header);
  std::array<std::string_view, kColumnCount> fields;
  std::size_t field_count = 0;
  bool values_are_dsf = false;
  {
    bool header_ok = SplitFields(header, fields, field_count) && fields[kThetaI] == "theta_i" &&
                     fields[kThetaS] == "theta_s";
    if (header_ok) {
      const std::string_view last = fields[kValue];
      values_are_dsf = last == "dsf";
      header_ok = values_are_dsf || last == "bsdf";
    }
    if (!header_ok)
      throw SourceError(at_line(1) + expected_header + ", not '" + std::string(header) + "'");
  }
  const char* value_name = values_are_dsf ? "dsf" : "bsdf";

  // The blocks of lines, one per incidence, each with the line where it starts and ends.
  struct Block {
    double theta_i = 0.0;
    std::size_t first_line = 0, last_line = 0;
    std::vector<ScanPoint> points;
    int direction = 0;  // +1 ascending theta_s, -1 descending, 0 not known yet
  };
  std::vector<Block> blocks;
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view content = TrimBlanks(line);
    if (content.empty() || content.front() == '#') continue;
    if (!SplitFields(line, fields, field_count)) {
      if (field_count == kValue) {
        throw SourceError(at_line(lines.Number()) + value_name +
                          " is missing (2 fields, expected 3)");
      }
      throw SourceError(at_line(lines.Number()) + std::to_string(field_count) +
                        " fields, expected 3 (theta_i,theta_s," + value_name + ")");
    }
    std::array<double, kColumnCount> number{};
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      const NumberFault fault = ParseNumber(fields[c], number[c]);
      if (fault != NumberFault::kNone) {
        std::string message =
            at_line(lines.Number()) + (c == kValue ? value_name : kColumnNames[c]);
        if (fault != NumberFault::kMissing) message += " '" + std::string(fields[c]) + "'";
        throw SourceError(message + " " + NumberFaultText(fault));
      }
    }
    const double theta_i = number[kThetaI], theta_s = number[kThetaS];
    if (theta_i < 0.0 || theta_i > 90.0) {
      throw SourceError(
          at_line(lines.Number()) + "theta_i " + FormatNumber(theta_i) +
          " lies outside 0..90 degrees (the incoming ray travels toward +x; for a scan at "
          "negative theta_i turn the signs of theta_i and theta_s)");
    }
    if (theta_s < -90.0 || theta_s > 90.0) {
      throw SourceError(at_line(lines.Number()) + "theta_s " + FormatNumber(theta_s) +
                        " lies outside -90..90 degrees");
    }
    double bsdf = number[kValue];
    if (bsdf < 0.0)
      throw SourceError(at_line(lines.Number()) + value_name + " " + FormatNumber(bsdf) +
                        " is negative");
    if (values_are_dsf) {
      // BSDF x cos(theta_s) turned into the BSDF here, once; along the surface only 0 has one.
      if (std::fabs(theta_s) == 90.0) {
        if (bsdf != 0.0) {
          throw SourceError(at_line(lines.Number()) + "dsf " + FormatNumber(bsdf) + " at theta_s=" +
                            FormatNumber(theta_s) + " has no BSDF (cos(theta_s) = 0)");
        }
      } else {
        bsdf /= std::cos(theta_s / kDegreesPerRadian);
      }
    }

    if (blocks.empty() || blocks.back().theta_i != theta_i) {
      for (const Block& b : blocks) {
        if (b.theta_i == theta_i) {
          throw SourceError(at_line(lines.Number()) + "theta_i=" + FormatNumber(theta_i) +
                            " again, after another incidence (its scan is lines " +
                            std::to_string(b.first_line) + ".." + std::to_string(b.last_line) +
                            "); give each incidence's scan as one block of lines");
        }
      }
      blocks.push_back(Block{theta_i, lines.Number(), lines.Number(), {}, 0});
    }
    Block& block = blocks.back();
    if (!block.points.empty()) {
      const ScanPoint& previous = block.points.back();
      if (theta_s == previous.theta_s) {
        throw SourceError(at_line(lines.Number()) + "theta_s=" + FormatNumber(theta_s) +
                          " is given twice for theta_i=" + FormatNumber(theta_i) + " (also line " +
                          std::to_string(previous.line) + ")");
      }
      const int step = theta_s > previous.theta_s ? 1 : -1;
      if (block.direction == 0) block.direction = step;
      if (step != block.direction) {
        throw SourceError(at_line(lines.Number()) + "theta_s=" + FormatNumber(theta_s) +
                          " after theta_s=" + FormatNumber(previous.theta_s) + " (line " +
                          std::to_string(previous.line) + "): the scan of theta_i=" +
                          FormatNumber(theta_i) + " must run one way, " +
                          (block.direction > 0 ? "ascending" : "descending") + " as it began");
      }
    }
    block.points.push_back({theta_s, bsdf, lines.Number()});
    block.last_line = lines.Number();
  }
  if (blocks.empty()) throw SourceError(name + ": no data lines after the header");

  for (Block& block : blocks) {
    if (block.direction < 0) std::reverse(block.points.begin(), block.points.end());
    const std::string where = name + ": lines " + std::to_string(block.first_line) + ".." +
                              std::to_string(block.last_line) +
                              ": the scan of theta_i=" + FormatNumber(block.theta_i);
    const double low = block.points.front().theta_s, high = block.points.back().theta_s;
    if (!(low < block.theta_i && high > block.theta_i)) {
      const bool reaches = low == block.theta_i || high == block.theta_i;
      throw SourceError(where + " runs over theta_s " + FormatNumber(low) + ".." +
                        FormatNumber(high) + (reaches ? " and ends on" : " and never reaches") +
                        " the straight-through ray theta_s=" + FormatNumber(block.theta_i) +
                        "; it needs points on both sides of it");
    }

    // The two sides as profiles in rho, each from its innermost point outward.
    Scan scan;
    scan.beta0 = SinDegrees(block.theta_i);
    std::vector<double> forward_rho{0.0}, forward_value{0.0}, backward_rho{0.0},
        backward_value{0.0};
    bool has_centre = false;
    for (const ScanPoint& p : block.points) {
      const double offset = SinDegrees(p.theta_s) - scan.beta0;
      if (p.theta_s == block.theta_i) {
        has_centre = true;
        forward_value[0] = backward_value[0] = p.bsdf;
        continue;
      }
      std::vector<double>& rho = offset > 0.0 ? forward_rho : backward_rho;
      std::vector<double>& value = offset > 0.0 ? forward_value : backward_value;
      const double distance = std::fabs(offset);
      // A theta_s a hair from theta_i can share its direction cosine; the profile needs it apart.
      if (!(distance > 0.0)) {
        throw SourceError(
            name + ": line " + std::to_string(p.line) + ": theta_s=" + FormatNumber(p.theta_s) +
            " is the straight-through direction to double precision, yet not theta_i=" +
            FormatNumber(block.theta_i));
      }
      rho.push_back(distance);
      value.push_back(p.bsdf);
    }
    // Points toward -x come innermost last: the backward side is read from the straight-through
    // ray outward.
    std::reverse(backward_rho.begin() + 1, backward_rho.end());
    std::reverse(backward_value.begin() + 1, backward_value.end());
    for (std::size_t k = 2; k < forward_rho.size(); ++k) {
      if (!(forward_rho[k] > forward_rho[k - 1])) {
        throw SourceError(
            where + ": two theta_s on the forward side are the same direction to double precision");
      }
    }
    for (std::size_t k = 2; k < backward_rho.size(); ++k) {
      if (!(backward_rho[k] > backward_rho[k - 1])) {
        throw SourceError(
            where +
            ": two theta_s on the backward side are the same direction to double precision");
      }
    }
    if (!has_centre) {
      // The straight-through value interpolated across the gap in direction cosine between the
      // innermost points of the two sides.
      const double t = backward_rho[1] / (backward_rho[1] + forward_rho[1]);
      forward_value[0] = backward_value[0] = LogLinear(backward_value[1], forward_value[1], t);
    }
    const ScanProfile forward(std::move(forward_rho), std::move(forward_value));
    const ScanProfile backward(std::move(backward_rho), std::move(backward_value));
    scan.forward = forward.ContinuedWith(backward);
    scan.backward = backward.ContinuedWith(forward);
    scan.points = std::move(block.points);
    source->incidences_.push_back({block.theta_i, 0.0});
    source->scans_.push_back(std::move(scan));
  }
  return source;
}

const InplaneScanSource::Scan& InplaneScanSource::ScanAt(int incidence) const {
  if (incidence < 0 || static_cast<std::size_t>(incidence) >= scans_.size()) {
    throw std::out_of_range(name_ + ": no measured incidence " + std::to_string(incidence));
  }
  return scans_[static_cast<std::size_t>(incidence)];
}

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
