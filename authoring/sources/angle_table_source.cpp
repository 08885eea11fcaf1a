#include "authoring/sources/angle_table_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

#include "authoring/sources/angle_interpolation.h"
#include "authoring/sources/csv_table.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/support/parallel.h"

namespace tabscatter::authoring {

namespace {

constexpr double kSameIncidenceDegrees = 1e-9;
enum Column { kThetaI, kPhiI, kThetaS, kPhiS, kValue, kColumnCount };
constexpr std::array<std::string_view, kValue> kColumns = {"theta_i", "phi_i", "theta_s", "phi_s"};
constexpr CsvTableLayout kLayout{.columns = kColumns};

// A measured point as checked: the incidence it belongs to and the point, its value a BSDF.
struct TablePoint {
  SourceIncidence incidence;
  MeasuredPoint point;
};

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

// The row the table gave last, checked: theta in 0..90, phi in 0..360 (360 taken as 0), the value
// not negative and, given as dsf, turned into the BSDF.
TablePoint CheckedPoint(std::array<double, kColumnCount> number, const TableRows& table,
                        const std::string& name) {
  const SourceLocation here = table.Where();
  for (const std::size_t c : {kThetaI, kThetaS}) {
    if (number[c] < 0.0 || number[c] > 90.0) {
      throw SourceError(
          name, here,
          fmt::format("{} {} lies outside 0..90 degrees", kColumns[c], FormatNumber(number[c])));
    }
  }
  for (const std::size_t c : {kPhiI, kPhiS}) {
    if (number[c] < 0.0 || number[c] > 360.0) {
      throw SourceError(
          name, here,
          fmt::format("{} {} lies outside 0..360 degrees", kColumns[c], FormatNumber(number[c])));
    }
    if (number[c] == 360.0) number[c] = 0.0;
  }
  double bsdf = number[kValue];
  if (bsdf < 0.0) {
    throw SourceError(name, here,
                      fmt::format("{} {} is negative", table.ValueName(), FormatNumber(bsdf)));
  }
  if (table.ValuesAreDsf()) {
    // The column holds BSDF x cos(theta_s): the BSDF is recovered here, once, and everything after
    // this works with the BSDF itself. Along the surface (theta_s = 90) cos is 0 and only a zero
    // value has a BSDF.
    if (number[kThetaS] == 90.0) {
      if (bsdf != 0.0) {
        throw SourceError(
            name, here,
            fmt::format("dsf {} at theta_s=90 has no BSDF (cos(theta_s) = 0)", FormatNumber(bsdf)));
      }
    } else {
      bsdf /= std::cos(number[kThetaS] / kDegreesPerRadian);
      // A hair from the horizon cos(theta_s) is so small that a large dsf has no BSDF a double
      // can hold.
      if (!std::isfinite(bsdf)) {
        throw SourceError(name, here,
                          fmt::format("dsf {} at theta_s={} gives a BSDF beyond the range of a "
                                      "double (dsf / cos(theta_s))",
                                      FormatNumber(number[kValue]), FormatNumber(number[kThetaS])));
      }
    }
  }
  // At theta_i = 0 every azimuth is the same incidence.
  const SourceIncidence incidence{number[kThetaI], number[kThetaI] == 0.0 ? 0.0 : number[kPhiI]};
  return {incidence, {number[kThetaS], number[kPhiS], bsdf, here.line}};
}

// Points grouped by incidence, in the order the incidences first appear: points belong to one
// incidence when their (theta_i, phi_i) agree within kSameIncidenceDegrees, the first incidence
// that agrees when several do.
class IncidenceGroups {
 public:
  void Add(const TablePoint& p) {
    // The lines of one incidence mostly come together: the last line's group is tried first.
    if (groups_.empty() || !Same(groups_[last_], p)) last_ = FirstSame(p);
    groups_[last_].points.push_back(p.point);
  }

  std::vector<IncidencePoints>& Groups() { return groups_; }

 private:
  // The incidences are kept in cells of twice the tolerance, so that every group that agrees with
  // a point lies in the point's cell or one of its eight neighbours: a point is put with its
  // group in time independent of how many incidences the file has (a file of a point per
  // incidence would otherwise take time quadratic in its length).
  using Cell = std::pair<std::int64_t, std::int64_t>;

  static bool Same(const IncidencePoints& g, const TablePoint& p) {
    return std::fabs(g.incidence.theta - p.incidence.theta) <= kSameIncidenceDegrees &&
           std::fabs(g.incidence.phi - p.incidence.phi) <= kSameIncidenceDegrees;
  }

  static Cell CellOf(const SourceIncidence& incidence) {
    constexpr double kCell = 2.0 * kSameIncidenceDegrees;
    return {static_cast<std::int64_t>(std::floor(incidence.theta / kCell)),
            static_cast<std::int64_t>(std::floor(incidence.phi / kCell))};
  }

  // The first group that agrees with `p`, made when there is none.
  std::size_t FirstSame(const TablePoint& p) {
    const Cell cell = CellOf(p.incidence);
    std::size_t first = groups_.size();
    for (std::int64_t dt = -1; dt <= 1; ++dt) {
      for (std::int64_t dp = -1; dp <= 1; ++dp) {
        const auto found = cells_.find({cell.first + dt, cell.second + dp});
        if (found == cells_.end()) continue;
        for (const std::size_t g : found->second) {
          if (g < first && Same(groups_[g], p)) first = g;
        }
      }
    }
    if (first == groups_.size()) {
      groups_.push_back(IncidencePoints{p.incidence, p.point.line, {}});
      cells_[cell].push_back(first);
    }
    return first;
  }

  std::vector<IncidencePoints> groups_;
  std::map<Cell, std::vector<std::size_t>> cells_;
  std::size_t last_ = 0;
};

// Each group's interpolator, in the groups' order. The interpolators (sorting, grid detection,
// k-d trees) are independent: they are built on every core. A fault is reported for the first
// incidence in file order that has one, whatever order the threads ran in.
std::vector<std::unique_ptr<AngleInterpolator>> InterpolateAll(std::vector<IncidencePoints>& groups,
                                                               const std::string& name,
                                                               Places places) {
  std::vector<std::unique_ptr<AngleInterpolator>> built(groups.size());
  std::vector<std::exception_ptr> faults(groups.size());
  ParallelFor(static_cast<int>(groups.size()), 0, [&](int g) {
    try {
      built[g] = InterpolateIncidence(name, groups[g].incidence, groups[g].first_line,
                                      groups[g].points, places);
    } catch (...) {
      faults[g] = std::current_exception();
    }
  });
  for (const std::exception_ptr& fault : faults) {
    if (fault) std::rethrow_exception(fault);
  }
  return built;
}

}  // namespace

AngleTableSource::~AngleTableSource() = default;

std::unique_ptr<AngleTableSource> AngleTableSource::Read(const std::string& path, bool isotropic,
                                                         bool reflection) {
  const std::string text = ReadSourceFile(path);
  return Parse(text, path, isotropic, reflection);
}

std::unique_ptr<AngleTableSource> AngleTableSource::Parse(std::string_view text,
                                                          const std::string& name, bool isotropic,
                                                          bool reflection) {
  CsvTableReader table(text, name, kLayout);
  return FromRows(table, name, isotropic, reflection);
}

std::unique_ptr<AngleTableSource> AngleTableSource::FromArrays(
    std::span<const std::span<const double>> columns, bool dsf, const std::string& name,
    bool isotropic, bool reflection) {
  ArrayTableRows rows(columns, dsf, name, kLayout);
  return FromRows(rows, name, isotropic, reflection);
}

std::unique_ptr<AngleTableSource> AngleTableSource::FromRows(TableRows& table,
                                                             const std::string& name,
                                                             bool isotropic, bool reflection) {
  // Each row is read, checked and put with its incidence before the next is read: the first
  // fault in the file is the one reported.
  IncidenceGroups incidences;
  std::array<double, kColumnCount> row{};
  while (table.Next(row)) incidences.Add(CheckedPoint(row, table, name));

  std::unique_ptr<AngleTableSource> source(new AngleTableSource);
  source->name_ = name;
  source->isotropic_ = isotropic;
  source->interpolators_ = InterpolateAll(incidences.Groups(), name, table.Counted());
  for (const IncidencePoints& group : incidences.Groups())
    source->incidences_.push_back(group.incidence);
  source->SetReflection(reflection);
  const std::string warning =
      PeakConventionWarning(*source, {.specular = "theta_s = theta_i, phi_s = phi_i",
                                      .other = "theta_s = theta_i, phi_s = phi_i + 180",
                                      .azimuths = true,
                                      .remedy = "if the file names phi_i by where the source "
                                                "stands, add 180 to every phi_i"});
  if (!warning.empty()) source->warnings_.push_back(warning);
  return source;
}

double AngleTableSource::Bsdf(int incidence, const Direction&, const Direction& scattered) const {
  if (incidence < 0 || static_cast<std::size_t>(incidence) >= interpolators_.size()) {
    throw std::out_of_range(fmt::format("{}: no measured incidence {}", name_, incidence));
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
