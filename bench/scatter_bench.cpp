// Benchmarks of the per-ray path, measured against a floor.
//
// scatter/...  one call of UserScatterDefinition through the exported function, as a host makes
//              it: the direction and a fresh seed written into the data block, then the call.
// floor/...    the same harness calling a function that does only what no implementation of the
//              model can skip: the seed mix, one acos, one atan2, the four draws, the two square
//              roots and the frame products, and the two dependent reads of a table set of the
//              same size (one RowQuantiles entry of the chosen node, then one ColumnQuantiles
//              entry in the row it names), with no interpolation, no checks and no loops.
// The cases run over a realistic mix of incidences (polar angles 0..24 degrees, every azimuth)
// and at single incidences of 0, 12 and 22 degrees, always with a new seed per call. At the end
// the ratio scatter / floor of the medians is printed for every case, from the same run.
//
// The scatter cases also report fallbacks_per_1e6: how many calls in 10^6 leave their node to acos
// and atan2 (node_choice.h), worked out after the timed loop from the same incidences and seeds.
//
// load         ReadTableSet of the 35 files into a heap set, files in the page cache.
// threads      the realistic mix from 1 and 2 threads, in calls per second of wall time, and the
//              floor the same way (threads-floor).
//
// Run with repetitions and interleaving on a quiet machine (see docs/performance.md):
//   build/default/bench/tabscatter_bench --benchmark_repetitions=15
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "authoring/tables/table_writer.h"
#include "host_calling/data_block.h"
#include "host_interface/tabscatter.h"
#include "scatter_model/generator.h"
#include "scatter_model/geometry.h"
#include "scatter_model/node_choice.h"
#include "scatter_model/scatter_model.h"
#include "tests/support/realistic_tables.h"

namespace {

using namespace tabscatter;

// ---- A realistic table set on disk ------------------------------------------------------------

// The table set written under a temporary directory, removed at exit; the heap copy read back
// from those files serves the floor.
struct BenchTables {
  std::filesystem::path directory;
  std::unique_ptr<ScatterTableSet> set = std::make_unique<ScatterTableSet>();

  BenchTables() {
    directory =
        std::filesystem::temp_directory_path() / ("tabscatter-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    tabscatter::testing::FillRealistic(*set);
    try {
      authoring::WriteTableSet(directory.string(), *set);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot write the table set: %s\n", e.what());
      std::exit(1);
    }
    std::memset(set.get(), 0, sizeof(ScatterTableSet));
    if (ReadTableSet(directory.string().c_str(), *set).fault != TableFault::kNone) {
      std::fprintf(stderr, "cannot read the table set back\n");
      std::exit(1);
    }
  }
  ~BenchTables() {
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
  }
};

BenchTables& Tables() {
  static BenchTables tables;
  return tables;
}

// ---- Incidences -----------------------------------------------------------------------------

struct Incidence {
  double l, m, n;
};

constexpr std::size_t kIncidenceCount = 4096;  // a power of two; 96 KB, stays in cache

// kIncidenceCount directions: polar angle `theta` degrees, or uniform in 0..24 degrees when theta
// is negative, at azimuths spread over the full circle.
std::vector<Incidence> MakeIncidences(double theta) {
  std::vector<Incidence> incidences;
  Generator g(20261214);
  for (std::size_t i = 0; i < kIncidenceCount; ++i) {
    const double t = theta < 0.0 ? 24.0 * g.UnitDraw() : theta;
    const Direction k = DirectionFromAngles(t, 360.0 * g.UnitDraw());
    incidences.push_back({k.l, k.m, k.n});
  }
  return incidences;
}

// A data block as a host fills it, with the table directory in place.
host_calling::DataBlock MakeBlock(const std::string& directory) {
  host_calling::DataBlock block;
  block.SetRay({0.0, 0.0, 1.0}, {0.0, 0.0, 1.0}, 0.0, 0.5);
  block.SetDirectory(directory);
  return block;
}

// ---- The floor ------------------------------------------------------------------------------

const ScatterTableSet* g_floor_set = nullptr;

// What no implementation can skip, and nothing else (see the file comment). The node is the
// lower one plus a draw, a branch-free form of the bilinear choice; a node beyond the grid reads
// the last polar node instead of refusing, so the floor never does less work than a call.
__attribute__((noinline)) std::int32_t FloorCall(double* slot) {
  Generator g(static_cast<std::uint32_t>(static_cast<std::int64_t>(slot[kSlotSeed])));
  const double l = slot[kSlotDirectionL], m = slot[kSlotDirectionM], n = slot[kSlotDirectionN];
  const double theta = std::acos(n) * (180.0 / 3.14159265358979323846);
  const double phi = std::atan2(std::fabs(m), std::fabs(l)) * (180.0 / 3.14159265358979323846);
  const double u1 = g.UnitDraw(), u2 = g.UnitDraw(), r1 = g.UnitDraw(), r2 = g.UnitDraw();
  const int theta_node = std::min(static_cast<int>(theta * 0.2 + u1), kThetaNodes - 1);
  const int phi_node = std::min(static_cast<int>(phi * (1.0 / 15.0) + u2), kPhiNodes - 1);
  const int table = kPhiNodes * theta_node + phi_node;

  const double row = g_floor_set->row_quantiles[table][static_cast<int>(100.0 * r2)];
  const double col = g_floor_set->column_quantiles[table][static_cast<int>(row) * kQuantileCount +
                                                          static_cast<int>(100.0 * r1)];
  const double a = row * (1.0 / 127.0) - 0.5;
  const double b = 0.5 - col * (1.0 / 127.0);
  const double e = std::sqrt(l * l + n * n);
  const double inv_e = 1.0 / e;
  const double L = std::sqrt(1.0 - a * a - b * b);
  slot[kSlotDirectionL] = L * l + (b * n - a * l * m) * inv_e;
  slot[kSlotDirectionM] = L * m + a * e;
  slot[kSlotDirectionN] = L * n - (a * m * n + b * l) * inv_e;
  slot[kSlotUnity] = 1.0;
  slot[kSlotTransmission] = slot[kSlotTransmissionParameter];
  return 0;
}

// ---- Per-call benchmarks --------------------------------------------------------------------

using CallFn = std::int32_t (*)(double*);

// Both sides are called through a pointer the optimiser cannot see through, as a host calls.
CallFn volatile g_scatter = &UserScatterDefinition;
CallFn volatile g_floor = &FloorCall;

// How many of `calls` calls (incidences in turn, seeds from seed_base on, as RunCalls makes them)
// leave their node to acos and atan2: ChooseNodeWithoutAngles cannot settle it, and the library
// hands the ray to the general path. Rays with a zero among their first four draws go there
// anyway and are not counted. Per 10^6 calls; worked out after the timed loop, outside the
// library, so that the library's own path carries no counter.
double FallbacksPerMillion(const std::vector<Incidence>& incidences, std::uint32_t seed_base,
                           std::int64_t calls) {
  std::int64_t fallbacks = 0;
  std::uint32_t seed = seed_base;
  for (std::int64_t i = 0; i < calls; ++i) {
    const Incidence& k = incidences[static_cast<std::size_t>(i) & (kIncidenceCount - 1)];
    Generator generator(seed++);
    const int d1 = generator.Draw(), d2 = generator.Draw(), d3 = generator.Draw(),
              d4 = generator.Draw();
    if (d1 == 0 || d2 == 0 || d3 == 0 || d4 == 0) continue;
    NodeChoice node;
    fallbacks += ChooseNodeWithoutAngles({k.l, k.m, k.n}, d1, d2, node) == NodeVerdict::kUncertain;
  }
  return 1e6 * static_cast<double>(fallbacks) /
         static_cast<double>(std::max<std::int64_t>(1, calls));
}

void RunCalls(benchmark::State& state, CallFn call, const std::vector<Incidence>& incidences,
              std::uint32_t seed_base, bool count_fallbacks = false) {
  host_calling::DataBlock block = MakeBlock(Tables().directory.string());
  std::uint32_t seed = seed_base;
  std::size_t i = 0;
  std::int64_t accepted = 0;
  for (auto _ : state) {
    const Incidence& k = incidences[i++ & (kIncidenceCount - 1)];
    block.slot[kSlotDirectionL] = k.l;
    block.slot[kSlotDirectionM] = k.m;
    block.slot[kSlotDirectionN] = k.n;
    block.slot[kSlotSeed] = seed++;
    accepted += call(block.data()) == 0;
  }
  benchmark::DoNotOptimize(accepted);
  state.SetItemsProcessed(state.iterations());
  state.counters["accepted"] =
      benchmark::Counter(static_cast<double>(accepted) /
                         static_cast<double>(std::max<std::int64_t>(1, state.iterations())));
  if (count_fallbacks) {
    state.counters["fallbacks_per_1e6"] =
        benchmark::Counter(FallbacksPerMillion(incidences, seed_base, state.iterations()));
  }
}

void RegisterPerCall(const char* name, double theta) {
  auto incidences = std::make_shared<std::vector<Incidence>>(MakeIncidences(theta));
  benchmark::RegisterBenchmark(
      (std::string("scatter/") + name).c_str(),
      [incidences](benchmark::State& s) { RunCalls(s, g_scatter, *incidences, 1, true); });
  benchmark::RegisterBenchmark(
      (std::string("floor/") + name).c_str(),
      [incidences](benchmark::State& s) { RunCalls(s, g_floor, *incidences, 1); });
}

// ---- Load and threads -----------------------------------------------------------------------

void BM_Load(benchmark::State& state) {
  auto set = std::make_unique<ScatterTableSet>();
  const std::string directory = Tables().directory.string();
  ReadTableSet(directory.c_str(), *set);  // warms the page cache
  for (auto _ : state) {
    const TableFileReport report = ReadTableSet(directory.c_str(), *set);
    if (report.fault != TableFault::kNone) state.SkipWithError("table set did not load");
    benchmark::ClobberMemory();
  }
}

// The realistic mix from several threads; the floor beside it shows what the machine itself
// gives a second thread (two virtual cores, which the host may back by one physical core).
void ThreadedCalls(benchmark::State& state, CallFn call) {
  static const std::vector<Incidence> mix = MakeIncidences(-1.0);
  // Seeds far apart per thread, so the threads never repeat each other's calls.
  RunCalls(state, call, mix, 0x10000000u * static_cast<std::uint32_t>(state.thread_index()));
}
void BM_Threads(benchmark::State& state) { ThreadedCalls(state, g_scatter); }
void BM_FloorThreads(benchmark::State& state) { ThreadedCalls(state, g_floor); }

// ---- Ratios ---------------------------------------------------------------------------------

// Prints what the console reporter prints, then the ratio scatter / floor of the median CPU
// time per call for every case measured in this run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (median || single) medians_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nscatter / floor (median CPU time per call)\n");
    for (const char* name : {"mix", "theta0", "theta12", "theta22"}) {
      const auto s = medians_.find(std::string("scatter/") + name);
      const auto f = medians_.find(std::string("floor/") + name);
      if (s == medians_.end() || f == medians_.end()) continue;
      std::printf("  %-8s scatter %7.2f ns  floor %7.2f ns  ratio %.3f\n", name, s->second,
                  f->second, s->second / f->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  g_floor_set = Tables().set.get();
  // The first call loads the library's own table set, so no benchmark pays for it.
  host_calling::DataBlock block = MakeBlock(Tables().directory.string());
  if (UserScatterDefinition(block.data()) != 0) {
    std::fprintf(stderr, "the library did not load the benchmark table set\n");
    return 1;
  }

  RegisterPerCall("mix", -1.0);
  RegisterPerCall("theta0", 0.0);
  RegisterPerCall("theta12", 12.0);
  RegisterPerCall("theta22", 22.0);
  benchmark::RegisterBenchmark("load", BM_Load)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("threads", BM_Threads)->Threads(1)->Threads(2)->UseRealTime();
  benchmark::RegisterBenchmark("threads-floor", BM_FloorThreads)
      ->Threads(1)
      ->Threads(2)
      ->UseRealTime();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
