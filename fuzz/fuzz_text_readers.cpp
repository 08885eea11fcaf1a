// Fuzzes the readers of the text formats users give `build --from`, `fit` and `verify --against`
// most: angle tables (theta_i,phi_i,theta_s,phi_s,bsdf|dsf), in-plane scans
// (theta_i,theta_s,bsdf|dsf) and density grids (grid_index,row,col,density, and NumPy .npy). The
// bytes are written to a file and opened the way the tool opens it: OpenScatterFile, and for a file
// it hands back without a source (a grid, or content that matches no format) ReadDensityFile, as
// build does.
//
// An input is one byte of options and the file's bytes:
//   bits 0-1  SourceOptions::format: 0 by the content, 1 "angles", 2 "inplane", 3 "grid"
//   bit 2     the file is named input.npy rather than input.csv (the grid reader reads a file so
//             named as .npy whatever it holds)
//   bit 3     SourceOptions::isotropic (build refuses it for a grid, which is read all the same)
//   bits 4-5  1 or 2: the bytes are followed by the values of a whole set, 35 x 128 x 128 float32
//             (1) or float64 (2), every byte 0x3F, so that a .npy header the fuzzer writes can
//             reach the reading of the values (a valid set is megabytes, too long for an input)
//   bit 6     SourceOptions::reflection: the data read as a BRDF, which the source must say
//
// Reading must end in a source, a density set of 35 x 128 x 128 values, or one SourceError; any
// other exception, a crash, a sanitizer report, a hang (-timeout) or unbounded memory
// (-rss_limit_mb) is a failure, and a broken check below aborts. A refusal is one line that starts
// with the file's name, and a refusal of a text file names the line at fault ("line N: " or
// "lines N..M: ", SourceLocation::line set), save for the refusals of the file as a whole, which
// have no line to name:
//   - "the file is empty" (with or without what the header must be): nothing but blanks;
//   - "no data lines after the header": the fault is lines that are not there;
//   - a density grid's "node N is missing" and "node N row R col C is missing", found once every
//     line is read: they name the grid point instead.
// A .npy file has no lines: its refusals name what of the header or the values is wrong. XML that
// the content detection hands to the BSDF XML reader is checked for being one SourceError naming
// the file, and a source it reads is not looked at (fuzz_bsdf_xml fuzzes that reader).
//
// A source that is read holds at least one incidence, each within the hemisphere, and every value
// it measured is finite and not negative. At its first and last incidence the BSDF is finite and
// not negative on each measured direction and halfway to the next, at a few other direction
// pairs, and at each of the some 21,000 directions of the transmittance quadrature
// (transmittance.h: the default ScatterSource::Transmittance, which both readers' sources take,
// run on a wrapper that checks every value). The transmittance is not negative, and finite unless
// a value the quadrature took passes 1/512 of the largest double: the quadrature adds up its 128
// azimuths, each at most pi times the largest value, before it scales the sum by 2 pi / 128, and
// that sum may then pass the largest double even where the transmittance would not.
//
// Inputs of a few kilobytes cannot show work quadratic in a file's length; the readers were
// timed by hand on files of 25,000 to 100,000 lines of one point per incidence, the worst case of
// their grouping, and are linear.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sources/density_grid.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/sources/transmittance.h"
#include "fuzz/fuzz_support.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"

namespace {

using namespace tabscatter;
using namespace tabscatter::authoring;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken check: %s\n", what);
  std::abort();
}

constexpr std::size_t kSetValues = static_cast<std::size_t>(kTableCount) * GridSize * GridSize;
constexpr double kLargestSummable = std::numeric_limits<double>::max() / 512.0;

// The source's values passed on, each checked: what the transmittance quadrature takes.
class CheckedValues final : public ScatterSource {
 public:
  explicit CheckedValues(const ScatterSource& source) : source_(source) {}
  std::string Name() const override { return source_.Name(); }
  const std::vector<SourceIncidence>& MeasuredIncidences() const override {
    return source_.MeasuredIncidences();
  }
  bool Isotropic() const override { return source_.Isotropic(); }
  double Bsdf(int incidence, const Direction& incoming, const Direction& scattered) const override {
    const double value = source_.Bsdf(incidence, incoming, scattered);
    Require(std::isfinite(value) && value >= 0.0, "a BSDF value is finite and not negative");
    largest_ = std::max(largest_, value);
    return value;
  }
  // The largest value given so far.
  double Largest() const { return largest_; }

 private:
  const ScatterSource& source_;
  mutable double largest_ = 0.0;
};

void CheckSource(const ScatterSource& source, const std::string& path, SourceFormat format,
                 bool isotropic, bool reflection) {
  Require(source.Name() == path, "the source is named after its file");
  Require(source.Reflection() == reflection, "the source is reflection when so declared");
  const std::vector<SourceIncidence>& incidences = source.MeasuredIncidences();
  Require(!incidences.empty(), "a source read from a file has an incidence");
  for (const SourceIncidence& m : incidences) {
    Require(m.theta >= 0.0 && m.theta <= 90.0 && m.phi >= 0.0 && m.phi < 360.0,
            "an incidence lies within the hemisphere");
  }
  // An in-plane scan is isotropic by its nature; an angle table as the option says.
  Require(source.Isotropic() == (format == SourceFormat::kInplane || isotropic),
          "the source is isotropic when a scan or so declared");
  const std::vector<MeasuredValue> measured = source.MeasuredValues();
  for (const MeasuredValue& v : measured) {
    Require(std::isfinite(v.bsdf) && v.bsdf >= 0.0, "a measured value is finite, not negative");
    Require(v.scattered.n >= 0.0, "a measured value lies in the transmitted hemisphere");
  }

  const int last = static_cast<int>(incidences.size()) - 1;
  for (const int i : {0, last}) {
    const CheckedValues checked(source);
    const SourceIncidence& m = incidences[static_cast<std::size_t>(i)];
    const Direction k = DirectionFromAngles(m.theta, m.phi);
    // On every measured direction and halfway to the next, where an interpolation's pieces meet
    // and where a segment between two points close together is evaluated.
    const Direction* previous = nullptr;
    for (const MeasuredValue& v : measured) {
      if (v.incidence != i) continue;
      if (v.scattered.n > 0.0) checked.Bsdf(i, k, v.scattered);
      if (previous != nullptr) {
        const Direction& a = *previous;
        const Direction& b = v.scattered;
        const double l = a.l + b.l, mm = a.m + b.m, n = a.n + b.n;
        const double length = std::sqrt(l * l + mm * mm + n * n);
        if (length > 0.0 && n > 0.0) checked.Bsdf(i, k, {l / length, mm / length, n / length});
      }
      previous = &v.scattered;
    }
    for (const double theta : {0.0, 12.0, 47.0, 89.0}) {
      for (const double offset : {0.0, 3.0, 40.0}) {
        checked.Bsdf(i, k, DirectionFromAngles(theta, m.phi + offset));
        checked.Bsdf(i, k, DirectionFromAngles(theta + offset * 0.02, 200.0 + 3.0 * theta));
      }
    }
    checked.Bsdf(i, k, k);
    const double transmittance = HemisphericalTransmittance(checked, i, k);
    Require(transmittance >= 0.0, "the transmittance is not negative or not a number");
    Require(std::isfinite(transmittance) || checked.Largest() > kLargestSummable,
            "the transmittance of values up to 1/512 of the largest double is finite");
    if (i == last) break;
  }
}

// The refusals of a file as a whole, which name no line (see the top of the file).
bool IsWholeFileRefusal(const std::string& message, bool grid) {
  if (message.starts_with("the file is empty")) return true;
  if (message == "no data lines after the header") return true;
  return grid && message.starts_with("node ") && message.ends_with(" is missing");
}

enum class Reader { kText, kGridText, kNpy, kXml };

void CheckRefusal(const SourceError& error, const std::string& path, Reader reader) {
  const std::string what = error.what();
  Require(error.Source() == path && what.starts_with(path + ": "), "a refusal names the file");
  Require(what.find('\n') == std::string::npos, "a refusal is one line");
  if (reader == Reader::kNpy || reader == Reader::kXml) return;
  const std::string place = what.substr(path.size() + 2);
  const bool names_line = place.starts_with("line ") || place.starts_with("lines ");
  Require(names_line == (error.Where().line > 0), "a line is named exactly when it is set");
  if (names_line) return;
  if (IsWholeFileRefusal(error.Message(), reader == Reader::kGridText)) return;
  std::fprintf(stderr, "a refusal without a line: %s\n", what.c_str());
  std::abort();
}

const std::string& Directory() {
  static const std::string directory = fuzzing::MakeTempDirectory("fuzz-text-readers");
  return directory;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size,
               std::size_t body) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(data, 1, size, file) == size;
  if (written && body > 0) {
    static const std::vector<unsigned char> values(kSetValues * 8, 0x3F);
    written = std::fwrite(values.data(), 1, body, file) == body;
  }
  if (file == nullptr || !written || std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

bool StartsWithNpyMagic(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size).starts_with("\x93NUMPY");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  static const char* const kFormats[] = {"", "angles", "inplane", "grid"};
  SourceOptions options;
  options.format = kFormats[flags & 3];
  options.isotropic = (flags & 8) != 0;
  options.reflection = (flags & 64) != 0;
  const bool npy_name = (flags & 4) != 0;
  const int body_kind = (flags >> 4) & 3;
  const std::size_t body = body_kind == 1 ? kSetValues * 4 : body_kind == 2 ? kSetValues * 8 : 0;
  const std::string path = Directory() + (npy_name ? "/input.npy" : "/input.csv");
  WriteFile(path, data + 1, size - 1, body);

  // The reader that will take the file, for what its refusals must name.
  SourceFormat format = SourceFormat::kGrid;
  if (!options.format.empty()) {
    format = SourceFormatFromName(options.format);
  } else {
    try {
      format = DetectSourceFormat(path);
    } catch (const SourceError&) {
      format = SourceFormat::kGrid;  // handed on to the grid reader
    }
  }
  const bool npy = StartsWithNpyMagic(data + 1, size - 1) || npy_name;
  const Reader reader = format == SourceFormat::kKlems  ? Reader::kXml
                        : format != SourceFormat::kGrid ? Reader::kText
                        : npy                           ? Reader::kNpy
                                                        : Reader::kGridText;
  try {
    const OpenedFile opened = OpenScatterFile(path, options);
    if (opened.source) {
      Require(format != SourceFormat::kGrid, "a grid has no source");
      if (format != SourceFormat::kKlems)
        CheckSource(*opened.source, path, format, options.isotropic, options.reflection);
    } else {
      Require(format == SourceFormat::kGrid, "a file handed back without a source is a grid");
      const DensitySet density = ReadDensityFile(path);
      Require(density.size() == kSetValues, "a density set has 35 x 128 x 128 values");
    }
  } catch (const SourceError& error) {
    CheckRefusal(error, path, reader);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "not a SourceError: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "an exception that is no std::exception\n");
    std::abort();
  }
  return 0;
}
