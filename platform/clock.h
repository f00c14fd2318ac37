// Time as the programs see it: wall time, sleeping, and waiting on a counting signal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A counting signal (a semaphore starting at 0). Thread-safe: any thread may raise it.
class CountingSignal {
 public:
  void raise();
  // Takes one count if there is one, without waiting.
  bool tryTake();

 private:
  friend class RealClock;
  std::mutex mutex_;
  std::condition_variable raised_;
  int64_t count_ = 0;
};

// The programs' only source of time. Logic never reads a global clock or sleeps directly.
class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch.
  virtual double nowMs() = 0;
  // Blocks the calling thread; a duration of zero or below returns at once.
  virtual void sleepSeconds(double seconds) = 0;
  // Takes one count of the signal, waiting up to `timeoutSeconds` for it to be raised.
  // True when a count was taken, false on time-out.
  virtual bool wait(CountingSignal& signal, double timeoutSeconds) = 0;
};

// Real time: the system's wall clock, with sleeps and time-outs on the monotonic clock.
class RealClock final : public Clock {
 public:
  double nowMs() override;
  void sleepSeconds(double seconds) override;
  bool wait(CountingSignal& signal, double timeoutSeconds) override;
};

}  // namespace platform
