#include "authoring/support/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tabscatter::authoring {

int WorkerCount(int requested, std::int64_t count) {
  if (requested > 0) return requested;
  const auto hardware =
      static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::max<std::int64_t>(1, std::min(hardware, count)));
}

void ParallelFor(std::int64_t count, int threads,
                 const std::function<void(std::int64_t index, int worker)>& work,
                 const std::function<void()>& meanwhile) {
  const int workers = WorkerCount(threads, count);
  std::atomic<std::int64_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::int64_t failed_index = count;
  // Kept: the failure of the lowest index (meanwhile's counts as -1). Every index below one that
  // failed was handed out before it and runs to its end, so which failure that is does not depend
  // on the workers' timing.
  const auto fail = [&](std::int64_t index) {
    const std::lock_guard<std::mutex> lock(failure_mutex);
    if (!failure || index < failed_index) {
      failure = std::current_exception();
      failed_index = index;
    }
    next = count;
  };
  const auto run = [&](int worker) {
    for (std::int64_t i = next++; i < count; i = next++) {
      try {
        work(i, worker);
      } catch (...) {
        fail(i);
      }
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers));
  for (int worker = meanwhile ? 0 : 1; worker < workers; ++worker) {
    try {
      pool.emplace_back(run, worker);
    } catch (const std::system_error& e) {
      next = count;
      for (std::thread& t : pool) t.join();
      throw ThreadStartError(worker, workers, e.code());
    }
  }
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      fail(-1);
    }
  } else {
    run(0);
  }
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

void ParallelFor(int count, int threads, const std::function<void(int index)>& work) {
  ParallelFor(static_cast<std::int64_t>(count), threads,
              [&work](std::int64_t index, int) { work(static_cast<int>(index)); });
}

}  // namespace tabscatter::authoring
