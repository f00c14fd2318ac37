// The virtual clock: time that moves only when a test, a sleep or a wait moves it.
#include "platform/fake/virtual_clock.h"

namespace platform::fake {

double VirtualClock::nowMs() {
  const std::lock_guard lock(mutex_);
  return nowMs_;
}

void VirtualClock::sleepSeconds(double seconds) {
  double targetMs;
  {
    const std::lock_guard lock(mutex_);
    sleeps_.push_back(seconds);
    // Every request is recorded; only a positive one moves the time.
    if (!(seconds > 0)) return;
    secondsSlept_ += seconds;
    targetMs = nowMs_ + seconds * 1000;
  }
  advanceTo(targetMs);
}

bool VirtualClock::wait(CountingSignal& signal, double timeoutSeconds) {
  double startMs;
  double deadlineMs;
  {
    const std::lock_guard lock(mutex_);
    waits_.push_back(timeoutSeconds);
    startMs = nowMs_;
    deadlineMs = nowMs_ + (timeoutSeconds > 0 ? timeoutSeconds * 1000 : 0);
  }
  // A count that is already there is taken without any time passing.
  bool taken = signal.tryTake();
  // Otherwise the time moves event by event; the wait ends at the event that raised the
  // signal, with the time left at that event's moment.
  while (!taken && runNextEventUpTo(deadlineMs))
    taken = signal.tryTake();
  if (!taken) {
    advanceTo(deadlineMs);
    taken = signal.tryTake();
  }
  const std::lock_guard lock(mutex_);
  secondsSlept_ += (nowMs_ - startMs) / 1000;
  return taken;
}

void VirtualClock::schedule(double delayMs, std::function<void()> event) {
  const std::lock_guard lock(mutex_);
  // NaN and negative delays count as 0 (NaN would also break the ordering of the events).
  const double dueMs = nowMs_ + (delayMs > 0 ? delayMs : 0);
  events_.emplace(std::make_pair(dueMs, nextOrder_++), std::move(event));
}

void VirtualClock::advanceMs(double ms) {
  double targetMs;
  {
    const std::lock_guard lock(mutex_);
    targetMs = nowMs_ + ms;
  }
  advanceTo(targetMs);
}

void VirtualClock::advanceTo(double ms) {
  while (runNextEventUpTo(ms)) {
  }
  const std::lock_guard lock(mutex_);
  if (ms > nowMs_) nowMs_ = ms;
}

std::vector<double> VirtualClock::sleeps() const {
  const std::lock_guard lock(mutex_);
  return sleeps_;
}

std::vector<double> VirtualClock::waits() const {
  const std::lock_guard lock(mutex_);
  return waits_;
}

double VirtualClock::secondsSlept() const {
  const std::lock_guard lock(mutex_);
  return secondsSlept_;
}

// Runs the earliest event due at or before `limitMs`, with the time set to its moment; false
// when there is none. The event runs without the lock held, so it may use the clock.
bool VirtualClock::runNextEventUpTo(double limitMs) {
  std::function<void()> event;
  {
    const std::lock_guard lock(mutex_);
    if (events_.empty()) return false;
    const auto first = events_.begin();
    if (first->first.first > limitMs) return false;
    if (first->first.first > nowMs_) nowMs_ = first->first.first;
    event = std::move(first->second);
    events_.erase(first);
  }
  event();
  return true;
}

}  // namespace platform::fake
