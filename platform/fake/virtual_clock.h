// A clock on virtual time for tests: sleeps and time-outs advance it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace platform::fake {

// Virtual time. A sleep advances the time at once; a wait takes a count when there is one and
// otherwise advances to the earliest of the time-out and the moment a scheduled event raises
// the signal. Scheduled events (a fake's delayed completion, say) run on the thread that
// advances the time, when the time reaches them, in (time, order scheduled) order.
// Thread-safe, though tests normally drive it from one thread.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double startMs = 1'700'000'000'000.0) : nowMs_(startMs) {}

  double nowMs() override;
  void sleepSeconds(double seconds) override;
  bool wait(CountingSignal& signal, double timeoutSeconds) override;

  // Runs `event` when the virtual time reaches now + delayMs.
  void schedule(double delayMs, std::function<void()> event);
  // Moves the time forward, running the scheduled events that fall due on the way.
  void advanceMs(double ms);
  // Moves the time to `ms` if that is later than now, running events due on the way.
  void advanceTo(double ms);

  // Runs the earliest scheduled event due at or before `limitMs`, with the time moved to its
  // moment; false when there is none. For a caller that interleaves its own work with the
  // events (the virtual serial queue).
  bool runNextEventUpTo(double limitMs);

  // Every sleep and every wait's time-out, in seconds, in the order requested.
  std::vector<double> sleeps() const;
  std::vector<double> waits() const;
  // The virtual seconds spent in sleeps and waits since construction.
  double secondsSlept() const;

 private:
  mutable std::mutex mutex_;
  double nowMs_;
  uint64_t nextOrder_ = 0;
  std::map<std::pair<double, uint64_t>, std::function<void()>> events_;
  std::vector<double> sleeps_;
  std::vector<double> waits_;
  double secondsSlept_ = 0;
};

}  // namespace platform::fake
