// The thread-backed serial queue: one worker thread running items in (deadline, order) order.
#include "platform/serial_queue.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Delays are capped so that a deadline cannot overflow the clock's integer ticks.
constexpr double MAX_DELAY_MS = 100.0 * 365 * 24 * 3600 * 1000;
// A repeating timer's shortest interval, so that a timer with a zero interval cannot keep its
// deadline in the past and starve every later item.
constexpr double MIN_INTERVAL_MS = 1.0;

SteadyClock::duration toDuration(double ms) {
  if (!(ms > 0)) return SteadyClock::duration::zero();
  return std::chrono::duration_cast<SteadyClock::duration>(
      std::chrono::duration<double, std::milli>(std::fmin(ms, MAX_DELAY_MS)));
}

class ThreadSerialQueue final : public SerialQueue {
 public:
  ThreadSerialQueue() : worker_([this] { runWorker(); }) {}

  // REQUIRES: not called from an item running on this queue (the worker cannot join itself).
  ~ThreadSerialQueue() override {
    Items dropped;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(items_);
      ids_.clear();
    }
    changed_.notify_all();
    worker_.join();
    // `dropped` is destroyed here, outside the lock: a task's captures may call back into
    // other objects from their destructors.
  }

  void async(Task task) override { add(0, 0, std::move(task)); }

  WorkItemId asyncAfter(double delayMs, Task task) override {
    return add(delayMs, 0, std::move(task));
  }

  WorkItemId scheduleRepeating(double firstDelayMs, double intervalMs, Task task) override {
    const double interval = intervalMs >= MIN_INTERVAL_MS ? intervalMs : MIN_INTERVAL_MS;
    return add(firstDelayMs, interval, std::move(task));
  }

  void cancel(WorkItemId id) override {
    Items::node_type removed;  // destroyed after the lock is released
    const std::lock_guard lock(mutex_);
    const auto found = ids_.find(id);
    if (found == ids_.end()) return;
    removed = items_.extract(found->second);
    ids_.erase(found);
  }

 private:
  // (deadline, order scheduled): equal deadlines run in the order they were scheduled.
  using Key = std::pair<SteadyClock::time_point, uint64_t>;
  struct Item {
    WorkItemId id;
    SteadyClock::duration interval;  // zero for one-shot items
    // Shared so that every firing of a repeating timer runs the same callable, with the
    // state it keeps from one firing to the next.
    std::shared_ptr<Task> task;
  };
  using Items = std::map<Key, Item>;

  WorkItemId add(double delayMs, double intervalMs, Task task) {
    WorkItemId id;
    {
      const std::lock_guard lock(mutex_);
      // Read under the lock so that deadlines never go backwards in scheduling order.
      const auto deadline = SteadyClock::now() + toDuration(delayMs);
      id = nextId_++;
      insert(deadline, Item{id, toDuration(intervalMs), std::make_shared<Task>(std::move(task))});
    }
    changed_.notify_one();
    return id;
  }

  // REQUIRES: mutex_ held.
  void insert(SteadyClock::time_point deadline, Item item) {
    const Key key{deadline, nextOrder_++};
    ids_[item.id] = key;
    items_.emplace(key, std::move(item));
  }

  void runWorker() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (items_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const auto first = items_.begin();
      const SteadyClock::time_point deadline = first->first.first;
      if (deadline > SteadyClock::now()) {
        changed_.wait_until(lock, deadline);
        continue;
      }
      auto node = items_.extract(first);
      Item& item = node.mapped();
      std::shared_ptr<Task> task = item.task;
      ids_.erase(item.id);
      if (item.interval > SteadyClock::duration::zero()) {
        // Re-armed before it runs, so that the task can cancel its own timer.
        insert(deadline + item.interval, std::move(item));
      }
      lock.unlock();
      (*task)();
      task.reset();  // a one-shot task's captures are released outside the lock
      node = {};
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Items items_;
  std::unordered_map<WorkItemId, Key> ids_;  // pending items, for cancel
  uint64_t nextOrder_ = 0;
  WorkItemId nextId_ = 1;
  bool stopping_ = false;
  std::thread worker_;  // last: started once every other member is ready
};

}  // namespace

std::unique_ptr<SerialQueue> makeThreadSerialQueue() {
  return std::make_unique<ThreadSerialQueue>();
}

}  // namespace platform
