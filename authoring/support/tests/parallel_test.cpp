#include "authoring/support/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tabscatter::authoring {
namespace {

// Every index is run exactly once, whatever the number of workers against the number of indexes,
// and each worker's per-worker state (a plain counter, no lock) sees its calls one after another.
TEST(ParallelFor, RunsEveryIndexOnceOnItsWorkers) {
  struct Case {
    std::int64_t count;
    int threads;
  };
  const Case cases[] = {{0, 3}, {1, 4}, {7, 1}, {35, 0}, {1000, 3}, {5, 8}};
  for (const Case& c : cases) {
    for (const bool with_meanwhile : {false, true}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
      const int workers = WorkerCount(c.threads, c.count);
      std::vector<long long> per_worker(static_cast<std::size_t>(workers), 0);
      std::atomic<bool> out_of_range{false};
      const auto work = [&](std::int64_t i, int worker) {
        if (worker < 0 || worker >= workers) {
          out_of_range = true;
          return;
        }
        ++runs[static_cast<std::size_t>(i)];
        ++per_worker[static_cast<std::size_t>(worker)];
      };
      if (with_meanwhile) {
        const std::thread::id caller = std::this_thread::get_id();
        bool meanwhile_on_caller = false;
        ParallelFor(c.count, c.threads, work,
                    [&] { meanwhile_on_caller = std::this_thread::get_id() == caller; });
        EXPECT_TRUE(meanwhile_on_caller);
      } else {
        ParallelFor(c.count, c.threads, work);
      }
      EXPECT_FALSE(out_of_range);
      long long total = 0;
      for (const long long n : per_worker) total += n;
      EXPECT_EQ(total, c.count) << c.count << " on " << c.threads;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count << " on " << c.threads;
      }
    }
  }
}

TEST(ParallelFor, AsksForThreadsAsTheCallerSays) {
  EXPECT_EQ(WorkerCount(3, 1), 3);  // the user's word, even beyond the work
  EXPECT_EQ(WorkerCount(0, 1), 1);  // one per hardware thread, but not beyond the work
  EXPECT_EQ(WorkerCount(0, 0), 1);
  EXPECT_GE(WorkerCount(-1, 1 << 20), 1);
}

// An exception in the work stops the handing out and reaches the caller once every worker has
// stopped; the first one thrown is the one rethrown.
TEST(ParallelFor, PassesOnTheFirstExceptionAfterEveryWorkerStopped) {
  for (const int threads : {1, 2, 4}) {
    std::atomic<int> running{0};
    std::atomic<int> ran{0};
    try {
      ParallelFor(100000, threads, [&](int i) {
        ++running;
        ++ran;
        if (i == 10) {
          --running;
          throw std::runtime_error("index 10");
        }
        --running;
      });
      ADD_FAILURE() << "no exception on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "index 10");
    }
    EXPECT_EQ(running.load(), 0) << "a worker still ran after ParallelFor returned";
    // One worker takes the indexes in order, so none after the failing one runs.
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 11) << "indexes were handed out after the failure";
    }
  }
  // From the calling thread's own task too.
  EXPECT_THROW(ParallelFor(
                   10, 2, [](std::int64_t, int) {}, [] { throw std::logic_error("meanwhile"); }),
               std::logic_error);
}

// When several indexes fail, the lowest one's exception comes back, whichever threw first: the
// lowest sleeps before it throws, so on several workers the others throw before it.
TEST(ParallelFor, PassesOnTheLowestFailingIndexWhateverTheTiming) {
  for (const int threads : {1, 3, 8}) {
    for (int run = 0; run < 20; ++run) {
      try {
        ParallelFor(64, threads, [](int i) {
          if (i < 20) return;
          if (i == 20) std::this_thread::sleep_for(std::chrono::milliseconds(2));
          throw std::runtime_error("index " + std::to_string(i));
        });
        ADD_FAILURE() << "no exception on " << threads << " threads";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "index 20") << threads << " threads, run " << run;
      }
    }
  }
}

// Under a watch the calling thread works on no index and runs the check while the workers do, and
// a ParallelFor a worker calls runs as usual, without the watch.
TEST(WorkWatch, RunsItsCheckOnTheCallingThreadWhileTheWorkersWork) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> checks{0}, on_caller{0}, nested{0};
  std::atomic<bool> caller_worked{false};
  const WorkWatch watch(
      [&] {
        ++checks;
        if (std::this_thread::get_id() == caller) ++on_caller;
      },
      std::chrono::milliseconds(1));
  EXPECT_EQ(WorkWatch::Current(), &watch);
  ParallelFor(8, 4, [&](int) {
    if (std::this_thread::get_id() == caller) caller_worked = true;
    EXPECT_EQ(WorkWatch::Current(), nullptr);
    ParallelFor(3, 2, [&](int) { ++nested; });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_FALSE(caller_worked);
  EXPECT_GT(checks.load(), 0);
  EXPECT_EQ(on_caller.load(), checks.load());
  EXPECT_EQ(nested.load(), 24);
}

// A check that throws stops the work: no index is handed out after it, the ones running finish,
// and its exception is the one passed on, before any of the workers'.
TEST(WorkWatch, AnExceptionOfItsCheckStopsTheWorkAndIsPassedOn) {
  std::atomic<int> started{0}, finished{0};
  const WorkWatch watch(
      [&] {
        if (started.load() > 0) throw std::range_error("interrupted");
      },
      std::chrono::milliseconds(1));
  try {
    ParallelFor(std::int64_t{1000}, 2, [&](std::int64_t i, int) {
      ++started;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++finished;
      if (i == 999) throw std::logic_error("the last index");
    });
    FAIL() << "no exception";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "interrupted");
  }
  EXPECT_LT(started.load(), 1000);
  EXPECT_EQ(finished.load(), started.load());
}

// The watch is the calling thread's for its lifetime: without one, the caller is a worker again.
TEST(WorkWatch, EndsWithItsScope) {
  {
    const WorkWatch outer([] {});
    {
      const WorkWatch inner([] {});
      EXPECT_EQ(WorkWatch::Current(), &inner);
    }
    EXPECT_EQ(WorkWatch::Current(), &outer);
  }
  EXPECT_EQ(WorkWatch::Current(), nullptr);
  const std::thread::id caller = std::this_thread::get_id();
  bool caller_worked = false;
  ParallelFor(1, 1, [&](int) { caller_worked = std::this_thread::get_id() == caller; });
  EXPECT_TRUE(caller_worked);
}

}  // namespace
}  // namespace tabscatter::authoring
