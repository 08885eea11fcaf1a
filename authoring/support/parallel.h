// Work spread over threads: the one pool the resampling, the readers and the tool's tracing and
// verifying run on. Indexes are handed out one at a time in increasing order from a shared
// counter, so a worker that finishes early takes the next index and no thread waits while work
// is left. Results must not depend on which worker ran an index; where they are summed, the sums
// are made per index (or per worker and then in worker order) by the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <system_error>

namespace tabscatter::authoring {

// The number of workers for `count` indexes when `requested` were asked for: `requested` itself
// when positive (the user's word, even beyond the count), else one per hardware thread but no
// more than `count` (and at least one).
int WorkerCount(int requested, std::int64_t count);

// A worker thread the system would not start. ParallelFor throws it after the workers that did
// start have finished the indexes they took; no index is handed out after the failure.
class ThreadStartError : public std::system_error {
 public:
  ThreadStartError(int worker, int workers, std::error_code code)
      : std::system_error(code, "cannot start a worker thread"),
        worker_(worker),
        workers_(workers) {}
  int worker() const { return worker_; }    // from 0
  int workers() const { return workers_; }  // how many were to run

 private:
  int worker_;
  int workers_;
};

// A check that the thread which makes it runs now and then while ParallelFor's workers work for
// it, for as long as the object lives: a caller that must answer to the outside while the work
// runs (an interpreter's Ctrl-C, a progress display fed from the workers) makes one around the
// work, and every ParallelFor the thread calls then runs its workers on threads of their own while
// the thread itself runs `check` every `interval` until they are done. When the check throws, no
// index is handed out after it, and once the workers have finished the indexes they hold its
// exception is rethrown, before any of theirs. Workers never see the watch: a ParallelFor they
// call runs as usual. Watches nest; the innermost is the one run.
class WorkWatch {
 public:
  explicit WorkWatch(std::function<void()> check,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(50));
  ~WorkWatch();
  WorkWatch(const WorkWatch&) = delete;
  WorkWatch& operator=(const WorkWatch&) = delete;

  // The calling thread's innermost watch, or null.
  static const WorkWatch* Current();
  void Check() const { check_(); }
  std::chrono::milliseconds Interval() const { return interval_; }

 private:
  std::function<void()> check_;
  std::chrono::milliseconds interval_;
  const WorkWatch* outer_;
};

// Runs work(index, worker) for every index in 0 .. count - 1 exactly once, on WorkerCount(threads,
// count) workers numbered 0 ..; a worker's calls come one after another, so per-worker state
// indexed by `worker` needs no lock. Without `meanwhile` the calling thread is worker 0; with it
// every worker is a new thread and the calling thread runs meanwhile() (progress reports) and then
// waits for them; under a WorkWatch the calling thread then runs the watch's check until they are
// done. When work (or meanwhile, or the check) throws, no further index is handed out, and once every
// worker has stopped the exception of the lowest index that threw is rethrown (meanwhile's before
// any): the same one however the workers' timing falls, so an error message does not change from
// run to run.
void ParallelFor(std::int64_t count, int threads,
                 const std::function<void(std::int64_t index, int worker)>& work,
                 const std::function<void()>& meanwhile = nullptr);

// The same for work that needs only the index.
void ParallelFor(int count, int threads, const std::function<void(int index)>& work);

}  // namespace tabscatter::authoring
