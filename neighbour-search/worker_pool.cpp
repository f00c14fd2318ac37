// The worker threads of vecscan's parallel loops.
#include "neighbour-search/worker_pool.h"

#include <system_error>
#include <utility>

#include "platform/files.h"

namespace vecscan {

// Publishes each loop under mutex_ as a body, a count and a new generation, after which the
// workers and the caller claim indices from the shared atomic next_ until it reaches the count.
// The caller returns once busyWorkers_ is back to zero. Destruction sets stopping_, wakes the
// workers and joins them.
WorkerPool::WorkerPool(unsigned threads) {
  const unsigned total = threads == 0 ? platform::usableCpuCount() : threads;
  workers_.reserve(total - 1);
  for (unsigned i = 1; i < total; ++i)
    workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_)
    worker.join();
}

void WorkerPool::runIterations() {
  const std::function<void(int64_t)>* body = nullptr;
  int64_t count = 0;
  {
    const std::lock_guard lock(mutex_);
    body = body_;
    count = count_;
  }
  for (int64_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    (*body)(i);
  }
}

void WorkerPool::workerLoop() {
  uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Comparing generations, not relying on the notification, lets a worker that starts waiting
      // late still find the loop, and keeps it from running one twice.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    runIterations();
    {
      const std::lock_guard lock(mutex_);
      --busyWorkers_;
    }
    finished_.notify_one();
  }
}

void WorkerPool::parallelFor(int64_t count, const std::function<void(int64_t)>& body) {
  if (count <= 0) return;
  if (workers_.empty() || count == 1) {
    for (int64_t i = 0; i < count; ++i)
      body(i);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    body_ = &body;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    // Every worker has to check in, even one that finds no index left, so none can still be using
    // body when parallelFor returns.
    busyWorkers_ = static_cast<unsigned>(workers_.size());
    ++generation_;
  }
  wake_.notify_all();
  runIterations();
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return busyWorkers_ == 0; });
  body_ = nullptr;
}

}  // namespace vecscan
