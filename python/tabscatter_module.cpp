// The Python module tabscatter._tabscatter: the authoring code, the library and the tool's
// commands as Python calls them, with numpy arrays in and out. Nothing here computes what the tool
// computes: every call forwards to the function the tool's command calls (build_command.h,
// trace_command.h, verify_against.h, fit_command.h, set_output.h, show_command.h), and what is
// left is the conversion of arguments and results, the errors as Python exceptions, and the
// interpreter's own needs: the GIL released while the work runs, progress and Ctrl-C checked on
// the calling thread (authoring/support/parallel.h WorkWatch).
#include <dlfcn.h>
#include <fmt/format.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "authoring/sources/angle_table_source.h"
#include "authoring/sources/density_grid.h"
#include "authoring/sources/inplane_scan_source.h"
#include "authoring/sources/source_error.h"
#include "authoring/sources/source_files.h"
#include "authoring/support/parallel.h"
#include "host_calling/scatter_library.h"
#include "host_interface/tabscatter_version.h"
#include "scatter_model/geometry.h"
#include "scatter_model/scatter_model.h"
#include "tools/commands/build_command.h"
#include "tools/commands/check_command.h"
#include "tools/commands/fit_command.h"
#include "tools/commands/models.h"
#include "tools/commands/scan_tail.h"
#include "tools/commands/set_output.h"
#include "tools/commands/set_record.h"
#include "tools/commands/show_command.h"
#include "tools/commands/trace_command.h"
#include "tools/commands/trace_runner.h"
#include "tools/commands/verify_against.h"
#include "tools/support/host_library.h"
#include "tools/support/tool_error.h"

namespace py = pybind11;

namespace tabscatter::python {

namespace {

using authoring::ScatterSource;
using authoring::SourceFormat;

// What the module's sets record as their maker (the set's record, set_record.h).
constexpr const char* kMadeBy = "tabscatter " TABSCATTER_VERSION " (Python)";

// ---- Errors ---------------------------------------------------------------------------------

// tabscatter.SourceError, tabscatter.TableSetError, tabscatter.ToolError: made at import.
PyObject* g_source_error = nullptr;
// Borrowed pointers, like the one above and the one below: the static py::exception objects in
// PYBIND11_MODULE own the types, so nothing here releases them. They are null until the import has
// got that far, and the translator that uses them is registered only after they are set.
PyObject* g_table_set_error = nullptr;
PyObject* g_tool_error = nullptr;

// Text from C++ as Python str: UTF-8, a byte that is none (a Linux file name in another encoding)
// kept as Python keeps such bytes of file names (surrogateescape), so nothing is lost or refused.
py::str Text(const std::string& text) {
  // The byte 0xE9 on its own, which is not UTF-8, becomes the code point U+DCE9, and the
  // os.fsencode in PathOf turns it back into 0xE9 where the file system's encoding is UTF-8, so a
  // name shown to Python can be passed in again. The decoder returns a new reference, which
  // reinterpret_steal takes over.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
}

// Raises `type(message)` with the attributes given set on the exception.
void Raise(PyObject* type, const std::string& message,
           const std::vector<std::pair<const char*, py::object>>& attributes = {}) {
  // The exception object is made first because the attributes belong on an instance;
  // PyErr_SetObject then makes that instance the pending error. Nothing is thrown here: the
  // function returns normally with the error pending, so a caller outside the translator must
  // follow it with py::error_already_set, as LoadLibrary does.
  const py::str text = Text(message);
  py::object error =
      py::reinterpret_steal<py::object>(PyObject_CallFunctionObjArgs(type, text.ptr(), nullptr));
  if (!error) return;  // the call set its own error
  for (const auto& [name, value] : attributes)
    PyObject_SetAttrString(error.ptr(), name, value.ptr());
  PyErr_SetObject(type, error.ptr());
}

// Every C++ exception that reaches the interpreter becomes a Python one with the tool's one line:
// a file that cannot be read at all OSError (FileNotFoundError, IsADirectoryError), scatter data
// at fault SourceError (a ValueError), a set the library will not load TableSetError (a
// ValueError; OSError when its files cannot be opened), what the tool refuses ToolError (a
// RuntimeError). pybind11's own translation follows for the standard exceptions
// (std::invalid_argument ValueError, std::bad_alloc MemoryError, any other RuntimeError).
void TranslateExceptions(std::exception_ptr failure) {
  // An exception of a type not caught below passes out of this function, and pybind11 then offers
  // it to the next translator. A catch-all here would cut off that standard translation, including
  // the one that turns py::value_error into ValueError.
  try {
    std::rethrow_exception(failure);
  } catch (const authoring::SourceError& e) {
    switch (e.File()) {
      case authoring::FileFault::kNone: {
        const authoring::SourceLocation& where = e.Where();
        const bool points = where.places == authoring::Places::kPoints;
        const py::object place = where.line == 0
                                     ? py::object(py::none())
                                     : py::object(py::int_(points ? where.line - 1 : where.line));
        Raise(g_source_error, e.what(),
              {{"source", Text(e.Source())},
               {"line", points ? py::object(py::none()) : place},
               {"point", points ? place : py::object(py::none())}});
        return;
      }
      // The message alone: an OSError's filename would be printed again beside it.
      case authoring::FileFault::kNotFound:
        Raise(PyExc_FileNotFoundError, e.what());
        return;
      case authoring::FileFault::kDirectory:
        Raise(PyExc_IsADirectoryError, e.what());
        return;
      // The remaining file faults are told apart by their message only.
      default:
        Raise(PyExc_OSError, e.what());
        return;
    }
  } catch (const tool::TableSetError& e) {
    Raise(e.Fault() == TableFault::kCannotOpen ? PyExc_OSError : g_table_set_error, e.what());
  } catch (const tool::ToolError& e) {
    Raise(g_tool_error, e.what());
  } catch (const authoring::ThreadStartError& e) {
    Raise(PyExc_RuntimeError, std::string(e.what()) + ": " + e.code().message());
  }
}

// Declared noreturn so that a function that ends in a refusal, as MeasuredIncidenceAt does, needs
// no return after it. It throws a C++ exception, so the locals of the calling functions are
// released on the way out before Python sees the error.
[[noreturn]] void ValueError(const std::string& message) { throw py::value_error(message); }

// ---- Long work: the GIL released, progress and Ctrl-C on the calling thread ------------------

// The progress lines of one call and its watch. The work may say a line from any thread
// (set_fitting.h calls its progress from the workers): the lines are queued, and handed to the
// Python callback by Check, on the thread that called the module, holding the GIL. Check also
// runs the interpreter's signal handlers, so that Ctrl-C raises KeyboardInterrupt there; an
// exception of either leaves as py::error_already_set, which stops the pool (WorkWatch) and
// reaches the interpreter as it was raised.
class Progress {
 public:
  explicit Progress(py::object callback) : callback_(std::move(callback)) {
    // Tested here, before the work starts, so that a wrong argument is refused at once and not at
    // the first line of progress, which may come late in a long run.
    if (!callback_.is_none() && !PyCallable_Check(callback_.ptr()))
      throw py::type_error("progress must be callable with one str, or None");
  }

  // A sink for the work's lines, callable without the GIL from any thread.
  std::function<void(const std::string&)> Sink() {
    // With no callback the sink is an empty function, which a caller can test for, as Verify does,
    // and lines_ then stays empty. Otherwise the sink holds a pointer to this object, so the
    // Progress must outlive the work that uses it.
    if (callback_.is_none()) return nullptr;
    return [this](const std::string& line) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }

  // With the GIL held: the queued lines to the callback, then the signals.
  void Check() {
    // The lines are swapped out under the lock and handed over after it is released, so a slow
    // callback does not hold up a thread that wants to say a line. If the callback raises, the
    // lines of this batch not yet delivered go with the local vector, and the signals are not
    // looked at in this round.
    std::vector<std::string> lines;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(lines_);
    }
    for (const std::string& line : lines) callback_(Text(line));
    // A nonzero result means that a signal handler raised, for Ctrl-C KeyboardInterrupt, and that
    // the error is already pending; error_already_set picks it up. Python runs signal handlers on
    // its main thread only, so for a call made on another thread this finds nothing.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

  // With the GIL held: `line` to the callback at once, then the signals.
  void Say(const std::string& line) {
    // The queue is left alone here: Trace, which uses this method, takes no Sink, so there are no
    // older lines that would have to go first.
    if (!callback_.is_none()) callback_(Text(line));
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

  // Without the GIL, from the calling thread: Check under the GIL.
  void CheckReleased() {
    // The watch calls this while Watched has the GIL released, so it is taken just for the check
    // and given back at the end of the scope, also when Check throws.
    const py::gil_scoped_acquire acquire;
    Check();
  }

 private:
  // A Python reference, so a Progress must be made and destroyed with the GIL held. The functions
  // below see to that by declaring it outside the work they pass to Watched.
  py::object callback_;
  // Guards lines_, which worker threads fill without the GIL while the calling thread empties it.
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Runs `work` without the GIL, the pool's watch checking `progress` while it runs, then the lines
// left and the signals once more: an interrupt that came as the work ended still raises.
template <class Work>
auto Watched(Progress& progress, Work&& work) {
  using Result = decltype(work());
  // Holds the result across the inner block, so that it can be made while the GIL is released and
  // returned once it is held again, without needing a default constructor. Work that returns
  // nothing stores an int in its place, since an optional cannot hold void.
  std::optional<std::conditional_t<std::is_void_v<Result>, int, Result>> result;
  {
    // The order of these two declarations matters: locals are destroyed in reverse, so the watch
    // ends while the GIL is still released. If the work throws, both are undone before the
    // exception leaves, and it reaches the interpreter with the GIL held; the lines still queued
    // are then dropped. Work run here must not touch Python objects unless it takes the GIL
    // itself.
    const py::gil_scoped_release release;
    const authoring::WorkWatch watch([&progress] { progress.CheckReleased(); });
    if constexpr (std::is_void_v<Result>) {
      work();
      result.emplace(0);
    } else {
      result.emplace(work());
    }
  }
  progress.Check();
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

int ThreadsOf(const py::object& threads) {
  // None becomes 0, the same value AtIncidences gives ParallelFor to run on every core. The number
  // is read as long long so that one too large for an int, such as 2**40, still meets the range
  // test and its message.
  if (threads.is_none()) return 0;
  const long long n = threads.cast<long long>();
  if (n < 1 || n > tool::kMaxThreads)
    ValueError("threads must lie within 1.." + std::to_string(tool::kMaxThreads) + ", or be None");
  return static_cast<int>(n);
}

// A path (str, bytes or os.PathLike) as the bytes the system takes, as os.fsencode gives them.
std::string PathOf(const py::object& path) {
  // The bytes go into the std::string unchanged, without a decoding step that could fail on an odd
  // file name. The call needs the GIL, so callers convert their paths before they release it.
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

py::object JsonLoads(const std::string& text) {
  // Parsing in Python gives plain dicts, lists and numbers, with None for a JSON null. It needs
  // the GIL, so Fit has its work return the JSON as text and calls this afterwards.
  return py::module_::import("json").attr("loads")(text);
}

// ---- Sources --------------------------------------------------------------------------------

// A scatter source as Python holds it: the source behind the interface, how it was read (none
// for a model), and the file it came from (whose place a set written with force must not take).
struct Source {
  // Shared, so copies of a Source refer to the same underlying data.
  std::shared_ptr<ScatterSource> source;
  // An empty value is what marks a model: Fit refuses a Source on that ground, and the format
  // property and __repr__ report it.
  std::optional<SourceFormat> format;
  // Set by Read alone. An empty path tells BuildFromSource that there is no file to add to the
  // inputs of the set.
  std::string path;

  std::string ReadAs() const { return format ? tool::WhatIsRead(*format, *source) : ""; }
};

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A 1-D array of doubles; ValueError naming it otherwise.
DoubleArray Vector(const py::object& values, const char* name) {
  // Lists, integers and arrays in another layout are converted to contiguous doubles, with a copy
  // where one is needed; what numpy cannot convert gives an empty handle, not an exception. A
  // single number has dimension 0 and is refused below just as a matrix is.
  DoubleArray array = DoubleArray::ensure(values);
  if (!array) {
    PyErr_Clear();
    ValueError(std::string(name) + " must be an array of numbers");
  }
  if (array.ndim() != 1) {
    ValueError(
        fmt::format("{} must be a one-dimensional array, not {}-dimensional", name, array.ndim()));
  }
  return array;
}

std::span<const double> SpanOf(const DoubleArray& array) {
  // A view that holds no reference: the array has to stay alive for as long as the span is read.
  return {array.data(), static_cast<std::size_t>(array.size())};
}

Source FromAngles(const py::object& theta_i, const py::object& phi_i, const py::object& theta_s,
                  const py::object& phi_s, const py::object& bsdf, bool isotropic, bool dsf,
                  bool reflection, const std::string& name) {
  // The converted arrays are kept in a local because the spans below point into them while the
  // work runs with the GIL released. An error about the last column calls it dsf or bsdf, after
  // what the caller said it holds.
  const std::array<DoubleArray, 5> arrays = {Vector(theta_i, "theta_i"), Vector(phi_i, "phi_i"),
                                             Vector(theta_s, "theta_s"), Vector(phi_s, "phi_s"),
                                             Vector(bsdf, dsf ? "dsf" : "bsdf")};
  std::array<std::span<const double>, 5> columns;
  for (std::size_t c = 0; c < columns.size(); ++c) columns[c] = SpanOf(arrays[c]);
  // There is no callback and so no line to deliver, but Watched needs a Progress to notice Ctrl-C
  // during the work.
  Progress progress{py::none()};
  Source source;
  // A format marks the source as measured data, which Fit requires. The path stays empty, as no
  // file is involved.
  source.format = SourceFormat::kAngles;
  source.source = Watched(progress, [&] {
    return std::shared_ptr<ScatterSource>(
        authoring::AngleTableSource::FromArrays(columns, dsf, name, isotropic, reflection));
  });
  return source;
}

Source FromScan(const py::object& theta_i, const py::object& theta_s, const py::object& bsdf,
                bool dsf, bool reflection, const std::string& name) {
  // As in FromAngles, the arrays must outlive the spans taken from them. A scan has no azimuth
  // arguments, so there are three columns instead of five.
  const std::array<DoubleArray, 3> arrays = {Vector(theta_i, "theta_i"), Vector(theta_s, "theta_s"),
                                             Vector(bsdf, dsf ? "dsf" : "bsdf")};
  std::array<std::span<const double>, 3> columns;
  for (std::size_t c = 0; c < columns.size(); ++c) columns[c] = SpanOf(arrays[c]);
  Progress progress{py::none()};
  Source source;
  source.format = SourceFormat::kInplane;
  source.source = Watched(progress, [&] {
    return std::shared_ptr<ScatterSource>(
        authoring::InplaneScanSource::FromArrays(columns, dsf, name, reflection));
  });
  return source;
}

Source Read(const py::object& path_object, const py::object& format, const std::string& side,
            const py::object& wavelength, bool reflection, bool reciprocal, bool isotropic) {
  const std::string path = PathOf(path_object);
  authoring::SourceOptions options;
  // None leaves the option at the default of SourceOptions, here and for the wavelength below.
  if (!format.is_none()) options.format = format.cast<std::string>();
  options.side = side;
  if (!wavelength.is_none()) options.wavelength = wavelength.cast<std::string>();
  // This function returns one Source, so a request for several bands is refused before the file is
  // opened.
  if (options.wavelength == "all")
    ValueError("wavelength 'all' is the tool's; read one band at a time (tabscatter.bands(path))");
  options.reflection = reflection;
  options.reciprocal = reciprocal;
  options.isotropic = isotropic;
  Progress progress{py::none()};
  // The path and the options are plain C++ values by now, so the file can be opened and read with
  // the GIL released.
  authoring::OpenedFile opened = Watched(progress, [&] {
    return authoring::OpenScatterFile(
        path, options,
        "a density on the offset grid holds no scatter data; tabscatter.read_density(path) makes "
        "its tables");
  });
  Source source;
  source.format = opened.format;
  source.source = std::move(opened.source);
  // Kept as the raw bytes from PathOf. BuildFromSource copies it into the inputs of the set, which
  // WriteSet hands to PrepareSetTarget.
  source.path = path;
  return source;
}

// The tool's model options from keyword arguments, each by the name of its option (A, B, g, A1,
// ..., sigma_a, radius, ...); ValueError for a name the model has no use for.
tool::ModelOptions ModelOptionsOf(const std::string& kind, const py::kwargs& params) {
  tool::ModelOptions o;
  o.name = kind;
  // One row of the table below: a keyword, the ModelOptions field it sets, given as a pointer to
  // member, and the models that take it. A new parameter needs only a new row.
  struct Parameter {
    const char* name;
    double tool::ModelOptions::*field;
    std::vector<std::string> models;
  };
  // The order of the rows is the order in which a refusal lists the accepted names. A keyword is
  // accepted only if one row matches both it and the model: g belongs to abg and abg-lambert,
  // while abg2 takes g1 and g2.
  const std::vector<Parameter> parameters = {
      {"A", &tool::ModelOptions::abg_a, {"abg", "abg-lambert", "abc"}},
      {"B", &tool::ModelOptions::abg_b, {"abg", "abg-lambert", "abc"}},
      {"g", &tool::ModelOptions::abg_g, {"abg", "abg-lambert"}},
      {"A1", &tool::ModelOptions::abg2_a1, {"abg2"}},
      {"B1", &tool::ModelOptions::abg2_b1, {"abg2"}},
      {"g1", &tool::ModelOptions::abg2_g1, {"abg2"}},
      {"A2", &tool::ModelOptions::abg2_a2, {"abg2"}},
      {"B2", &tool::ModelOptions::abg2_b2, {"abg2"}},
      {"g2", &tool::ModelOptions::abg2_g2, {"abg2"}},
      {"L", &tool::ModelOptions::lambert_l, {"abg-lambert"}},
      {"C", &tool::ModelOptions::abc_c, {"abc"}},
      {"sigma_a", &tool::ModelOptions::sigma_a, {"lobe"}},
      {"sigma_b", &tool::ModelOptions::sigma_b, {"lobe"}},
      {"twist", &tool::ModelOptions::twist, {"lobe"}},
      {"cutoff", &tool::ModelOptions::cutoff, {"lobe"}},
      {"radius", &tool::ModelOptions::radius, {"cone"}},
      {"growth", &tool::ModelOptions::growth, {"lobe", "cone"}},
      {"peak", &tool::ModelOptions::peak, {"lobe", "cone"}},
  };
  for (const auto& [key, value] : params) {
    const std::string name = py::str(key);
    const auto p = std::find_if(parameters.begin(), parameters.end(), [&](const Parameter& p) {
      return name == p.name && std::find(p.models.begin(), p.models.end(), kind) != p.models.end();
    });
    // For example, C given to abg matches no row for that model, and the message ends with "(it
    // takes A, B, g)". The kind has to be a known model by now, or that list would be empty; Model
    // and ModelTables check it before they call this.
    if (p == parameters.end()) {
      std::string accepted;
      for (const Parameter& q : parameters) {
        if (std::find(q.models.begin(), q.models.end(), kind) == q.models.end()) continue;
        accepted += (accepted.empty() ? "" : ", ") + std::string(q.name);
      }
      ValueError("model " + kind + " takes no parameter " + name + " (it takes " + accepted + ")");
    }
    // A parameter that is not given keeps the value ModelOptions starts with.
    o.*(p->field) = value.cast<double>();
  }
  return o;
}

Source Model(const std::string& kind, bool reflection, const py::kwargs& params) {
  // These two are tested before the general check so that the message can point to model_tables
  // instead of calling a known name unknown.
  if (kind == "lobe" || kind == "cone") {
    ValueError("model " + kind +
               " is a density on the tables' grid, not a BSDF: tabscatter.model_tables('" + kind +
               "', ...) makes its set");
  }
  if (kind != "abg" && kind != "abg2" && kind != "abg-lambert" && kind != "abc")
    ValueError("unknown model '" + kind + "' (models: abg, abg2, abg-lambert, abc)");
  Source source;
  // The format stays empty, which is how the rest of the module recognizes a model.
  source.source = tool::ModelSource(ModelOptionsOf(kind, params));
  source.source->SetReflection(reflection);
  return source;
}

// The measured incidence (theta_i, phi_i) names, within the readers' 1e-9 degrees (any azimuth
// at normal incidence), or ValueError naming the incidences there are.
int MeasuredIncidenceAt(const ScatterSource& source, double theta, double phi) {
  const std::vector<authoring::SourceIncidence>& incidences = source.MeasuredIncidences();
  // Brings the azimuth into one turn from 0 to 360 degrees: for -30, floor(-30 / 360) is -1, so
  // the result is 330.
  const double wrapped = phi - 360.0 * std::floor(phi / 360.0);
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    // The difference is judged around the circle. With 0 stored and 359.9999999999 asked for,
    // d_phi is 359.9999999999 but 360 - d_phi is 1e-10, within the tolerance, so the two match. At
    // a theta of exactly 0 the azimuth has no meaning and is not compared.
    const double d_phi = std::fabs(incidences[i].phi - wrapped);
    if (std::fabs(incidences[i].theta - theta) <= 1e-9 &&
        (theta == 0.0 || std::min(d_phi, 360.0 - d_phi) <= 1e-9)) {
      return static_cast<int>(i);
    }
  }
  std::string list;
  // At most 12 incidences are written out, followed by the total if there are more, so that the
  // message stays readable for a large data set.
  for (std::size_t i = 0; i < incidences.size() && i < 12; ++i)
    list += fmt::format("{}({}, {})", i ? ", " : "", authoring::FormatNumber(incidences[i].theta),
                        authoring::FormatNumber(incidences[i].phi));
  if (incidences.size() > 12) list += fmt::format(", ... ({} in all)", incidences.size());
  ValueError(fmt::format(
      "{}: ({}, {}) is no measured incidence; the BSDF of measured data is given at its "
      "incidences (theta_i, phi_i): {}",
      source.Name(), authoring::FormatNumber(theta), authoring::FormatNumber(phi), list));
}

void CheckAngles(double theta, double phi, const char* theta_name, const char* phi_name) {
  // Written as a negated range so that a theta that is not a number is refused too: both
  // comparisons with it are false, and the negation turns that into a refusal.
  if (!(theta >= 0.0 && theta <= 90.0))
    ValueError(fmt::format("{} {} lies outside 0..90 degrees", theta_name, theta));
  // The azimuth has no range limit, since MeasuredIncidenceAt wraps it into one turn; an infinite
  // one could not be wrapped.
  if (!std::isfinite(phi)) ValueError(fmt::format("{} {} is not a finite number", phi_name, phi));
}

// Arrays broadcast against each other (numpy's rules), as C-ordered doubles of one shape.
std::vector<DoubleArray> Broadcast(const std::vector<py::object>& values) {
  // Shapes (3, 1) and (4,) both become (3, 4), twelve points each. Shapes that do not fit together
  // make numpy raise its own ValueError, which passes through.
  py::tuple arrays = py::module_::import("numpy").attr("broadcast_arrays")(*py::cast(values));
  std::vector<DoubleArray> out;
  for (const py::handle a : arrays) {
    // numpy's broadcast views repeat elements without storing them again. The conversion to a
    // C-ordered array of doubles lays them out in full, which lets AtIncidences read each array as
    // data()[i] with one running index.
    out.push_back(DoubleArray::ensure(a));
    if (!out.back()) {
      PyErr_Clear();
      ValueError("the angles must be numbers or arrays of numbers");
    }
  }
  return out;
}

// `value(k, incidence, incoming)` at every point of the broadcast arrays, whose first two are
// theta_i and phi_i: the incidence and its direction are a measured incidence's (found and the
// angles checked before any point is evaluated) or, for a source defined at every incidence, the
// point's own. The points are evaluated on every core; `check` checks a point's further angles.
template <typename Check, typename Value>
py::array AtIncidences(const Source& s, const std::vector<py::object>& arrays, const Check& check,
                       const Value& value) {
  const std::vector<DoubleArray> a = Broadcast(arrays);
  // Broadcasting gave the arrays one shape, so the size of the first holds for the others.
  const std::size_t n = static_cast<std::size_t>(a[0].size());
  const bool measured = !s.source->MeasuredIncidences().empty();
  // The value -1 means no measured incidence, and it is passed on in that form to Bsdf and
  // Transmittance.
  std::vector<int> incidence(n, -1);
  // The checks run on this thread with the GIL held, so a bad point is refused before the parallel
  // loop starts. The loop then only evaluates, with the incidence of each point already looked up.
  for (std::size_t i = 0; i < n; ++i) {
    CheckAngles(a[0].data()[i], a[1].data()[i], "theta_i", "phi_i");
    check(a, i);
    if (measured) incidence[i] = MeasuredIncidenceAt(*s.source, a[0].data()[i], a[1].data()[i]);
  }
  // The array is made, and its data pointer fetched, while the GIL is held, since both are numpy
  // operations. The workers then write through the plain pointer, each point to its own element
  // out[k], so they need no lock.
  py::array_t<double> result(std::vector<py::ssize_t>(a[0].shape(), a[0].shape() + a[0].ndim()));
  double* out = result.mutable_data();
  Progress progress{py::none()};
  Watched(progress, [&] {
    authoring::ParallelFor(static_cast<std::int64_t>(n), 0, [&](std::int64_t i, int) {
      const std::size_t k = static_cast<std::size_t>(i);
      const int m = incidence[k];
      // A measured point uses the stored angles and not the caller's, which may differ by up to
      // 1e-9 degrees, or by any azimuth at normal incidence. The direction then agrees with the
      // index m that is passed along with it.
      const Direction incoming = m >= 0
                                     ? DirectionFromAngles(s.source->MeasuredIncidences()[m].theta,
                                                           s.source->MeasuredIncidences()[m].phi)
                                     : DirectionFromAngles(a[0].data()[k], a[1].data()[k]);
      out[k] = value(a, k, m, incoming);
    });
  });
  return result;
}

py::array SourceBsdf(const Source& s, const py::object& theta_i, const py::object& phi_i,
                     const py::object& theta_s, const py::object& phi_s) {
  return AtIncidences(
      s, {theta_i, phi_i, theta_s, phi_s},
      [](const std::vector<DoubleArray>& a, std::size_t i) {
        // AtIncidences checks theta_i and phi_i itself; positions 2 and 3 are the scattered
        // angles, in the order of the list above.
        CheckAngles(a[2].data()[i], a[3].data()[i], "theta_s", "phi_s");
      },
      [&](const std::vector<DoubleArray>& a, std::size_t k, int m, const Direction& incoming) {
        // This runs on worker threads without the GIL, so the arrays are read through their data
        // pointers alone.
        return s.source->Bsdf(m, incoming, DirectionFromAngles(a[2].data()[k], a[3].data()[k]));
      });
}

py::array SourceTransmittance(const Source& s, const py::object& theta_i, const py::object& phi_i) {
  // Without scattered angles there is nothing further to check, so the check does nothing, and the
  // result has the shape of the two incidence angles broadcast together.
  return AtIncidences(
      s, {theta_i, phi_i}, [](const std::vector<DoubleArray>&, std::size_t) {},
      [&](const std::vector<DoubleArray>&, std::size_t, int m, const Direction& incoming) {
        return s.source->Transmittance(m, incoming);
      });
}

py::array Incidences(const Source& s) {
  const auto& incidences = s.source->MeasuredIncidences();
  // A source without measured incidences gives the shape (0, 2), so a caller can take the two
  // columns without a special case.
  py::array_t<double> result({static_cast<py::ssize_t>(incidences.size()), py::ssize_t{2}});
  auto r = result.mutable_unchecked<2>();
  for (std::size_t i = 0; i < incidences.size(); ++i) {
    r(static_cast<py::ssize_t>(i), 0) = incidences[i].theta;
    r(static_cast<py::ssize_t>(i), 1) = incidences[i].phi;
  }
  return result;
}

// ---- Table sets -----------------------------------------------------------------------------

// A set as Python holds it: the 35 tables in slot order, the energy report of the build that made
// it (JSON, empty for none), and its record: what write() records, or what a set read carried.
struct TableSet {
  // Shared and const: copies of a TableSet point to the same tables. The array properties hand out
  // copies of the numbers, so changing such an array in Python leaves the set as it was.
  std::shared_ptr<const ScatterTableSet> set;
  // BuildFromSource fills this together with report_text; both stay empty for a set read from disk
  // or made from densities.
  std::string report;
  std::string report_text;  // the report as build prints it
  std::optional<tool::SetRecord> record;
  // WriteSet gives these to PrepareSetTarget along with the target directory. The list stays empty
  // for a set that ReadSet returned or that was made from an array or a model.
  std::vector<std::string> inputs;  // the files it was made from
};

TableSet BuildFromSource(const Source& source, const py::object& threads_object,
                         const py::object& callback) {
  // The arguments are converted and checked while the GIL is held, before the long part starts, so
  // a bad thread count or callback is refused without any fitting.
  const int threads = ThreadsOf(threads_object);
  Progress progress(callback);
  const auto sink = progress.Sink();
  tool::ScatterBuild built = Watched(progress, [&] {
    // ReviewScanReach has to come first, because FitScatterSource takes the tail that was handed
    // to it.
    tool::ScanTail tail;
    tool::ReviewScanReach(*source.source, tail);
    return tool::FitScatterSource(*source.source, tail, threads, sink);
  });
  TableSet set;
  // The tables are moved out of the build. The report stays behind in it and is read three times
  // below: as JSON, as text and for the transmission in the record.
  set.set = std::move(built.set);
  set.report = authoring::EnergyReportJson(*built.report);
  set.report_text = authoring::FormatEnergyReport(*built.report);
  // The record describes the source as it was at the build, and WriteSet later writes it from
  // here. read_as is an empty text for a model.
  set.record = tool::SetRecord{.made_by = kMadeBy,
                               .source = source.source->Name(),
                               .read_as = source.ReadAs(),
                               .reflection = source.source->Reflection(),
                               .transmission = built.report->transmission};
  if (!source.path.empty()) set.inputs.push_back(source.path);
  return set;
}

TableSet FromDensity(const authoring::DensitySet& density, const std::string& name,
                     const std::vector<std::string>& inputs) {
  // This touches no Python object, so callers run it inside Watched. The report stays empty, which
  // Python sees as None, and the record states no transmission, because there is no energy report
  // to take one from.
  TableSet set;
  set.set = tool::TableSetFromDensity(density, name);
  set.record = tool::SetRecord{.made_by = kMadeBy,
                               .source = name,
                               .read_as = "",
                               .reflection = false,
                               .transmission = std::nullopt};
  set.inputs = inputs;
  return set;
}

TableSet FromDensityArray(const py::object& values, const std::string& name) {
  const DoubleArray array = DoubleArray::ensure(values);
  if (!array) {
    PyErr_Clear();
    ValueError("density must be an array of numbers");
  }
  const std::vector<py::ssize_t> shape(array.shape(), array.shape() + array.ndim());
  // Both shapes hold 35 * 128 * 128 = 573,440 values in the same memory order: entry (t, p) of the
  // (5, 7) form is table 7t + p of the flat form, so (2, 3) is table 17. That is why the values
  // can be passed on below without being rearranged.
  const bool flat = shape == std::vector<py::ssize_t>{kTableCount, GridSize, GridSize};
  const bool nodes = shape == std::vector<py::ssize_t>{kThetaNodes, kPhiNodes, GridSize, GridSize};
  if (!flat && !nodes) {
    ValueError("density must be of shape (35, 128, 128) or (5, 7, 128, 128), not " +
               py::str(py::tuple(py::cast(shape))).cast<std::string>());
  }
  // The shape test above has settled the number of values, so the whole array is taken from its
  // first element to its last.
  const authoring::DensitySet density(array.data(), array.data() + array.size());
  Progress progress{py::none()};
  return Watched(progress, [&] { return FromDensity(density, name, {}); });
}

TableSet ModelTables(const std::string& kind, const py::kwargs& params) {
  // The counterpart of the test in Model. It has to run before ModelOptionsOf, which relies on a
  // kind found in its table.
  if (kind != "lobe" && kind != "cone") {
    ValueError("model_tables makes the density models lobe and cone; " + kind +
               " is a BSDF: tabscatter.build(tabscatter.model('" + kind + "', ...))");
  }
  // The keyword arguments are Python objects, so they are read while the GIL is held; the work
  // below uses only these C++ options.
  const tool::ModelOptions options = ModelOptionsOf(kind, params);
  Progress progress{py::none()};
  return Watched(progress,
                 [&] { return FromDensity(tool::ModelDensity(options), "model " + kind, {}); });
}

TableSet ReadDensity(const py::object& path_object) {
  const std::string path = PathOf(path_object);
  Progress progress{py::none()};
  return Watched(progress, [&] {
    // The size itself is not used. The call comes first so that a path it refuses is refused
    // before ReadDensityFile is given it.
    authoring::RegularFileSize(path);
    // The path serves twice: as the name of the source in the record, and as the one input file of
    // the set.
    return FromDensity(authoring::ReadDensityFile(path), path, {path});
  });
}

TableSet ReadSet(const py::object& directory_object) {
  const std::string directory = PathOf(directory_object);
  TableSet set;
  // This throws if the set cannot be read, so a TableSet that reaches Python has its tables.
  set.set = tool::ReadTableSetOrThrow(directory);
  std::string problem;
  // What ReadSetRecord puts into problem is not passed on to Python; the record property shows
  // what it returned, or None. The report stays empty, because a set on disk is read without one.
  set.record = tool::ReadSetRecord(directory, problem);
  return set;
}

void WriteSet(const TableSet& set, const py::object& directory_object, bool force) {
  // The path is converted before the GIL is released, because PathOf calls into Python; the lines
  // after the release use C++ values only. No Progress watches this step, so a Ctrl-C during the
  // write takes effect once the call is over.
  const std::string directory = PathOf(directory_object);
  const py::gil_scoped_release release;
  const tool::SetTarget target = tool::PrepareSetTarget(directory, force, set.inputs);
  // An empty text is passed for a set without a record, such as one that was read from a directory
  // that had none.
  tool::PublishTableSet(target, *set.set, set.record ? tool::SetRecordJson(*set.record) : "");
}

int SlotOf(int grid_index) {
  // 203 splits into t = 2 and p = 3 and passes. 108 gives p = 8, above the 7 azimuth nodes, and
  // 100 gives p = 0, so both are refused, and a negative index gives a t below 1. TableSlot is
  // thus called only with an index that lies on the grid.
  const int t = grid_index / 100, p = grid_index % 100;
  if (t < 1 || t > kThetaNodes || p < 1 || p > kPhiNodes)
    ValueError(fmt::format("{} is no grid index (101..107, 201..207, ..., 501..507)", grid_index));
  return TableSlot(grid_index);
}

py::array GridIndices() {
  py::array_t<std::int32_t> result(kTableCount);
  // The quantile and scalar arrays below have the slot as their first axis too, so this array
  // tells which node each of their entries belongs to.
  for (int slot = 0; slot < kTableCount; ++slot)
    result.mutable_data()[slot] = GridIndexOfSlot(slot);
  return result;
}

py::array RowQuantiles(const TableSet& s) {
  py::array_t<double> result({kTableCount, kQuantileCount});
  // Copied table by table: with 101 quantiles in each, slot 2 is written from offset 202.
  for (int slot = 0; slot < kTableCount; ++slot)
    std::copy_n(s.set->row_quantiles[slot], kQuantileCount,
                result.mutable_data() + slot * kQuantileCount);
  return result;
}

py::array ColumnQuantiles(const TableSet& s) {
  py::array_t<double> result({kTableCount, GridSize, kQuantileCount});
  // One run over the whole set: 35 * 128 * 101 = 452,480 values. This relies on the tables lying
  // one after another in memory, in the order slot, row, percentile that the numpy shape gives
  // them.
  std::copy_n(&s.set->column_quantiles[0][0], kTableCount * kColumnQuantileCount,
              result.mutable_data());
  return result;
}

py::array TableScalars(const TableSet& s) {
  py::array_t<double> result(kTableCount);
  // A copy, so the array stays valid after the TableSet is gone.
  std::copy_n(s.set->table_scalar, kTableCount, result.mutable_data());
  return result;
}

py::array Density(const TableSet& s, int grid_index) {
  const int slot = SlotOf(grid_index);
  // A plain vector takes the result, because a numpy array must not be made without the GIL; the
  // values are copied over once it is held again.
  std::vector<double> cells;
  {
    const py::gil_scoped_release release;
    cells = tool::DisplayCells(TableAt(*s.set, slot), GridSize);
  }
  py::array_t<double> result({GridSize, GridSize});
  std::copy(cells.begin(), cells.end(), result.mutable_data());
  return result;
}

py::object RecordDict(const TableSet& s) {
  // The dict comes from the same JSON text that WriteSet passes on, so the two agree. A new dict
  // is made at each access, so changing it does not change the set.
  if (!s.record) return py::none();
  return JsonLoads(tool::SetRecordJson(*s.record));
}

// ---- The library ----------------------------------------------------------------------------

// The library a call loads when it names none: libtabscatter.so beside this module (an installed
// package), else the one this build made.
std::string DefaultLibrary() {
  // dladdr finds the loaded file that contains a given address. The address of this function gives
  // the file of this module, wherever the package was installed.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DefaultLibrary), &info) != 0 && info.dli_fname != nullptr) {
    const auto beside =
        std::filesystem::path(info.dli_fname).parent_path() / host_calling::LibraryFileName();
    // With an error code, a place that cannot be examined counts as having no library, and the
    // search falls through to the path below instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return TABSCATTER_BUILD_LIBRARY;
}

// The library at `path` (default: DefaultLibrary) loaded as a private copy: the library keeps the
// first set it loads for the life of the process, and a Python session traces many sets. A copy
// that cannot be loaded is an OSError with the loader's reason.
std::unique_ptr<tool::HostLibrary> LoadLibrary(const py::object& path) {
  const std::string file = path.is_none() ? DefaultLibrary() : PathOf(path);
  try {
    return std::make_unique<tool::HostLibrary>(file, tool::HostLibrary::Copy::kPrivate);
  } catch (const tool::ToolError& e) {
    // Handled here because TranslateExceptions would turn the same exception into a
    // tabscatter.ToolError. Raise leaves the OSError pending, and error_already_set carries it out
    // through the C++ frames.
    Raise(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
}

py::dict Trace(const py::object& tables, double theta, double phi, long long rays,
               const py::object& seeds, double transmission, const py::object& normal,
               const py::object& threads, const py::object& library_path, bool allow_refusal,
               const py::object& callback) {
  tool::TraceOptions options;
  options.tables = PathOf(tables);
  options.theta = theta;
  options.phi = phi;
  options.rays = rays;
  options.transmission = transmission;
  options.threads = ThreadsOf(threads);
  options.allow_refusal = allow_refusal;
  // A sequence of another length converts just as well, so the count is checked separately.
  const std::vector<double> n = normal.cast<std::vector<double>>();
  if (n.size() != 3) ValueError("normal must hold three numbers (x, y, z)");
  options.normal = n;
  std::optional<DoubleArray> seed_values;
  // A str chooses how seeds are made; anything else has to be an array with one seed for each ray.
  // The length is compared here because setup.seeds, set further down, is a bare pointer that
  // carries no length. The values travel through that pointer, and the option only receives the
  // word array.
  if (py::isinstance<py::str>(seeds)) {
    options.seeds = seeds.cast<std::string>();
    if (options.seeds != "random" && options.seeds != "sequential")
      ValueError("seeds must be 'random', 'sequential' or an array of seeds");
  } else {
    seed_values = Vector(seeds, "seeds");
    if (options.rays != seed_values->size())
      ValueError(fmt::format("seeds holds {} values for {} rays", seed_values->size(), rays));
    options.seeds = "array";
  }
  // This comes before the output arrays are sized from rays.
  if (rays < 1) ValueError("rays must be at least 1");

  std::string by_design;
  // The settings are checked before the library is copied and loaded, so a mistake in them costs
  // little. by_design is handed over here and read only for the message about a trace in which
  // every ray was refused.
  tool::TraceSetup setup = tool::CheckedTraceSetup(options, by_design);
  // Points into the memory of seed_values, which is declared outside the branch above so that it
  // lives until the trace is done.
  if (seed_values) setup.seeds = seed_values->data();
  const std::unique_ptr<tool::HostLibrary> library = LoadLibrary(library_path);
  // The trace writes straight into numpy's memory. The arrays are made with the GIL held, and
  // TraceRays fills them through raw pointers without it, so nothing has to be copied afterwards.
  py::array_t<double> directions({static_cast<py::ssize_t>(rays), py::ssize_t{3}});
  py::array_t<std::int32_t> results(static_cast<py::ssize_t>(rays));
  setup.directions = directions.mutable_data();
  setup.results = results.mutable_data();
  Progress progress(callback);
  if (!callback.is_none()) {
    // TraceRays runs with the GIL released, so it is taken again before the Python callback is
    // called. An exception from the callback, or from Ctrl-C, leaves through this function into
    // the trace.
    setup.on_progress = [&progress, rays](long long done) {
      const py::gil_scoped_acquire acquire;
      progress.Say(tool::TraceProgressText(done, rays));
    };
  }
  const tool::TraceResult result = Watched(progress, [&] { return TraceRays(*library, setup); });
  // A trace from which no ray came through is an error unless the caller allows it. If only some
  // rays were refused, the call succeeds, and the count is returned in refused.
  if (result.refused == result.rays && !allow_refusal)
    throw tool::ToolError("every ray was refused: " + tool::WhyEveryRayRefused(by_design));
  py::dict out;
  out["directions"] = directions;
  out["results"] = results;
  out["transmission"] = result.transmission_value;
  out["refused"] = result.refused;
  out["library"] = Text(library->path().string());
  out["seconds"] = result.seconds;
  return out;
}

py::dict NodeDict(const tool::NodeVerdict& v, bool against) {
  py::dict node;
  node["grid_index"] = v.grid_index;
  node["theta"] = v.theta;
  node["phi"] = v.phi;
  node["in_grid"] = v.in_grid;
  // Without a source to compare with, the three fidelity values have no meaning and become None.
  // Their keys are present in both cases, so Python code can rely on one layout.
  node["fidelity"] = against ? py::object(py::float_(v.fidelity)) : py::none();
  node["best"] = against ? py::object(py::float_(v.best)) : py::none();
  node["fidelity_ok"] = against ? py::object(py::bool_(v.fidelity_ok)) : py::none();
  node["chi2"] = v.test.statistic;
  node["dof"] = v.test.degrees_of_freedom;
  node["p"] = v.test.p_value;
  node["rays"] = v.rays;
  node["refused"] = v.refused;
  node["sampling_ok"] = v.sampling_ok;
  return node;
}

py::dict Verify(const py::object& tables, const py::object& against, long long rays, double alpha,
                double tolerance, const py::object& threads_object, const py::object& library_path,
                const py::object& callback) {
  const std::string directory = PathOf(tables);
  const int threads = ThreadsOf(threads_object);
  // The settings are checked before a table is read or a library loaded.
  tool::CheckSamplingSettings(rays, alpha);
  Progress progress(callback);
  const auto sink = progress.Sink();
  std::vector<tool::NodeVerdict> verdicts;
  // Refers to the Source inside the Python object without copying it; the argument keeps that
  // object alive until the call returns.
  const Source* source = against.is_none() ? nullptr : &against.cast<const Source&>();
  // Without a source the library's sampling is tested against the set itself, which is read here;
  // with one, VerifyAgainst is given the source and the directory.
  if (source == nullptr) {
    const auto set = tool::ReadTableSetOrThrow(directory);
    const std::unique_ptr<tool::HostLibrary> library = LoadLibrary(library_path);
    verdicts = Watched(progress, [&] {
      return tool::VerifySampling(*set, *library, directory, rays, alpha, threads,
                                  [&](const tool::NodeVerdict& v) {
                                    // The sink only queues the line, so it does not matter which
                                    // thread reports the node. It is empty when the caller gave no
                                    // callback.
                                    if (sink) sink(tool::SamplingLine(v));
                                  });
    });
  } else {
    // The library loaded here is dropped again at the end of the statement. The call is made for
    // its error alone, since VerifyAgainst gets a path and not a loaded library.
    LoadLibrary(library_path);  // a library that will not load is an OSError, as for trace
    tool::AgainstSettings settings;
    settings.directory = directory;
    settings.library = library_path.is_none() ? DefaultLibrary() : PathOf(library_path);
    settings.private_library = true;
    settings.rays = rays;
    settings.alpha = alpha;
    settings.tolerance = tolerance;
    settings.threads = threads;
    settings.on_node = [&](const tool::NodeVerdict& v) {
      if (sink) sink(tool::VerdictLine(v));
    };
    verdicts = Watched(progress, [&] { return tool::VerifyAgainst(*source->source, settings); });
  }
  py::list nodes;
  // Both start true and turn false at the first node that fails, so one bad node decides the
  // overall verdict. The fidelity result is handed out only if there was a source; otherwise it
  // becomes None.
  bool sampling_ok = true, fidelity_ok = true;
  for (const tool::NodeVerdict& v : verdicts) {
    nodes.append(NodeDict(v, source != nullptr));
    sampling_ok = sampling_ok && v.sampling_ok;
    fidelity_ok = fidelity_ok && v.fidelity_ok;
  }
  py::dict out;
  out["sampling_ok"] = sampling_ok;
  out["fidelity_ok"] = source != nullptr ? py::object(py::bool_(fidelity_ok)) : py::none();
  out["nodes"] = nodes;
  return out;
}

py::object Fit(const std::string& kind, const Source& source) {
  // Model is the one maker of sources that leaves the format empty. Measured data have one, and
  // its name is passed to FitJsonOf below.
  if (!source.format) {
    ValueError(source.source->Name() +
               " is a model: fit takes measured data (tabscatter.read, from_angles, from_scan)");
  }
  Progress progress{py::none()};
  // The work returns text because Python objects must not be made without the GIL; JsonLoads runs
  // after Watched has taken it back.
  const std::string json = Watched(progress, [&] {
    return tool::FitJsonOf(kind, source.source->Name(), authoring::SourceFormatName(*source.format),
                           *source.source);
  });
  return JsonLoads(json);
}

}  // namespace

}  // namespace tabscatter::python

// Runs at import with the GIL held. The exception types come first, because the translator
// registered after them uses their pointers. The two classes come before the functions, so that
// the signatures pybind11 writes into the help texts can name them.
PYBIND11_MODULE(_tabscatter, m) {
  using namespace tabscatter::python;
  namespace tp = tabscatter::python;
  m.doc() = "The C++ of tabscatter as Python calls it; import tabscatter, not this.";
  m.attr("__version__") = TABSCATTER_VERSION;

  // Static, so that the three types live as long as the process and the borrowed g_ pointers stay
  // valid. Their base classes let Python code that catches ValueError or RuntimeError catch these
  // as well.
  static py::exception<std::runtime_error> source_error(m, "SourceError", PyExc_ValueError);
  static py::exception<std::runtime_error> table_set_error(m, "TableSetError", PyExc_ValueError);
  static py::exception<std::runtime_error> tool_error(m, "ToolError", PyExc_RuntimeError);
  g_source_error = source_error.ptr();
  g_table_set_error = table_set_error.ptr();
  g_tool_error = tool_error.ptr();
  py::register_exception_translator(&TranslateExceptions);

  // No constructor is bound, so Python code gets a Source from the functions of this module and
  // cannot make an empty one.
  py::class_<tp::Source>(
      m, "Source",
      R"doc(Scatter data or a model: a BSDF about the specular ray in the library's frame.

Made by read, from_angles, from_scan or model; taken by build, verify and fit. Angles are
degrees, directions of travel in the frame whose z axis is the normal on the side the light
leaves (the specular ray theta_s = theta_i, phi_s = phi_i); values the BSDF in 1/sr.)doc")
      .def_property_readonly(
          "name", [](const tp::Source& s) { return Text(s.source->Name()); },
          "The file or model, as messages, reports and the set's record name it.")
      .def_property_readonly(
          "warnings", [](const tp::Source& s) { return s.source->Warnings(); },
          "What reading set aside without refusing the data (list of str), as build prints it.")
      .def_property_readonly(
          "reflection", [](const tp::Source& s) { return s.source->Reflection(); },
          "True for reflection data (a BRDF about the mirror-reflected ray).")
      .def_property_readonly(
          "isotropic", [](const tp::Source& s) { return s.source->Isotropic(); },
          "True when an incidence measured at one azimuth serves every azimuth.")
      .def_property_readonly(
          "format",
          [](const tp::Source& s) -> py::object {
            if (!s.format) return py::none();
            return py::str(tabscatter::authoring::SourceFormatName(*s.format));
          },
          "How the data were read: 'angles', 'inplane' or 'klems'; None for a model.")
      .def_property_readonly("read_as", &tp::Source::ReadAs,
                             "What build says it reads the data as (empty for a model).")
      .def_property_readonly("incidences", &Incidences,
                             "The measured incidences, a (k, 2) float64 array of (theta_i, "
                             "phi_i) degrees in the data's order; (0, 2) for a model or a tensor "
                             "tree, which are defined at every incidence.")
      .def("bsdf", &SourceBsdf, py::arg("theta_i"), py::arg("phi_i"), py::arg("theta_s"),
           py::arg("phi_s"),
           R"doc(The BSDF (1/sr) toward (theta_s, phi_s) for light along (theta_i, phi_i).

Arrays (or numbers) of degrees, broadcast against each other; returns a float64 array of their
broadcast shape. theta in 0..90, phi any finite azimuth. A model (and a tensor tree) is evaluated
at any incidence. Measured data are given at their measured incidences only, as the readers
interpolate them over the scattered directions: (theta_i, phi_i) must be one of .incidences
(within 1e-9 degrees; at theta_i = 0 any phi_i), else ValueError naming them. Between measured
incidences build blends their patterns in the frame that moves with the ray; this does not.)doc")
      .def(
          "transmittance", &SourceTransmittance, py::arg("theta_i"), py::arg("phi_i"),
          R"doc(The hemispherical transmittance (reflectance, for reflection data) at (theta_i, phi_i).

The integral of BSDF cos(theta_s) over the hemisphere the light leaves into, as build's energy
report takes it (a Klems file's exact sum over its patches, else a quadrature). Arrays of degrees,
broadcast; the incidence rules of bsdf.)doc")
      .def("__repr__", [](const tp::Source& s) {
        return "<tabscatter.Source " + s.source->Name() +
               (s.format
                    ? std::string(" (") + tabscatter::authoring::SourceFormatName(*s.format) + ")"
                    : std::string(" (model)")) +
               ">";
      });

  // As for Source, no constructor is bound. The array properties build a new numpy array at each
  // access, so code that reads one in a loop should keep it in a variable.
  py::class_<tp::TableSet>(m, "TableSet",
                           R"doc(The 35 sampling tables of a set, one per node, in table-slot order.

Slot s holds grid index grid_indices[s]: 101..107, 201..207, ..., 501..507, the node at polar
angle 5 (g // 100 - 1) and azimuth 15 (g % 100 - 1) degrees. Made by build, model_tables,
from_density, read_density or TableSet.read; written by write.)doc")
      .def_property_readonly_static(
          "grid_indices", [](const py::object&) { return GridIndices(); },
          "The grid index of each slot, a (35,) int32 array.")
      .def_property_readonly("row_quantiles", &RowQuantiles,
                             "RowQuantiles of each table, a (35, 101) float64 array: the row "
                             "coordinate (0..127) reached at percentile 0..100.")
      .def_property_readonly("column_quantiles", &ColumnQuantiles,
                             "ColumnQuantiles of each table, a (35, 128, 101) float64 array: "
                             "[slot, row, k] the column coordinate reached at percentile k of "
                             "that row.")
      .def_property_readonly("table_scalars", &TableScalars,
                             "TableScalar of each table, a (35,) float64 array: the node's "
                             "in-grid transmittance (the integrated density).")
      .def_property_readonly(
          "report",
          [](const tp::TableSet& s) -> py::object {
            // An empty JSON text is the sign of a set without a report. The same test guards
            // report_text, as the two are filled together.
            if (s.report.empty()) return py::none();
            return JsonLoads(s.report);
          },
          "The energy report of the build that made the set, the dict of build --report's JSON "
          "(nodes, transmission, warnings, ...); None for a set read or made of densities.")
      .def_property_readonly(
          "report_text",
          [](const tp::TableSet& s) -> py::object {
            if (s.report.empty()) return py::none();
            return Text(s.report_text);
          },
          "The energy report as build prints it (a table per node, the warnings, the "
          "Transmission to give the host); None where there is no report.")
      .def_property_readonly("record", &RecordDict,
                             "The set's record (QLM/tabscatter-set.json) as a dict: what write "
                             "records, or what a set read carried; None for a set without one.")
      .def(
          "density", &Density, py::arg("grid_index"),
          R"doc(The density node grid_index's tables imply, as show draws it: a (128, 128) float64 array.

P[i, j] is the probability of the offset cell i (offset a, from the row coordinate, from -0.5 at
i = 0 up to 0.5) and j (offset b = 0.5 - col / 127, from -0.5 at j = 0 to 0.5): at normal incidence
the picture in direction cosines, m = a up, l = b to the right, so
matplotlib's imshow(P, origin="lower", extent=(-0.5, 0.5, -0.5, 0.5)) draws it as show does.
The cells sum to 1 (a few parts in 10^5 from the library's exact figures).)doc")
      .def(
          "write", &WriteSet, py::arg("directory"), py::arg("force") = false,
          R"doc(Write the set into directory (its QLM/HOV4417WT<g>.bin files and its record), as build --out writes.

The directory is made if need be; one that holds a table set is replaced only with force=True;
one that holds anything else (a file of yours, a .git) is refused with or without force, and
nothing but a set's QLM is ever removed. The set is written into a staging directory, read back
with the library's reader and load check, and put in place by one rename: whole or not at all.
Raises ToolError naming the path and the reason.)doc")
      .def_static("read", &ReadSet, py::arg("directory"),
                  R"doc(The set under directory (DIR/QLM/...), read by the library's own reader.

Raises OSError when a file cannot be opened, TableSetError when the library would not load the
set (a short file, a quantile not finite or outside 0..127), naming the file as check does.)doc")
      .def("__repr__", [](const tp::TableSet& s) {
        return "<tabscatter.TableSet" + (s.record ? " from " + s.record->source : "") + ">";
      });

  // Arguments after kw_only must be given by name. pybind11 pairs the py::arg entries with the C++
  // parameters by position, so a change in the order of one needs the same change in the other.
  m.def("read", &Read, py::arg("path"), py::kw_only(), py::arg("format") = py::none(),
        py::arg("side") = "front", py::arg("wavelength") = py::none(),
        py::arg("reflection") = false, py::arg("reciprocal") = false, py::arg("isotropic") = false);
  // Read takes one band at a time, and its refusal of the wavelength 'all' sends the user to this
  // function.
  m.def(
      "bands",
      [](const py::object& path) { return tabscatter::authoring::BandsOfBsdfXml(PathOf(path)); },
      py::arg("path"));
  m.def("from_angles", &FromAngles, py::arg("theta_i"), py::arg("phi_i"), py::arg("theta_s"),
        py::arg("phi_s"), py::arg("bsdf"), py::kw_only(), py::arg("isotropic") = false,
        py::arg("dsf") = false, py::arg("reflection") = false, py::arg("name") = "arrays");
  m.def("from_scan", &FromScan, py::arg("theta_i"), py::arg("theta_s"), py::arg("bsdf"),
        py::kw_only(), py::arg("dsf") = false, py::arg("reflection") = false,
        py::arg("name") = "scan");
  // Keywords other than reflection are collected in the params of Model, where ModelOptionsOf
  // checks their names against the kind.
  m.def("model", &Model, py::arg("kind"), py::kw_only(), py::arg("reflection") = false);
  m.def("model_tables", &ModelTables, py::arg("kind"));
  m.def("from_density", &FromDensityArray, py::arg("density"), py::kw_only(),
        py::arg("name") = "density");
  m.def("read_density", &ReadDensity, py::arg("path"));
  m.def("build", &BuildFromSource, py::arg("source"), py::kw_only(),
        py::arg("threads") = py::none(), py::arg("progress") = py::none());
  // This function and _verify declare no defaults, so the caller has to give each argument, with
  // None where the C++ side accepts it, as for threads, library and progress.
  m.def("_trace", &Trace, py::arg("tables"), py::arg("theta"), py::arg("phi"), py::kw_only(),
        py::arg("rays"), py::arg("seeds"), py::arg("transmission"), py::arg("normal"),
        py::arg("threads"), py::arg("library"), py::arg("allow_refusal"), py::arg("progress"));
  m.def("_verify", &Verify, py::arg("tables"), py::kw_only(), py::arg("against"), py::arg("rays"),
        py::arg("alpha"), py::arg("tolerance"), py::arg("threads"), py::arg("library"),
        py::arg("progress"));
  m.def("_fit", &Fit, py::arg("kind"), py::arg("source"));
  m.def("default_library", &DefaultLibrary);
}
