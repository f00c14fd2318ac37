// A serial work queue: work items run one at a time, in order, on the queue's own turn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using Task = std::function<void()>;

// Identifies a delayed item or a repeating timer so that it can be cancelled. Never 0.
using WorkItemId = uint64_t;

// Items run one at a time and never inline in the call that scheduled them. Delayed items run
// in deadline order and, for equal deadlines, in the order they were scheduled; a plain item
// counts as delayed by 0. All member functions may be called from any thread, including from
// items running on the queue.
class SerialQueue {
 public:
  SerialQueue() = default;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  virtual ~SerialQueue() = default;

  virtual void async(Task task) = 0;
  // A negative or NaN delay counts as 0.
  virtual WorkItemId asyncAfter(double delayMs, Task task) = 0;
  // Fires first after `firstDelayMs`, then every `intervalMs` (measured from the previous
  // deadline, not from when the item ran), until cancelled. An interval below 1 ms counts as
  // 1 ms, so that a timer cannot hold every later item back.
  virtual WorkItemId scheduleRepeating(double firstDelayMs, double intervalMs, Task task) = 0;
  // An item that has not started yet never runs; a repeating timer fires no more. Cancelling
  // an item that already ran, or an unknown id, does nothing.
  virtual void cancel(WorkItemId id) = 0;
};

// A queue with one worker thread and deadlines on the monotonic clock. The destructor drops
// pending items, waits for a running item to finish and joins the worker.
std::unique_ptr<SerialQueue> makeThreadSerialQueue();

}  // namespace platform
