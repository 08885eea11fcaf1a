/*
 * Traces rays through the library's scatter function on one or more threads and gathers the
 * outcome. Workers draw chunks of ray indices from a shared counter until none are left, each with
 * its own data block and its own sums, so no lock is needed. Records go into a shared list at the
 * ray's index, and a seed depends on that index rather than on the thread. The sums may be merged
 * only after the workers are joined.
 */
#include "trace_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "generator.h"
#include "tabscatter.h"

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

}  // namespace

// Sequential seeds are the index plus first_seed, so a run of 1000 rays from 0 uses 0 to 999 and
// the next can start at 1000.
double SeedOfRay(const TraceSetup& setup, long long index) {
  const auto i = static_cast<std::uint64_t>(index) + setup.first_seed;
  if (!setup.random_seeds) return static_cast<double>(i);
  // Only the low 32 bits are kept, so the seed is a whole number that a double holds exactly. Two
  // rays may draw the same seed.
  return static_cast<double>(static_cast<std::uint32_t>(MixBits(i * 0x9E3779B97F4A7C15ull + 1)));
}

TraceResult TraceRays(const HostLibrary& library, const TraceSetup& setup) {
  MakeDataBlock(setup.tables);  // a directory the library cannot take fails here, not in a worker
  TraceResult result;
  result.rays = setup.rays;
  // Sized before the threads start: workers write to separate elements, and the list must not
  // reallocate under them.
  if (setup.keep_rays) result.records.resize(static_cast<std::size_t>(setup.rays));
  const int threads = setup.threads > 0 ? setup.threads
                                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<WorkerSums> sums(threads);
  std::atomic<long long> next{0};
  std::atomic<long long> done{0};
  const auto scatter = library.scatter();

  auto work = [&](int worker) {
    DataBlock block = MakeDataBlock(setup.tables);
    WorkerSums& s = sums[worker];
    for (;;) {
      // For 10000 rays the chunks start at 0, 4096 and 8192, the last one cut short at 10000.
      const long long begin = next.fetch_add(kChunk);
      if (begin >= setup.rays) break;
      const long long end = std::min(begin + kChunk, setup.rays);
      for (long long i = begin; i < end; ++i) {
        block.SetRay(setup.k, setup.normal, SeedOfRay(setup, i), setup.transmission);
        const std::int32_t code = scatter(block.data());
        const double l = block.slot[kSlotDirectionL], m = block.slot[kSlotDirectionM], n = block.slot[kSlotDirectionN];
        if (code == 0) {
          // Which chunks a worker gets varies between runs, so the last digits of these sums can
          // vary too.
          s.l += l;
          s.m += m;
          s.n += n;
        } else {
          ++s.refused;
        }
        // Refused rays are recorded as well, with their code and whatever the direction slots
        // hold.
        if (setup.keep_rays) result.records[static_cast<std::size_t>(i)] = {l, m, n, code};
      }
      s.transmission = block.slot[kSlotTransmission];
      s.traced = true;
      done.fetch_add(end - begin);
    }
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  // The workers use this function's locals by reference, so they must be joined before it returns.
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
  // The calling thread only reports progress, and only on a terminal once a second has passed.
  const bool terminal = setup.progress && TABSCATTER_ISATTY(TABSCATTER_FILENO(stderr));
  bool progress_shown = false;
  while (terminal && done.load() < setup.rays) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > 1.0) {
      fmt::print(stderr, "\rtracing: {:5.1f}% of {} rays", 100.0 * done.load() / setup.rays, setup.rays);
      std::fflush(stderr);
      progress_shown = true;
    }
  }
  for (auto& thread : pool) thread.join();
  // Taken after the joins, so it covers starting the threads and the slowest worker.
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (progress_shown) fmt::print(stderr, "\r{:40}\r", "");

  for (const auto& s : sums) {
    result.refused += s.refused;
    result.sum_l += s.l;
    result.sum_m += s.m;
    result.sum_n += s.n;
    // With 5000 rays there are only two chunks, so further workers may get none, and their initial
    // 0 must not replace a real value.
    if (s.traced) result.transmission_value = s.transmission;
  }
  return result;
}

}  // namespace tabscatter::tool
