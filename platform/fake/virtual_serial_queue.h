// A serial queue on virtual time for tests: nothing runs until the test turns the queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/fake/virtual_clock.h"
#include "platform/serial_queue.h"

namespace platform::fake {

// Items run only inside runUntilIdle() or advanceMs(), on the calling thread, ordered by
// (deadline, order scheduled). Deadlines are on the virtual clock, which the queue moves to
// each item's deadline before running it. When an item moves the clock itself (a sleep), the
// items it passes run late, in their order. A repeating timer's next deadline is its previous
// deadline plus the interval; it is re-armed before its task runs, so the task may cancel it.
// Scheduling and cancelling are thread-safe; turning the queue is for one thread at a time.
class VirtualSerialQueue final : public SerialQueue {
 public:
  explicit VirtualSerialQueue(VirtualClock& clock) : clock_(clock) {}

  void async(Task task) override;
  WorkItemId asyncAfter(double delayMs, Task task) override;
  WorkItemId scheduleRepeating(double firstDelayMs, double intervalMs, Task task) override;
  void cancel(WorkItemId id) override;

  // Runs every item whose deadline is not later than now, including those they schedule
  // (and the clock's events due by now).
  void runUntilIdle();
  // Runs every item and clock event due within the next `ms`, in time order (a clock event
  // before an item due at the same moment), then leaves the clock at now + ms, or later when
  // an item slept past it.
  void advanceMs(double ms);
  // Items waiting to run (repeating timers count once).
  size_t pendingCount() const;

 private:
  struct Item {
    WorkItemId id;
    double intervalMs;  // 0 for one-shot items
    // Shared so that every firing of a repeating timer runs the same callable.
    std::shared_ptr<Task> task;
  };
  WorkItemId add(double deadlineMs, double intervalMs, Task task);
  bool runNextUpTo(double limitMs);

  VirtualClock& clock_;
  mutable std::mutex mutex_;
  uint64_t nextOrder_ = 0;
  WorkItemId nextId_ = 1;
  std::map<std::pair<double, uint64_t>, Item> items_;
};

}  // namespace platform::fake
