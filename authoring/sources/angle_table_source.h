// A BSDF measured in angle space and read from a CSV table: one line per measured point,
//
//   theta_i,phi_i,theta_s,phi_s,bsdf        (or theta_i,phi_i,theta_s,phi_s,dsf)
//
// in degrees, any number of incidences in any order. All four angles describe directions of
// TRAVEL in the library's frame (scatter_source.h): the incoming ray travels along
// DirectionFromAngles(theta_i, phi_i), the scattered one along DirectionFromAngles(theta_s,
// phi_s), so the straight-through ray is theta_s = theta_i, phi_s = phi_i. A BRDF (reflection)
// is written in the frame of the side the light comes from, (theta_i, phi_i) naming the specular
// ray, which lies at theta_s = theta_i, phi_s = phi_i as the straight-through ray does: the light
// itself comes from (theta_i, phi_i + 180). A "dsf" column holds BSDF x cos(theta_s); it is
// divided by cos(theta_s) once, as the line is read.
//
// Points belong to one incidence when their (theta_i, phi_i) agree within 1e-9 degrees; at
// theta_i = 0 the azimuth is moot and every phi_i is the same incidence. Likewise every point at
// theta_s = 0 is the one direction along the normal: such points are merged into one, their
// values averaged. An azimuth of 360 is taken as 0.
//
// Each incidence is interpolated, by the layout of its points, as a regular (theta_s, phi_s) grid
// (bilinear) or as scattered points (a local linear fit over the nearest ones); outside its
// measured theta_s range the BSDF is 0 (angle_interpolation.h).
// Refused, with one line naming the file, the line and the value: a blank file, a missing or wrong
// header, a line with too few or too many fields, a field that is not a whole number (junk, spaces
// inside, not a number, infinite, out of range), a negative value, theta outside 0..90 or phi
// outside 0..360, a nonzero dsf at theta_s = 90 (it has no BSDF) or so near it that
// dsf / cos(theta_s) passes the largest double, the same direction given twice
// for one incidence, and an incidence with fewer than 4 distinct directions or a single theta_s.
// Blank lines and lines starting with '#' are skipped; a UTF-8 byte order mark and CRLF line ends
// are accepted; spaces and tabs around a field are ignored (the CSV itself: csv_table.h).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/scatter_source.h"

namespace tabscatter::authoring {

class AngleInterpolator;  // angle_interpolation.h
class TableRows;          // csv_table.h

class AngleTableSource final : public ScatterSource {
 public:
  // Reads and checks the whole file. `isotropic` declares the data rotationally symmetric about
  // the normal, `reflection` a BRDF measured on the side the light comes from (the angles in the
  // same frame: the specular ray at theta_s = theta_i, phi_s = phi_i). Throws SourceError naming
  // the file, line and value at fault. Data that peak at phi_s = phi_i + 180 are warned of
  // (PeakConventionWarning).
  static std::unique_ptr<AngleTableSource> Read(const std::string& path, bool isotropic,
                                                bool reflection = false);

  // The same from the file's text; `name` stands for the file in messages.
  static std::unique_ptr<AngleTableSource> Parse(std::string_view text, const std::string& name,
                                                 bool isotropic, bool reflection = false);

  // The same from arrays in memory, the five columns theta_i, phi_i, theta_s, phi_s and the
  // value (BSDF, or with `dsf` BSDF x cos(theta_s)), point i the i-th of each: the same checks and
  // the same source as a file of those numbers, faults named by point ("NAME: point 17: ...").
  static std::unique_ptr<AngleTableSource> FromArrays(
      std::span<const std::span<const double>> columns, bool dsf, const std::string& name,
      bool isotropic, bool reflection = false);

  // The reader itself, over rows from either (csv_table.h).
  static std::unique_ptr<AngleTableSource> FromRows(TableRows& rows, const std::string& name,
                                                    bool isotropic, bool reflection = false);

  ~AngleTableSource() override;

  std::string Name() const override { return name_; }
  std::vector<std::string> Warnings() const override { return warnings_; }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override { return incidences_; }
  bool Isotropic() const override { return isotropic_; }
  // `incoming` is not used: the data of measured incidence `incidence` answer. Throws
  // std::out_of_range for an index outside MeasuredIncidences().
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override;
  // Every point as read (the points along the normal merged into one); a value given as dsf is
  // the BSDF it was turned into.
  std::vector<MeasuredValue> MeasuredValues() const override;

  // True when incidence `incidence` was read as a regular (theta_s, phi_s) grid, false when its
  // points are interpolated as scattered points.
  bool IsRegularGrid(int incidence) const;
  // How incidence `incidence` is interpolated, for reports: "regular grid of 19 theta_s x 36
  // phi_s" or "4000 scattered points".
  std::string Layout(int incidence) const;

 private:
  AngleTableSource() = default;

  std::string name_;
  bool isotropic_ = false;
  std::vector<SourceIncidence> incidences_;
  std::vector<std::unique_ptr<AngleInterpolator>> interpolators_;
  std::vector<std::string> warnings_;
};

}  // namespace tabscatter::authoring
