#include "tools/commands/trace_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "authoring/support/parallel.h"
#include "host_interface/tabscatter.h"
#include "scatter_model/generator.h"
#include "tools/support/tool_error.h"

#ifdef _WIN32
#include <io.h>
#define TABSCATTER_ISATTY _isatty
#define TABSCATTER_FILENO _fileno
#else
#include <unistd.h>
#define TABSCATTER_ISATTY isatty
#define TABSCATTER_FILENO fileno
#endif

namespace tabscatter::tool {

namespace {

constexpr long long kChunk = 4096;  // rays a worker takes at a time

struct WorkerSums {
  long long refused = 0;
  double l = 0.0, m = 0.0, n = 0.0;
  double transmission = 0.0;
  bool traced = false;
};

// Hands the chunks of a trace to its sink in ray order. A worker that finishes a chunk before its
// turn parks it and traces on; whoever hands the chunk whose turn it is to the sink hands on the
// parked ones that follow it. Only when kParkedPerThread chunks per thread are parked does a
// worker wait. Chunks are handed out in increasing order and the one whose turn it is is never
// parked, so it is always held by a running worker: the wait cannot deadlock.
class OrderedSink {
 public:
  OrderedSink(const TraceSetup& setup, int threads) : setup_(setup), threads_(threads) {}

  // Hands `chunk` (the records of the rays from `begin` on) to the sink now, or parks it and gives
  // `chunk` a fresh buffer. Returns without doing either once the trace has failed.
  void Deliver(long long begin, std::vector<RayRecord>& chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [&] {
      return next_ == begin ||
             parked_.size() < kParkedPerThread * static_cast<std::size_t>(threads_) ||
             failed_.load();
    });
    if (failed_.load()) return;
    if (next_ != begin) {
      parked_.emplace(begin, std::move(chunk));
      if (spare_.empty()) {
        chunk.assign(kChunk, RayRecord{});
      } else {
        chunk = std::move(spare_.back());
        spare_.pop_back();
      }
      return;
    }
    setup_.sink(begin, chunk.data(), chunk.size());
    next_ = begin + static_cast<long long>(chunk.size());
    for (auto it = parked_.begin(); it != parked_.end() && it->first == next_;
         it = parked_.erase(it)) {
      setup_.sink(it->first, it->second.data(), it->second.size());
      next_ += static_cast<long long>(it->second.size());
      spare_.push_back(std::move(it->second));
    }
    turn_.notify_all();
  }

  // A worker (or the sink) failed: no chunk is handed on after it, and workers waiting for a turn
  // that may now never come give up.
  void Fail() {
    failed_.store(true);
    const std::lock_guard<std::mutex> lock(mutex_);
    turn_.notify_all();
  }
  bool Failed() const { return failed_.load(); }

 private:
  static constexpr std::size_t kParkedPerThread = 4;
  const TraceSetup& setup_;
  const int threads_;
  std::mutex mutex_;
  std::condition_variable turn_;
  long long next_ = 0;
  std::map<long long, std::vector<RayRecord>> parked_;  // by the chunk's first ray
  std::vector<std::vector<RayRecord>> spare_;           // buffers of chunks handed on
  std::atomic<bool> failed_{false};
};

// Progress on stderr while the workers trace (the calling thread's part): on a terminal a line
// rewritten in place once a second has passed, otherwise a new line every progress_line_seconds.
// Returns whether a line was left on a terminal, to be cleared.
bool ReportProgress(const TraceSetup& setup, std::chrono::steady_clock::time_point start,
                    const std::atomic<long long>& done, const OrderedSink& sink) {
  const bool terminal = setup.progress && TABSCATTER_ISATTY(TABSCATTER_FILENO(stderr));
  const double first_report = terminal ? 1.0 : setup.progress_line_seconds;
  double next_line = setup.progress_line_seconds;
  bool shown = false;
  while ((setup.progress || setup.on_progress) && !sink.Failed() && done.load() < setup.rays) {
    std::this_thread::sleep_for(std::chrono::duration<double>(
        terminal ? 0.1 : std::min(0.05, setup.progress_line_seconds)));
    if (setup.on_progress) setup.on_progress(done.load());
    if (!setup.progress) continue;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed < first_report) continue;
    if (terminal) {
      fmt::print(stderr, "\r{}", TraceProgressText(done.load(), setup.rays));
      std::fflush(stderr);
      shown = true;
    } else if (elapsed >= next_line) {
      fmt::print(stderr, "{}, {:.0f} s\n", TraceProgressText(done.load(), setup.rays), elapsed);
      std::fflush(stderr);
      next_line += setup.progress_line_seconds;
    }
  }
  return shown;
}

}  // namespace

std::string TraceProgressText(long long done, long long rays) {
  return fmt::format("tracing: {:5.1f}% of {} rays",
                     100.0 * static_cast<double>(done) / static_cast<double>(rays), rays);
}

double SeedOfRay(const TraceSetup& setup, long long index) {
  if (setup.seeds != nullptr) return setup.seeds[index];
  const auto i = static_cast<std::uint64_t>(index) + setup.first_seed;
  if (!setup.random_seeds) return static_cast<double>(i);
  return static_cast<double>(static_cast<std::uint32_t>(MixBits(i * 0x9E3779B97F4A7C15ull + 1)));
}

int TraceThreads(const TraceSetup& setup) {
  const int threads =
      setup.threads > 0 ? setup.threads : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(threads, 1, kMaxThreads);
}

TraceResult TraceRays(const HostLibrary& library, const TraceSetup& setup) {
  MakeDataBlock(setup.tables);  // a directory the library cannot take fails here, not in a worker
  TraceResult result;
  result.rays = setup.rays;
  if (setup.keep_rays) result.records.resize(static_cast<std::size_t>(setup.rays));
  const int threads = TraceThreads(setup);
  std::vector<WorkerSums> sums(threads);
  std::vector<std::optional<DataBlock>> blocks(threads);
  std::vector<std::vector<RayRecord>> chunks(threads);
  std::atomic<long long> done{0};
  OrderedSink sink(setup, threads);
  const auto scatter = library.scatter();

  // One worker's chunk of rays: each ray's inputs into the worker's data block, the call, the
  // slots read back into the sums, the kept records and the sink's chunk.
  auto trace_chunk = [&](std::int64_t chunk_index, int worker) {
    const long long begin = chunk_index * kChunk;
    const long long end = std::min(begin + kChunk, setup.rays);
    if (!blocks[worker]) blocks[worker].emplace(MakeDataBlock(setup.tables));
    DataBlock& block = *blocks[worker];
    std::vector<RayRecord>& chunk = chunks[worker];
    if (setup.sink) chunk.resize(kChunk);
    WorkerSums& s = sums[worker];
    for (long long i = begin; i < end; ++i) {
      block.SetRay(setup.k, setup.normal, SeedOfRay(setup, i), setup.transmission);
      const std::int32_t code = scatter(block.data());
      const RayRecord record{block.slot[kSlotDirectionL], block.slot[kSlotDirectionM],
                             block.slot[kSlotDirectionN], code};
      if (code == 0) {
        s.l += record.l;
        s.m += record.m;
        s.n += record.n;
      } else {
        ++s.refused;
      }
      if (setup.keep_rays) result.records[static_cast<std::size_t>(i)] = record;
      if (setup.directions != nullptr) {
        double* d = setup.directions + 3 * i;
        d[0] = record.l;
        d[1] = record.m;
        d[2] = record.n;
        setup.results[i] = code;
      }
      if (setup.sink) chunk[static_cast<std::size_t>(i - begin)] = record;
    }
    s.transmission = block.slot[kSlotTransmission];
    s.traced = true;
    if (setup.sink) {
      chunk.resize(static_cast<std::size_t>(end - begin));
      sink.Deliver(begin, chunk);
      if (sink.Failed()) return;
    }
    done.fetch_add(end - begin);
  };
  // A failure in any worker (or of the sink) stops them all: ParallelFor hands out no chunk after
  // it.
  auto work = [&](std::int64_t chunk_index, int worker) {
    try {
      trace_chunk(chunk_index, worker);
    } catch (...) {
      sink.Fail();
      throw;
    }
  };

  // The calling thread only reports progress.
  const auto start = std::chrono::steady_clock::now();
  bool progress_shown = false;
  const std::int64_t chunk_count = (setup.rays + kChunk - 1) / kChunk;
  std::exception_ptr failure;
  try {
    authoring::ParallelFor(chunk_count, threads, work,
                           [&] { progress_shown = ReportProgress(setup, start, done, sink); });
  } catch (const authoring::ThreadStartError& e) {
    throw ToolError(fmt::format("cannot start thread {} of {}: {}; try fewer --threads",
                                e.worker() + 1, e.workers(), e.code().message()));
  } catch (...) {
    failure = std::current_exception();
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (progress_shown) fmt::print(stderr, "\r{:40}\r", "");
  if (failure) std::rethrow_exception(failure);

  for (const auto& s : sums) {
    result.refused += s.refused;
    result.sum_l += s.l;
    result.sum_m += s.m;
    result.sum_n += s.n;
    if (s.traced) result.transmission_value = s.transmission;
  }
  return result;
}

}  // namespace tabscatter::tool
