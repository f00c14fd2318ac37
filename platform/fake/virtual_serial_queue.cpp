// The virtual-time serial queue: items run when the test turns the queue, in deadline order.
#include "platform/fake/virtual_serial_queue.h"

#include <optional>

namespace platform::fake {
namespace {

// As in the thread-backed queue: a repeating timer's shortest interval, so that a zero
// interval cannot make runUntilIdle() run the same timer forever.
constexpr double MIN_INTERVAL_MS = 1.0;

// NaN and negative delays count as 0 (NaN would also break the ordering of the items).
double sanitizedDelay(double delayMs) {
  return delayMs > 0 ? delayMs : 0;
}

}  // namespace

void VirtualSerialQueue::async(Task task) {
  add(clock_.nowMs(), 0, std::move(task));
}

WorkItemId VirtualSerialQueue::asyncAfter(double delayMs, Task task) {
  return add(clock_.nowMs() + sanitizedDelay(delayMs), 0, std::move(task));
}

WorkItemId VirtualSerialQueue::scheduleRepeating(double firstDelayMs, double intervalMs,
                                                 Task task) {
  const double interval = intervalMs >= MIN_INTERVAL_MS ? intervalMs : MIN_INTERVAL_MS;
  return add(clock_.nowMs() + sanitizedDelay(firstDelayMs), interval, std::move(task));
}

void VirtualSerialQueue::cancel(WorkItemId id) {
  decltype(items_)::node_type removed;  // destroyed after the lock is released
  const std::lock_guard lock(mutex_);
  // A linear search: a test's queue holds a handful of items.
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->second.id == id) {
      removed = items_.extract(it);
      return;
    }
  }
}

void VirtualSerialQueue::runUntilIdle() {
  while (runNextUpTo(clock_.nowMs())) {
  }
}

void VirtualSerialQueue::advanceMs(double ms) {
  const double targetMs = clock_.nowMs() + ms;
  while (runNextUpTo(targetMs)) {
  }
  clock_.advanceTo(targetMs);
}

size_t VirtualSerialQueue::pendingCount() const {
  const std::lock_guard lock(mutex_);
  return items_.size();
}

WorkItemId VirtualSerialQueue::add(double deadlineMs, double intervalMs, Task task) {
  const std::lock_guard lock(mutex_);
  const WorkItemId id = nextId_++;
  items_.emplace(std::make_pair(deadlineMs, nextOrder_++),
                 Item{id, intervalMs, std::make_shared<Task>(std::move(task))});
  return id;
}

// Runs the earliest item due at or before `limitMs`; false when there is none. The clock's
// own events run first when they are due no later than that item (or, with no item due, no
// later than the limit), each at its moment, so that what they schedule or cancel takes
// effect in time order. The clock then moves to the item's deadline; when it is already past
// it (an earlier item slept), the item simply runs late.
bool VirtualSerialQueue::runNextUpTo(double limitMs) {
  for (;;) {
    std::optional<std::pair<double, uint64_t>> firstKey;
    {
      const std::lock_guard lock(mutex_);
      if (!items_.empty() && items_.begin()->first.first <= limitMs) {
        firstKey = items_.begin()->first;
      }
    }
    if (clock_.runNextEventUpTo(firstKey ? firstKey->first : limitMs)) continue;
    if (!firstKey) return false;
    clock_.advanceTo(firstKey->first);

    std::shared_ptr<Task> task;
    {
      const std::lock_guard lock(mutex_);
      // Another thread may have cancelled or added an item meanwhile: look again.
      if (items_.empty() || items_.begin()->first != *firstKey) continue;
      auto node = items_.extract(items_.begin());
      task = node.mapped().task;
      if (node.mapped().intervalMs > 0) {
        // Re-armed before it runs, so that the task can cancel its own timer.
        node.key() = {firstKey->first + node.mapped().intervalMs, nextOrder_++};
        items_.insert(std::move(node));
      }
    }
    (*task)();
    return true;
  }
}

}  // namespace platform::fake
