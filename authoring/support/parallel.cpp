#include "authoring/support/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tabscatter::authoring {

namespace {
thread_local const WorkWatch* t_watch = nullptr;
}  // namespace

WorkWatch::WorkWatch(std::function<void()> check, std::chrono::milliseconds interval)
    : check_(std::move(check)), interval_(interval), outer_(t_watch) {
  t_watch = this;
}

WorkWatch::~WorkWatch() { t_watch = outer_; }

const WorkWatch* WorkWatch::Current() { return t_watch; }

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
  const WorkWatch* const watch = WorkWatch::Current();
  // Under a watch the calling thread works on none of the indexes; it waits for the workers to
  // stop, woken when the last does, and checks in between.
  const bool watched = watch != nullptr && count > 0;
  std::mutex stopped_mutex;
  std::condition_variable stopped;
  int running = 0;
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
    if (watched) {
      const std::lock_guard<std::mutex> lock(stopped_mutex);
      if (--running == 0) stopped.notify_all();
    }
  };

  const bool own_threads = meanwhile || watched;
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(workers));
  for (int worker = own_threads ? 0 : 1; worker < workers; ++worker) {
    try {
      {
        const std::lock_guard<std::mutex> lock(stopped_mutex);
        ++running;
      }
      pool.emplace_back(run, worker);
    } catch (const std::system_error& e) {
      next = count;
      for (std::thread& t : pool) t.join();
      throw ThreadStartError(worker, workers, e.code());
    }
  }
  if (own_threads) {
    try {
      if (meanwhile) meanwhile();
      if (watched) {
        std::unique_lock<std::mutex> lock(stopped_mutex);
        while (!stopped.wait_for(lock, watch->Interval(), [&] { return running == 0; })) {
          lock.unlock();
          watch->Check();
          lock.lock();
        }
      }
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
