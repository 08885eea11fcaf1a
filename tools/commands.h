// The subcommands of the tabscatter tool. Each returns the process's exit status and reports
// failures by throwing ToolError.
#pragma once

#include <string>
#include <vector>

#include "models.h"

namespace tabscatter::tool {

struct BuildOptions {
  ModelOptions model;
  bool use_model = false;
  std::string from;
  std::string out;
  bool force = false;
  // Scatter data files (--from): the format ("" detects it from the content) and what selects
  // their data; the energy report's JSON file ("" for none).
  std::string format;
  std::string side = "front";
  std::string wavelength;
  bool isotropic = false;
  std::string report;
};
int RunBuild(const BuildOptions& options);

struct CheckOptions {
  std::string directory;
  bool json = false;
};
int RunCheck(const CheckOptions& options);

struct ShowOptions {
  std::string directory;
  int node = 0;  // a grid index, or 0 for the sheet of all nodes
  std::string png;
};
int RunShow(const ShowOptions& options);

struct TraceOptions {
  std::string tables;
  double theta = 0.0;
  double phi = 0.0;
  long long rays = 100000;
  double transmission = 1.0;
  std::string seeds = "random";
  int threads = 0;  // 0: one per hardware thread, else 1..kMaxThreads
  std::vector<double> normal{0.0, 0.0, 1.0};
  std::string library;
  std::string png;
  std::string csv;
  bool allow_refusal = false;  // trace inputs the library refuses every ray of, and exit 0
};
int RunTrace(const TraceOptions& options);

struct VerifyOptions {
  std::string directory;
  long long rays = 20000;
  double alpha = 1e-4;
  double tolerance = 0.02;  // with --against or --model: the largest fidelity a node may have
  std::string library;
  int threads = 0;
  // Against the scatter data the set was made from, instead of the set's own tables: a file
  // (`against`, read as `build --from` reads it) or a model (`model`, e.g. "abg").
  std::string against;
  std::string format;  // empty: recognised by content
  std::string side = "front";
  std::string wavelength;
  bool isotropic = false;
  ModelOptions model;  // used when use_model: a model given as a BSDF (abg)
  bool use_model = false;
  std::string png;  // with --against or --model: BSDF slices of every node
};
int RunVerify(const VerifyOptions& options);

struct FitOptions {
  std::string model = "abg";
  std::string file;
  std::string format;  // empty: recognised by content
  std::string side = "front";
  std::string wavelength;
  std::string json;  // the fit as a JSON object ("" for none)
  std::string png;   // the fit's picture ("" for none)
};
int RunFit(const FitOptions& options);

struct ParamsOptions {
  std::string library;
};
int RunParams(const ParamsOptions& options);

}  // namespace tabscatter::tool
