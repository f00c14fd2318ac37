// The counting signal and the real clock: wall time, sleeps and waits on the monotonic clock.
#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace platform {
namespace {

// Durations are capped so that converting them to the clock's integer ticks cannot overflow;
// a century is "forever" for every caller.
constexpr double MAX_SECONDS = 100.0 * 365 * 24 * 3600;

// The duration as steady-clock ticks; zero for NaN, zero and negative durations.
std::chrono::steady_clock::duration toSteadyDuration(double seconds) {
  if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();
  const double capped = std::fmin(seconds, MAX_SECONDS);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(capped));
}

}  // namespace

void CountingSignal::raise() {
  {
    const std::lock_guard lock(mutex_);
    ++count_;
  }
  raised_.notify_one();
}

bool CountingSignal::tryTake() {
  const std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

double RealClock::nowMs() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(sinceEpoch).count();
}

void RealClock::sleepSeconds(double seconds) {
  const auto duration = toSteadyDuration(seconds);
  if (duration > std::chrono::steady_clock::duration::zero()) {
    std::this_thread::sleep_for(duration);
  }
}

bool RealClock::wait(CountingSignal& signal, double timeoutSeconds) {
  // The deadline is fixed before waiting so that spurious wake-ups do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + toSteadyDuration(timeoutSeconds);
  std::unique_lock lock(signal.mutex_);
  if (!signal.raised_.wait_until(lock, deadline, [&] { return signal.count_ > 0; })) {
    return false;
  }
  --signal.count_;
  return true;
}

}  // namespace platform
