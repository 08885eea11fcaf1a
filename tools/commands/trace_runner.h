// Tracing many rays through the loaded library, as a host does: one data block per thread, the
// ray's inputs written into it, UserScatterDefinition called, the slots read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scatter_model/geometry.h"
#include "tools/support/host_library.h"

namespace tabscatter::tool {

struct RayRecord {
  double l = 0.0, m = 0.0, n = 0.0;
  std::int32_t result = 0;
};

// The most threads a trace runs: beyond this they only cost memory and start-up time.
inline constexpr int kMaxThreads = 1024;

struct TraceSetup {
  std::string tables;
  Direction k;
  Direction normal{0.0, 0.0, 1.0};
  double transmission = 1.0;
  long long rays = 0;
  bool random_seeds = true;
  std::uint64_t first_seed = 0;  // sequential seeds run first_seed, first_seed + 1, ...
  // The caller's seeds instead, one per ray (`rays` of them), passed in slot 16 as they are.
  const double* seeds = nullptr;
  int threads = 0;         // 1..kMaxThreads; 0: one per hardware thread
  bool keep_rays = false;  // keep every ray's result, in ray order
  // Every ray written into the caller's arrays instead, by the worker that traced it, ray i at
  // directions[3 i .. 3 i + 2] (l, m, n) and results[i] (each array `rays` long).
  double* directions = nullptr;
  std::int32_t* results = nullptr;
  // Every ray's result in ray order, a chunk at a time, without keeping them: called for the rays
  // first .. first + count - 1 from one thread at a time. An exception it throws ends the trace.
  std::function<void(long long first, const RayRecord* rays, std::size_t count)> sink;
  // Progress on stderr: on a terminal a line rewritten in place once a second has passed;
  // otherwise (a log, a pipe) a new line every progress_line_seconds.
  bool progress = false;
  double progress_line_seconds = 5.0;
  // Called on the calling thread every 50 ms or so while the workers trace, with the rays traced
  // so far; an exception it throws ends the trace (no chunk is started after it).
  std::function<void(long long done)> on_progress;
};

// The progress line the tool prints: "tracing:  42.0% of 1000000 rays".
std::string TraceProgressText(long long done, long long rays);

struct TraceResult {
  long long rays = 0;
  long long refused = 0;
  double seconds = 0.0;
  double sum_l = 0.0, sum_m = 0.0, sum_n = 0.0;  // over the accepted rays
  double transmission_value = 0.0;               // slot 12 after the calls
  std::vector<RayRecord> records;                // when kept
};

// The seed ray `index` passes in slot 16. Random seeds come from a fixed pseudo-random stream
// (SplitMix64 of the index) spread over all 32-bit values, so every run repeats exactly.
double SeedOfRay(const TraceSetup& setup, long long index);

// The number of threads a setup runs.
int TraceThreads(const TraceSetup& setup);

// Traces the rays. Throws ToolError when a thread cannot be started (after joining those that
// were) and passes on an exception of the sink.
TraceResult TraceRays(const HostLibrary& library, const TraceSetup& setup);

}  // namespace tabscatter::tool
