// Tests of both serial queues: ordering, cancelling and repeating timers; virtual time for delays.
#include "platform/serial_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/fake/virtual_clock.h"
#include "platform/fake/virtual_serial_queue.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

// Waits that must end use this generous bound, so that a fault fails the test instead of
// hanging it; no assertion depends on how long anything takes.
constexpr auto LONG_WAIT = std::chrono::seconds(60);

// What the items did, in order. Thread-safe; the test thread can wait for a number of entries.
class Log {
 public:
  void add(std::string entry) {
    {
      const std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    grown_.notify_all();
  }
  std::vector<std::string> entries() const {
    const std::lock_guard lock(mutex_);
    return entries_;
  }
  bool waitForSize(size_t size) {
    std::unique_lock lock(mutex_);
    return grown_.wait_for(lock, LONG_WAIT, [&] { return entries_.size() >= size; });
  }
  // A task that adds `entry`.
  Task adder(std::string entry) {
    return [this, entry] { add(entry); };
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable grown_;
  std::vector<std::string> entries_;
};

// Turns the virtual queue: nothing runs until settle().
struct VirtualHarness {
  fake::VirtualClock clock;
  fake::VirtualSerialQueue queue{clock};

  void holdWorker() {}
  void releaseWorker() {}
  bool settle(Log& log, size_t entries) {
    queue.advanceMs(60'000);
    return log.entries().size() >= entries;
  }
};

// Holds the worker thread inside a gate item while the test schedules, so that everything
// scheduled meanwhile is pending at once; then waits for the items to report.
struct ThreadHarness {
  CountingSignal gate;  // outlives the queue, whose destructor waits for the gate item
  std::unique_ptr<SerialQueue> owned = makeThreadSerialQueue();
  SerialQueue& queue = *owned;

  void holdWorker() {
    queue.async([this] { RealClock().wait(gate, 60); });
  }
  void releaseWorker() { gate.raise(); }
  bool settle(Log& log, size_t entries) { return log.waitForSize(entries); }
};

template <typename Harness>
class SerialQueueOrder : public ::testing::Test {
 protected:
  Log log;    // declared first: it outlives the queue and whatever the queue still holds
  Harness h;  // the queue under test
};

using Harnesses = ::testing::Types<VirtualHarness, ThreadHarness>;
class HarnessNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, VirtualHarness> ? "Virtual" : "Thread";
  }
};
TYPED_TEST_SUITE(SerialQueueOrder, Harnesses, HarnessNames);

TYPED_TEST(SerialQueueOrder, EqualDeadlinesRunInSchedulingOrder) {
  auto& q = this->h.queue;
  this->h.holdWorker();
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0) {
      q.async(this->log.adder(std::to_string(i)));
    } else {
      q.asyncAfter(0, this->log.adder(std::to_string(i)));
    }
  }
  this->h.releaseWorker();
  ASSERT_TRUE(this->h.settle(this->log, 10));
  EXPECT_THAT(this->log.entries(), ElementsAre("0", "1", "2", "3", "4", "5", "6", "7", "8", "9"));
}

TYPED_TEST(SerialQueueOrder, EarlierDeadlineRunsFirst) {
  auto& q = this->h.queue;
  this->h.holdWorker();
  // Scheduled in the reverse of their deadline order. The gaps are wide so that a scheduling
  // thread stalled by a loaded machine cannot swap the real deadlines of the thread queue.
  q.asyncAfter(400, this->log.adder("late"));
  q.asyncAfter(200, this->log.adder("early"));
  q.async(this->log.adder("now"));
  this->h.releaseWorker();
  ASSERT_TRUE(this->h.settle(this->log, 3));
  EXPECT_THAT(this->log.entries(), ElementsAre("now", "early", "late"));
}

TYPED_TEST(SerialQueueOrder, CancelledItemNeverRuns) {
  auto& q = this->h.queue;
  this->h.holdWorker();
  const WorkItemId first = q.asyncAfter(0, this->log.adder("a"));
  const WorkItemId cancelled = q.asyncAfter(0, this->log.adder("b"));
  q.asyncAfter(0, this->log.adder("c"));
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, cancelled);
  q.cancel(cancelled);
  q.cancel(cancelled);  // twice: no effect
  q.cancel(987654321);  // unknown: no effect
  this->h.releaseWorker();
  ASSERT_TRUE(this->h.settle(this->log, 2));
  // "b" was due between "a" and "c": it would show there if it had run.
  q.cancel(first);  // already ran: no effect
  q.async(this->log.adder("d"));
  ASSERT_TRUE(this->h.settle(this->log, 3));
  EXPECT_THAT(this->log.entries(), ElementsAre("a", "c", "d"));
}

TYPED_TEST(SerialQueueOrder, RepeatingTimerCancelsItselfFromItsTask) {
  auto& q = this->h.queue;
  std::atomic<WorkItemId> timer{0};
  this->h.holdWorker();
  // The task's own counter lives on from one firing to the next.
  timer = q.scheduleRepeating(0, 1, [this, &q, &timer, count = 0]() mutable {
    this->log.add("tick" + std::to_string(++count));
    if (count == 3) q.cancel(timer);
  });
  // Due after a fourth firing would be: it would come after "tick4" if the cancel failed.
  q.asyncAfter(20, this->log.adder("probe"));
  this->h.releaseWorker();
  ASSERT_TRUE(this->h.settle(this->log, 4));
  EXPECT_THAT(this->log.entries(), ElementsAre("tick1", "tick2", "tick3", "probe"));
}

TYPED_TEST(SerialQueueOrder, ItemScheduledByARunningItemRunsAfterItReturns) {
  auto& q = this->h.queue;
  this->h.holdWorker();
  q.async([this, &q] {
    this->log.add("outer start");
    q.async(this->log.adder("inner"));
    this->log.add("outer end");
  });
  q.async(this->log.adder("sibling"));
  this->h.releaseWorker();
  ASSERT_TRUE(this->h.settle(this->log, 4));
  EXPECT_THAT(this->log.entries(), ElementsAre("outer start", "outer end", "sibling", "inner"));
}

// --- The virtual queue on virtual time -----------------------------------------------------

class VirtualSerialQueueTest : public ::testing::Test {
 protected:
  static constexpr double START_MS = 1'700'000'000'000.0;
  double elapsed() { return clock.nowMs() - START_MS; }
  // A task that records the virtual time it runs at.
  Task timeStamper(std::string name) {
    return [this, name] { log.add(name + "@" + std::to_string(static_cast<int>(elapsed()))); };
  }

  Log log;
  fake::VirtualClock clock{START_MS};
  fake::VirtualSerialQueue queue{clock};
};

TEST_F(VirtualSerialQueueTest, NothingRunsInlineOrBeforeItsTurn) {
  queue.async(log.adder("now"));
  queue.asyncAfter(10, log.adder("later"));
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(queue.pendingCount(), 2u);
  queue.runUntilIdle();
  EXPECT_THAT(log.entries(), ElementsAre("now"));
  EXPECT_EQ(queue.pendingCount(), 1u);
  EXPECT_EQ(elapsed(), 0);
}

TEST_F(VirtualSerialQueueTest, RunUntilIdleRunsWhatItemsScheduleForNow) {
  queue.async([this] {
    log.add("a");
    queue.async([this] {
      log.add("b");
      queue.asyncAfter(0, log.adder("c"));
    });
  });
  queue.runUntilIdle();
  EXPECT_THAT(log.entries(), ElementsAre("a", "b", "c"));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(VirtualSerialQueueTest, ClockMovesToEachDeadlineAndEndsAtTheTarget) {
  queue.asyncAfter(50, timeStamper("b"));
  queue.asyncAfter(20, timeStamper("a"));
  queue.asyncAfter(150, timeStamper("outside"));
  queue.advanceMs(100);
  EXPECT_THAT(log.entries(), ElementsAre("a@20", "b@50"));
  EXPECT_EQ(elapsed(), 100);
  queue.advanceMs(50);  // the deadline is inclusive
  EXPECT_THAT(log.entries(), ElementsAre("a@20", "b@50", "outside@150"));
}

TEST_F(VirtualSerialQueueTest, RepeatingTimerFiresAfterItsFirstDelayThenEveryInterval) {
  const WorkItemId timer = queue.scheduleRepeating(100, 30, timeStamper("t"));
  queue.advanceMs(99);
  EXPECT_TRUE(log.entries().empty());
  queue.advanceMs(101);
  EXPECT_THAT(log.entries(), ElementsAre("t@100", "t@130", "t@160", "t@190"));
  EXPECT_EQ(queue.pendingCount(), 1u);
  queue.cancel(timer);
  queue.advanceMs(1000);
  EXPECT_EQ(log.entries().size(), 4u);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(VirtualSerialQueueTest, RepeatingDeadlinesDoNotDriftWhenTheTaskSleeps) {
  // Each firing sleeps 7 ms on the clock; the next deadline still counts from the previous
  // deadline, not from when the task ended.
  queue.scheduleRepeating(10, 10, [this] {
    log.add("t@" + std::to_string(static_cast<int>(elapsed())));
    clock.sleepSeconds(0.007);
  });
  queue.advanceMs(35);
  EXPECT_THAT(log.entries(), ElementsAre("t@10", "t@20", "t@30"));
  EXPECT_EQ(elapsed(), 37);  // the last sleep ran past the target
}

TEST_F(VirtualSerialQueueTest, ItemsPassedByASleepRunLateInOrder) {
  queue.asyncAfter(10, [this] {
    log.add("sleeper@" + std::to_string(static_cast<int>(elapsed())));
    clock.sleepSeconds(0.1);
  });
  queue.asyncAfter(30, timeStamper("b"));
  queue.asyncAfter(20, timeStamper("a"));
  queue.asyncAfter(150, timeStamper("c"));
  queue.advanceMs(200);
  EXPECT_THAT(log.entries(), ElementsAre("sleeper@10", "a@110", "b@110", "c@150"));
  EXPECT_EQ(elapsed(), 200);
}

TEST_F(VirtualSerialQueueTest, ClockEventsInterleaveWithItemsInTimeOrder) {
  queue.asyncAfter(60, timeStamper("item"));
  // A fake's delayed completion hands its result to the queue: it runs at its own moment.
  clock.schedule(40, [this] { queue.async(timeStamper("completion")); });
  // A clock event due with an item runs first, so its cancel wins.
  const WorkItemId doomed = queue.asyncAfter(80, timeStamper("doomed"));
  clock.schedule(80, [this, doomed] { queue.cancel(doomed); });
  // Events with nothing queued after them still hand over their work within the advance.
  clock.schedule(90, [this] { queue.async(timeStamper("last")); });
  queue.advanceMs(100);
  EXPECT_THAT(log.entries(), ElementsAre("completion@40", "item@60", "last@90"));
  EXPECT_EQ(elapsed(), 100);
}

TEST_F(VirtualSerialQueueTest, OddDelaysAndIntervalsStayBounded) {
  queue.asyncAfter(-5, log.adder("negative"));
  queue.asyncAfter(std::numeric_limits<double>::quiet_NaN(), log.adder("nan"));
  // A zero interval is raised to the shortest one (1 ms), so the timer cannot spin forever.
  queue.scheduleRepeating(0, 0, log.adder("tick"));
  queue.runUntilIdle();
  EXPECT_THAT(log.entries(), ElementsAre("negative", "nan", "tick"));
  queue.advanceMs(3);
  EXPECT_EQ(log.entries().size(), 6u);
}

// --- The thread-backed queue ---------------------------------------------------------------

TEST(ThreadSerialQueue, RunsItemsOnItsWorkerNeverInline) {
  Log log;
  auto queue = makeThreadSerialQueue();
  const auto caller = std::this_thread::get_id();
  queue->async([&] { log.add(std::this_thread::get_id() == caller ? "inline" : "worker"); });
  ASSERT_TRUE(log.waitForSize(1));
  EXPECT_THAT(log.entries(), ElementsAre("worker"));
}

TEST(ThreadSerialQueue, DestructorDropsPendingItemsAndWaitsForTheRunningOne) {
  CountingSignal started;
  CountingSignal release;
  std::atomic<bool> finished{false};
  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> droppedWatch = dropped;
  bool droppedRan = false;

  auto queue = makeThreadSerialQueue();
  queue->async([&] {
    started.raise();
    RealClock().wait(release, 60);
    finished = true;
  });
  queue->asyncAfter(3'600'000, [&droppedRan, keep = std::move(dropped)] { droppedRan = true; });
  ASSERT_TRUE(RealClock().wait(started, 60));
  std::thread releaser([&] { release.raise(); });
  queue.reset();
  releaser.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(droppedRan);
  EXPECT_TRUE(droppedWatch.expired());  // the dropped task and its captures are gone
}

TEST(ThreadSerialQueue, ManyThreadsScheduleAndCancelConcurrently) {
  constexpr int THREADS = 8;
  constexpr int ITEMS = 200;
  std::vector<std::vector<int>> seen(THREADS);  // touched only by items, which run serially
  std::atomic<int> cancelledRan{0};
  Log log;
  auto queue = makeThreadSerialQueue();

  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ITEMS; ++i) {
        const WorkItemId doomed = queue->asyncAfter(3'600'000, [&] { ++cancelledRan; });
        queue->async([&, t, i] {
          seen[t].push_back(i);
          // Work scheduled from inside the queue, racing the other threads.
          if (i % 50 == 0) queue->async([&] { log.add("nested"); });
        });
        queue->cancel(doomed);
      }
      const WorkItemId timer = queue->scheduleRepeating(0, 1, [] {});
      queue->cancel(timer);
      queue->async([&] { log.add("thread done"); });
    });
  }
  for (auto& thread : threads)
    thread.join();
  ASSERT_TRUE(log.waitForSize(THREADS + THREADS * ITEMS / 50));

  // Waiting on the log orders the items' writes before these reads.
  for (int t = 0; t < THREADS; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(ITEMS));
    for (int i = 0; i < ITEMS; ++i)
      EXPECT_EQ(seen[t][i], i) << "thread " << t;
  }
  EXPECT_EQ(cancelledRan, 0);
}

}  // namespace
}  // namespace platform
