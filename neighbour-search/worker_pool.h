// A fixed set of worker threads that run parallel loops for the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vecscan {

// Runs the iterations of one loop at a time on its workers and on the calling thread.
// parallelFor must be called from one thread at a time (vecscan's main thread); the loop body
// must be safe to run concurrently for distinct iterations.
class WorkerPool {
 public:
  // threads: how many threads share a loop, the caller included; 0 means one per usable CPU.
  explicit WorkerPool(unsigned threads = 0);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  unsigned threadCount() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs body(i) for every i in 0 ..< count and returns when all have finished. Iterations
  // are handed out one at a time, so uneven iterations balance themselves. The body must not
  // throw: memory that runs out ends the process (see allocationFailed in large_vector.h).
  void parallelFor(int64_t count, const std::function<void(int64_t)>& body);

 private:
  void workerLoop();
  void runIterations();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(int64_t)>* body_ = nullptr;  // guarded by mutex_
  int64_t count_ = 0;                                   // guarded by mutex_
  uint64_t generation_ = 0;                             // guarded by mutex_
  unsigned busyWorkers_ = 0;                            // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
  std::atomic<int64_t> next_{0};
};

}  // namespace vecscan
