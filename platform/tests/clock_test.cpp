// Tests of the counting signal, the real clock's contract and the virtual clock.
#include "platform/clock.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/virtual_clock.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

// Waits that must succeed use this generous bound, so that a broken signal fails the test
// instead of hanging it; no test relies on how long anything takes.
constexpr double LONG_WAIT_SECONDS = 60;

// Two raises must allow exactly two takes. A signal that only remembered "raised or not" would
// fail the second take.
TEST(CountingSignal, CountsEveryRaise) {
  CountingSignal signal;
  EXPECT_FALSE(signal.tryTake());
  signal.raise();
  signal.raise();
  EXPECT_TRUE(signal.tryTake());
  EXPECT_TRUE(signal.tryTake());
  EXPECT_FALSE(signal.tryTake());
}

TEST(RealClock, NowIsTheSystemWallTimeInMilliseconds) {
  const auto msSinceEpoch = [] {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The clock is read between two readings of the system clock, so the check needs no tolerance:
  // before <= now <= after. A clock in seconds or with another epoch would fall outside that
  // range.
  RealClock clock;
  const double before = msSinceEpoch();
  const double now = clock.nowMs();
  const double after = msSinceEpoch();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// There is nothing to assert: returning is the pass. NaN and negative infinity are included
// because neither converts to a meaningful duration, so they must be dealt with before any real
// sleep.
TEST(RealClock, NonPositiveSleepsReturn) {
  RealClock clock;
  clock.sleepSeconds(0);
  clock.sleepSeconds(-5);
  clock.sleepSeconds(std::numeric_limits<double>::quiet_NaN());
  clock.sleepSeconds(-std::numeric_limits<double>::infinity());
}

TEST(RealClock, WaitTakesAnAvailableCount) {
  RealClock clock;
  CountingSignal signal;
  signal.raise();
  // A timeout of 0 still takes a count that is already there, and the tryTake below shows that the
  // wait used it up.
  EXPECT_TRUE(clock.wait(signal, 0));
  EXPECT_FALSE(signal.tryTake());
}

TEST(RealClock, WaitWithoutTimeTimesOutAtOnce) {
  RealClock clock;
  CountingSignal signal;
  // NaN compares false with 0 in both directions, so a check written as timeout <= 0 would let it
  // through to the actual wait.
  for (const double timeout : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(clock.wait(signal, timeout)) << timeout;
  }
}

TEST(RealClock, WaitWakesForARaiseFromAnotherThread) {
  RealClock clock;
  CountingSignal signal;
  // Whether the raise lands before or during the wait, the wait must take it.
  std::thread raiser([&] { signal.raise(); });
  // The thread holds a reference to the signal, so it is joined before the signal goes out of
  // scope. Joining before the last tryTake also makes sure that the single raise has happened and
  // was taken once.
  EXPECT_TRUE(clock.wait(signal, LONG_WAIT_SECONDS));
  raiser.join();
  EXPECT_FALSE(signal.tryTake());
}

TEST(RealClock, EveryRaiseWakesOneWaiter) {
  RealClock clock;
  CountingSignal signal;
  constexpr int WAITERS = 4;
  std::vector<std::thread> waiters;
  // Holds int and not bool, because std::vector<bool> packs its elements into shared bits and
  // threads writing neighbouring elements would race. Separate ints may be written at the same
  // time.
  std::vector<int> taken(WAITERS, 0);
  for (int i = 0; i < WAITERS; ++i) {
    // The index is captured by value, since the loop changes i while the threads start. The
    // signal, clock and vector are shared by reference.
    waiters.emplace_back([&, i] { taken[i] = clock.wait(signal, LONG_WAIT_SECONDS) ? 1 : 0; });
  }
  for (int i = 0; i < WAITERS; ++i)
    signal.raise();
  // Joining also makes the threads' writes to taken visible here, so it has to come before the
  // check.
  for (auto& waiter : waiters)
    waiter.join();
  // Four raises for four waiters: a lost raise would leave one waiter to time out with 0, and a
  // surplus count would show in the tryTake below.
  EXPECT_THAT(taken, ElementsAre(1, 1, 1, 1));
  EXPECT_FALSE(signal.tryTake());
}

}  // namespace

namespace fake {
namespace {

// The start time of a default VirtualClock. A double holds whole milliseconds of this size
// exactly, so the tests can compare times with EXPECT_EQ.
constexpr double START_MS = 1'700'000'000'000.0;

TEST(VirtualClock, StartsAtItsStartTime) {
  VirtualClock clock;
  EXPECT_EQ(clock.nowMs(), START_MS);
  VirtualClock other(5);
  EXPECT_EQ(other.nowMs(), 5);
}

TEST(VirtualClock, SleepsAdvanceTimeAndAreRecorded) {
  VirtualClock clock;
  clock.sleepSeconds(1.5);
  clock.sleepSeconds(0);
  clock.sleepSeconds(-2);
  clock.sleepSeconds(0.25);
  // Only the positive sleeps move time: 1.5 s + 0.25 s = 1750 ms. The 0 and the -2 are still
  // recorded as they were passed, but add nothing to secondsSlept.
  EXPECT_EQ(clock.nowMs(), START_MS + 1750);
  EXPECT_THAT(clock.sleeps(), ElementsAre(1.5, 0, -2, 0.25));
  EXPECT_EQ(clock.secondsSlept(), 1.75);
  EXPECT_TRUE(clock.waits().empty());
}

TEST(VirtualClock, AdvanceNeverGoesBack) {
  VirtualClock clock;
  clock.advanceMs(10);
  // The clock already stands 10 ms past this target, so the request is ignored instead of turning
  // time back.
  clock.advanceTo(START_MS);
  EXPECT_EQ(clock.nowMs(), START_MS + 10);
  clock.advanceTo(START_MS + 30);
  EXPECT_EQ(clock.nowMs(), START_MS + 30);
  // Moving the clock directly is not sleeping.
  EXPECT_EQ(clock.secondsSlept(), 0);
}

TEST(VirtualClock, EventsRunInTimeThenSchedulingOrderAtTheirMoment) {
  VirtualClock clock;
  std::vector<std::string> log;
  const auto record = [&](std::string name) {
    return [&, name] { log.push_back(name + "@" + std::to_string(clock.nowMs() - START_MS)); };
  };
  // Scheduled first but due last of the first three, so scheduling order alone would give the
  // wrong log. It decides only between a and b, which share the moment 100.
  clock.schedule(300, record("c"));
  clock.schedule(100, record("a"));
  clock.schedule(100, record("b"));
  clock.schedule(900, record("late"));
  clock.sleepSeconds(0.5);
  EXPECT_THAT(log, ElementsAre("a@100.000000", "b@100.000000", "c@300.000000"));
  EXPECT_EQ(clock.nowMs(), START_MS + 500);
  // Moves from 500 to exactly 900, so an event due at the very end of an advance still runs.
  clock.advanceMs(400);
  EXPECT_EQ(log.back(), "late@900.000000");
}

TEST(VirtualClock, EventsMayUseTheClock) {
  VirtualClock clock;
  std::vector<double> times;
  // An event that schedules another within the same advance: both run, each at its moment.
  clock.schedule(10, [&] {
    times.push_back(clock.nowMs() - START_MS);
    // The delay counts from the moment of the running event, not from the end of the advance: 10 +
    // 5 = 15, not 105.
    clock.schedule(5, [&] { times.push_back(clock.nowMs() - START_MS); });
  });
  clock.advanceMs(100);
  EXPECT_THAT(times, ElementsAre(10, 15));
}

TEST(VirtualClock, WaitTakesAnAvailableCountWithoutTimePassing) {
  VirtualClock clock;
  CountingSignal signal;
  signal.raise();
  // This event would show up as passed time if the wait advanced the clock before looking at the
  // signal.
  clock.schedule(100, [] {});
  EXPECT_TRUE(clock.wait(signal, 2));
  EXPECT_EQ(clock.nowMs(), START_MS);
  EXPECT_THAT(clock.waits(), ElementsAre(2));
  EXPECT_EQ(clock.secondsSlept(), 0);
}

TEST(VirtualClock, WaitTimesOutAtTheDeadline) {
  VirtualClock clock;
  CountingSignal signal;
  int eventsRun = 0;
  clock.schedule(200, [&] { ++eventsRun; });   // runs, raises nothing
  clock.schedule(3000, [&] { ++eventsRun; });  // after the deadline
  // The deadline is 1.5 s = 1500 ms, so the event at 200 runs and the one at 3000 stays pending.
  // The clock stops at the deadline, not at the last event, and the waited time counts as slept.
  EXPECT_FALSE(clock.wait(signal, 1.5));
  EXPECT_EQ(clock.nowMs(), START_MS + 1500);
  EXPECT_EQ(eventsRun, 1);
  EXPECT_EQ(clock.secondsSlept(), 1.5);
}

TEST(VirtualClock, WaitEndsAtTheEventThatRaisesTheSignal) {
  VirtualClock clock;
  CountingSignal signal;
  bool laterRan = false;
  clock.schedule(300, [&] { signal.raise(); });
  clock.schedule(300, [&] { laterRan = true; });  // same moment, scheduled after
  // The signal has to be checked after each event, not after each moment: the first event at 300
  // ends the wait, so the second one at 300 has not run when it returns.
  EXPECT_TRUE(clock.wait(signal, 5));
  EXPECT_EQ(clock.nowMs(), START_MS + 300);
  EXPECT_FALSE(laterRan);
  EXPECT_FALSE(signal.tryTake());
  EXPECT_EQ(clock.secondsSlept(), 0.3);
}

TEST(VirtualClock, WaitTakesARaiseDueExactlyAtTheDeadline) {
  VirtualClock clock;
  CountingSignal signal;
  // 1000 ms is exactly the deadline of the 1 s wait, so the deadline itself still belongs to the
  // wait.
  clock.schedule(1000, [&] { signal.raise(); });
  EXPECT_TRUE(clock.wait(signal, 1));
  EXPECT_EQ(clock.nowMs(), START_MS + 1000);
}

TEST(VirtualClock, NonPositiveWaitChecksOnceWithoutAdvancing) {
  VirtualClock clock;
  CountingSignal signal;
  clock.schedule(0, [&] { signal.raise(); });  // due now
  // A wait of 0 first runs what is due at the present moment, which raises the signal. That count
  // is then gone, so the next wait finds nothing; both timeouts are recorded as given.
  EXPECT_TRUE(clock.wait(signal, 0));
  EXPECT_FALSE(clock.wait(signal, -1));
  EXPECT_EQ(clock.nowMs(), START_MS);
  EXPECT_THAT(clock.waits(), ElementsAre(0, -1));
}

TEST(VirtualClock, SchedulingFromAnotherThreadIsSafe) {
  VirtualClock clock;
  constexpr int THREADS = 4;
  constexpr int EVENTS = 100;
  int ran = 0;  // only touched by events, which run on this thread
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < EVENTS; ++i)
        clock.schedule(i, [&] { ++ran; });
    });
  }
  for (auto& thread : threads)
    thread.join();
  // The delays run from 0 to 99 ms, so advancing by 100 reaches all 400 events. The threads are
  // joined first, so that no event is still being scheduled when the count is checked.
  clock.advanceMs(EVENTS);
  EXPECT_EQ(ran, THREADS * EVENTS);
}

}  // namespace
}  // namespace fake
}  // namespace platform
