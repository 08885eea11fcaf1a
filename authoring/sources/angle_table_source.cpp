#include "authoring/sources/angle_table_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

#include "authoring/sources/angle_interpolation.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/text_fields.h"
#include "authoring/support/parallel.h"

namespace tabscatter::authoring {

namespace {

constexpr double kSameIncidenceDegrees = 1e-9;
enum Column { kThetaI, kPhiI, kThetaS, kPhiS, kValue, kColumnCount };
constexpr std::array<const char*, kColumnCount> kColumnNames = {"theta_i", "phi_i", "theta_s",
                                                                "phi_s", "bsdf"};

struct IncidencePoints {
  SourceIncidence incidence;
  std::size_t first_line = 0;
  std::vector<MeasuredPoint> points;
};

// The polar angle and azimuth (degrees, azimuth in [0, 360)) of a unit direction.
void AnglesOf(const Direction& d, double& theta, double& phi) {
  theta = std::acos(std::clamp(d.n, -1.0, 1.0)) * kDegreesPerRadian;
  phi = std::atan2(d.m, d.l) * kDegreesPerRadian;
  if (phi < 0.0) phi += 360.0;
  if (phi >= 360.0) phi = 0.0;
}

}  // namespace

AngleTableSource::~AngleTableSource() = default;

std::unique_ptr<AngleTableSource> AngleTableSource::Read(const std::string& path, bool isotropic) {
  const std::string text = ReadSourceFile(path);
  return Parse(text, path, isotropic);
}

std::unique_ptr<AngleTableSource> AngleTableSource::Parse(std::string_view text,
                                                          const std::string& name, bool isotropic) {
  if (IsBlankText(text)) throw SourceError(name + ": the file is empty");
  text = WithoutByteOrderMark(text);
  std::unique_ptr<AngleTableSource> source(new AngleTableSource);
  source->name_ = name;
  source->isotropic_ = isotropic;

  TextLines lines(text);
  const auto at_line = [&](std::size_t number) {
    return name + ": line " + std::to_string(number) + ": ";
  };

  // The header names the columns; the last says whether values are BSDF or BSDF x cos(theta_s).
  std::string_view header;
  const std::string expected_header =
      "the header must be theta_i,phi_i,theta_s,phi_s,bsdf (or theta_i,phi_i,theta_s,phi_s,dsf)";
  lines.Next(header);
  std::array<std::string_view, kColumnCount> fields;
  std::size_t field_count = 0;
  bool values_are_dsf = false;
  {
    bool header_ok = SplitFields(header, fields, field_count);
    for (std::size_t c = 0; header_ok && c < kValue; ++c) header_ok = fields[c] == kColumnNames[c];
    if (header_ok) {
      const std::string_view last = fields[kValue];
      values_are_dsf = last == "dsf";
      header_ok = values_are_dsf || last == "bsdf";
    }
    if (!header_ok) {
      throw SourceError(at_line(1) + expected_header + ", not '" + std::string(header) + "'");
    }
  }
  const char* value_name = values_are_dsf ? "dsf" : "bsdf";

  std::vector<IncidencePoints> groups;
  std::size_t last_group = 0;
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view content = TrimBlanks(line);
    if (content.empty() || content.front() == '#') continue;
    if (!SplitFields(line, fields, field_count)) {
      if (field_count == kValue) {
        throw SourceError(at_line(lines.Number()) + value_name +
                          " is missing (4 fields, expected 5)");
      }
      throw SourceError(at_line(lines.Number()) + std::to_string(field_count) +
                        " fields, expected 5 (theta_i,phi_i,theta_s,phi_s," + value_name + ")");
    }
    std::array<double, kColumnCount> number{};
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      const NumberFault fault = ParseNumber(fields[c], number[c]);
      if (fault != NumberFault::kNone) {
        const char* column = c == kValue ? value_name : kColumnNames[c];
        std::string message = at_line(lines.Number()) + column;
        if (fault != NumberFault::kMissing) message += " '" + std::string(fields[c]) + "'";
        throw SourceError(message + " " + NumberFaultText(fault));
      }
    }
    for (const std::size_t c : {kThetaI, kThetaS}) {
      if (number[c] < 0.0 || number[c] > 90.0) {
        throw SourceError(at_line(lines.Number()) + kColumnNames[c] + " " +
                          FormatNumber(number[c]) + " lies outside 0..90 degrees");
      }
    }
    for (const std::size_t c : {kPhiI, kPhiS}) {
      if (number[c] < 0.0 || number[c] > 360.0) {
        throw SourceError(at_line(lines.Number()) + kColumnNames[c] + " " +
                          FormatNumber(number[c]) + " lies outside 0..360 degrees");
      }
      if (number[c] == 360.0) number[c] = 0.0;
    }
    if (number[kValue] < 0.0) {
      throw SourceError(at_line(lines.Number()) + value_name + " " + FormatNumber(number[kValue]) +
                        " is negative");
    }
    double bsdf = number[kValue];
    if (values_are_dsf) {
      // The column holds BSDF x cos(theta_s): the BSDF is recovered here, once, and everything
      // after this line works with the BSDF itself. Along the surface (theta_s = 90) cos is 0 and
      // only a zero value has a BSDF.
      if (number[kThetaS] == 90.0) {
        if (bsdf != 0.0) {
          throw SourceError(at_line(lines.Number()) + "dsf " + FormatNumber(bsdf) +
                            " at theta_s=90 has no BSDF (cos(theta_s) = 0)");
        }
      } else {
        bsdf /= std::cos(number[kThetaS] / kDegreesPerRadian);
      }
    }
    // At theta_i = 0 every azimuth is the same incidence.
    const SourceIncidence incidence{number[kThetaI], number[kThetaI] == 0.0 ? 0.0 : number[kPhiI]};
    const auto same = [&](const IncidencePoints& g) {
      return std::fabs(g.incidence.theta - incidence.theta) <= kSameIncidenceDegrees &&
             std::fabs(g.incidence.phi - incidence.phi) <= kSameIncidenceDegrees;
    };
    if (groups.empty() || !same(groups[last_group])) {
      const auto found = std::find_if(groups.begin(), groups.end(), same);
      if (found == groups.end()) {
        groups.push_back(IncidencePoints{incidence, lines.Number(), {}});
        last_group = groups.size() - 1;
      } else {
        last_group = static_cast<std::size_t>(found - groups.begin());
      }
    }
    groups[last_group].points.push_back({number[kThetaS], number[kPhiS], bsdf, lines.Number()});
  }
  if (groups.empty()) throw SourceError(name + ": no data lines after the header");

  // The incidences' interpolators (sorting, grid detection, k-d trees) are independent: they are
  // built on every core. A fault is reported for the first incidence in file order that has one,
  // whatever order the threads ran in.
  std::vector<std::unique_ptr<AngleInterpolator>> built(groups.size());
  std::vector<std::exception_ptr> faults(groups.size());
  ParallelFor(static_cast<int>(groups.size()), 0, [&](int g) {
    try {
      built[g] =
          InterpolateIncidence(name, groups[g].incidence, groups[g].first_line, groups[g].points);
    } catch (...) {
      faults[g] = std::current_exception();
    }
  });
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (faults[g]) std::rethrow_exception(faults[g]);
    source->interpolators_.push_back(std::move(built[g]));
    source->incidences_.push_back(groups[g].incidence);
  }
  return source;
}

double AngleTableSource::Bsdf(int incidence, const Direction&, const Direction& scattered) const {
  if (incidence < 0 || static_cast<std::size_t>(incidence) >= interpolators_.size()) {
    throw std::out_of_range(name_ + ": no measured incidence " + std::to_string(incidence));
  }
  if (!(scattered.n > 0.0)) return 0.0;
  double theta = 0.0, phi = 0.0;
  AnglesOf(scattered, theta, phi);
  return interpolators_[static_cast<std::size_t>(incidence)]->Evaluate(scattered, theta, phi);
}

std::vector<MeasuredValue> AngleTableSource::MeasuredValues() const {
  std::vector<MeasuredValue> values;
  for (std::size_t i = 0; i < interpolators_.size(); ++i) {
    interpolators_[i]->AppendMeasured(static_cast<int>(i), values);
  }
  return values;
}

bool AngleTableSource::IsRegularGrid(int incidence) const {
  return interpolators_.at(static_cast<std::size_t>(incidence))->IsRegularGrid();
}

std::string AngleTableSource::Layout(int incidence) const {
  return interpolators_.at(static_cast<std::size_t>(incidence))->Layout();
}

}  // namespace tabscatter::authoring
