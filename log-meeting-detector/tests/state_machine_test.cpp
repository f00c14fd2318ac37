// Tests of the meeting state machine in virtual time: every transition, the exact event and
// diagnostic lines, rounding, liveness, and the abandon rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log-meeting-detector/interpret.h"
#include "log-meeting-detector/state_machine.h"
#include "log-meeting-detector/tests/test_support.h"

namespace earshot {
namespace {

using testing::clientMessage;
using testing::DetectorBench;
using testing::startMessage;
using testing::stopMessage;
using Lines = std::vector<std::string>;

// These tests feed log messages to a detector and let virtual time pass, then check its phase, its
// event lines and its diagnostics. Messages set the owners and the microphone count micRef; a
// count rising from zero moves idle to pendingStart, and the cooldown of 5 s leads to active or
// back to idle. A stop leads to pendingStop, and the grace of 8 s ends the meeting unless a start
// resumes it. Cooldown and grace are work items on the bench's queue, so nothing happens between
// messages until a test advances it. Some tests call the transitions directly or set micRef by
// hand to reach states that messages alone do not produce.
constexpr pid_t ZOOM_PID = 100;
// This process is alive and has a name, but it is not classified as a meeting application.
constexpr pid_t UNKNOWN_PID = 300;

// Output is compared as whole lines, so key order and spacing are part of what is checked.
const std::string ZOOM_STARTED =
    R"({"event":"meetingStarted","data":{"app":"Zoom","bundleId":"us.zoom.xos","platform":"Zoom"}})";

std::string zoomEnded(int seconds) {
  return R"({"event":"meetingEnded","data":{"app":"Zoom","bundleId":"us.zoom.xos","duration":)" +
         std::to_string(seconds) + "}}";
}

// A bench with Zoom running as process 100 and an unknown process 300, both alive.
class StateMachine : public ::testing::Test {
 protected:
  // Derived fixtures pass their own verbosity and timings. Verbose is the default because many
  // tests read the last diagnostic line.
  explicit StateMachine(bool verbose = true, Config config = defaultConfig())
      : bench(std::move(config), verbose) {
    // Zoom is entered twice because the desktop supplies its identity while the process table
    // decides whether it is alive.
    bench.desktop.addRunningApplication(
        {ZOOM_PID, "us.zoom.xos", "zoom.us", "/Applications/zoom.us.app"});
    bench.processes.addProcess(ZOOM_PID, 1, "/Applications/zoom.us.app/Contents/MacOS/zoom.us");
    bench.processes.addProcess(UNKNOWN_PID, 1, "/usr/libexec/something");
  }

  // Work that is already due runs after the message, but the clock stands still, so a cooldown of
  // 5 s stays pending. Tests that need to see the state before such work runs call handle
  // directly.
  void say(const std::string& message) {
    handle(bench.detector, message);
    bench.queue.runUntilIdle();
  }
  void advanceSeconds(double seconds) { bench.queue.advanceMs(seconds * 1000); }
  // Starts a Zoom meeting: a client message, a start, and the whole cooldown.
  void startZoomMeeting() {
    say(clientMessage(ZOOM_PID));
    say(startMessage());
    advanceSeconds(5);
    // A failed ASSERT leaves only this helper, not the calling test. On success the meeting's
    // duration counts from this moment, not from the start message 5 s earlier.
    ASSERT_EQ(bench.detector.phase, Phase::active);
  }

  DetectorBench bench;
};

TEST_F(StateMachine, StartThenStopWithinTheCooldownIsAFalsePositive) {
  say(clientMessage(ZOOM_PID));
  say(startMessage());
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);
  advanceSeconds(2);
  say(stopMessage());
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  // Both owners are forgotten with the false start, so the next start cannot inherit them.
  EXPECT_EQ(bench.detector.micOwnerPID, std::nullopt);
  EXPECT_EQ(bench.detector.weakOwnerPID, std::nullopt);
  EXPECT_EQ(bench.detector.current, std::nullopt);
  EXPECT_EQ(bench.detector.startWork, std::nullopt);
  advanceSeconds(60);  // the cancelled cooldown never runs
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.errLines().back(), "[state] stopped within start cooldown — false positive");
}

TEST_F(StateMachine, AMeetingStartsExactlyWhenTheCooldownEnds) {
  say(clientMessage(ZOOM_PID));
  say(startMessage());
  advanceSeconds(4.999);
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);
  advanceSeconds(0.001);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
  EXPECT_EQ(bench.detector.phase, Phase::active);
  EXPECT_EQ(bench.detector.current, (Classification{"Zoom", "us.zoom.xos"}));
  EXPECT_EQ(bench.detector.activeOwnerPID, ZOOM_PID);
  // The session begins when the cooldown ends, so the 5 s of waiting are not part of the reported
  // duration.
  EXPECT_EQ(bench.detector.sessionStartMs, bench.clock.nowMs());
}

TEST_F(StateMachine, StopThenNoStartForTheGraceEndsTheMeeting) {
  startZoomMeeting();
  advanceSeconds(82.5);
  say(stopMessage());
  EXPECT_EQ(bench.detector.phase, Phase::pendingStop);
  // One millisecond before the grace ends, the start is still the only event.
  advanceSeconds(7.999);
  EXPECT_EQ(bench.outLines().size(), 1u);
  advanceSeconds(0.001);
  // 82.5 + 8 = 90.5 seconds: rounded away from zero.
  EXPECT_EQ(bench.outLines(), (Lines{ZOOM_STARTED, zoomEnded(91)}));
  EXPECT_EQ(bench.errLines().back(), "[state] meetingEnded (stop grace elapsed)");
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  EXPECT_EQ(bench.detector.current, std::nullopt);
  EXPECT_EQ(bench.detector.activeOwnerPID, std::nullopt);
  EXPECT_EQ(bench.detector.micOwnerPID, std::nullopt);
  EXPECT_EQ(bench.detector.stopWork, std::nullopt);
}

// The resume keeps the original session start. The duration is 60 s, plus the 3 s gap, plus 30 s,
// plus the 8 s grace: 101.
TEST_F(StateMachine, AResumedMeetingCountsFromItsFirstStart) {
  startZoomMeeting();
  advanceSeconds(60);
  say(stopMessage());
  advanceSeconds(3);
  say(startMessage());
  EXPECT_EQ(bench.detector.phase, Phase::active);
  EXPECT_EQ(bench.errLines().back(), "[state] resumed within stop grace — continuing meeting");
  advanceSeconds(30);  // the cancelled grace never ends the meeting
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
  say(stopMessage());
  advanceSeconds(8);
  EXPECT_EQ(bench.outLines(), (Lines{ZOOM_STARTED, zoomEnded(101)}));
}

TEST_F(StateMachine, TheOwnerIsFixedWhenTheCooldownRuns) {
  bench.desktop.addRunningApplication({200, "com.microsoft.teams2", "Microsoft Teams", {}});
  startZoomMeeting();
  // Teams uses the microphone while the Zoom meeting is active. Its message must not change whom
  // the meeting belongs to, not even across the stop and resume that follow.
  say(clientMessage(200));
  say(stopMessage());
  say(startMessage());
  say(stopMessage());
  advanceSeconds(8);
  EXPECT_EQ(bench.outLines(), (Lines{ZOOM_STARTED, zoomEnded(8)}));
}

TEST_F(StateMachine, TheOwnerGoingEndsTheMeetingAtTheNextLivenessCheck) {
  // The repeating check is scheduled by the test itself, at 5, 10 and 15 s, so the moment at which
  // the dead owner is noticed is exact.
  const platform::WorkItemId timer =
      bench.queue.scheduleRepeating(5000, 5000, [this] { checkOwnerLiveness(bench.detector); });
  startZoomMeeting();  // t = 5 s
  advanceSeconds(6);   // t = 11 s; checks at 5 and 10 found the owner alive
  bench.processes.setAlive(ZOOM_PID, false);
  advanceSeconds(3.999);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
  advanceSeconds(0.001);  // the check at 15 s
  // The meeting began at 5 s and the check ran at 15 s, so it lasts 10 s, although the process
  // died at 11 s.
  EXPECT_EQ(bench.outLines(), (Lines{ZOOM_STARTED, zoomEnded(10)}));
  EXPECT_EQ(bench.errLines().back(),
            "[state] meetingEnded (owner pid 100 exited without a stop event)");
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  // The count was left as it was: a new start is not a fresh start until the stop arrives.
  EXPECT_EQ(bench.detector.micRef, 1);
  bench.processes.setAlive(ZOOM_PID, true);
  say(clientMessage(ZOOM_PID));
  // This raises the count from 1 to 2. Only a rise from zero is a fresh start, so the phase stays
  // idle.
  say(startMessage());
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  // Two stops bring the count from 2 back to 0, which lets the following start count as fresh.
  say(stopMessage());
  say(stopMessage());
  say(startMessage());
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);
  bench.queue.cancel(timer);
}

TEST_F(StateMachine, LivenessDoesNothingDuringTheStopGrace) {
  startZoomMeeting();
  say(stopMessage());
  bench.processes.setAlive(ZOOM_PID, false);
  // In pendingStop the grace is already going to end the meeting. Leaving the dead owner alone
  // here gives one end event, with the grace as its reason.
  checkOwnerLiveness(bench.detector);
  EXPECT_EQ(bench.detector.phase, Phase::pendingStop);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
  advanceSeconds(8);
  EXPECT_EQ(bench.outLines(), (Lines{ZOOM_STARTED, zoomEnded(8)}));
  EXPECT_EQ(bench.errLines().back(), "[state] meetingEnded (stop grace elapsed)");
}

// The check is tried once while idle and once with the owner alive, and neither may change the
// phase or write an event.
TEST_F(StateMachine, LivenessWithAnAliveOwnerOrNoMeetingDoesNothing) {
  checkOwnerLiveness(bench.detector);
  startZoomMeeting();
  checkOwnerLiveness(bench.detector);
  EXPECT_EQ(bench.detector.phase, Phase::active);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
}

TEST_F(StateMachine, ACooldownWithOnlyAWeakOwnerClassifiesIt) {
  // An assertion message sets only the weak owner. With no client message there is no strong one,
  // so the cooldown falls back to it.
  say(testing::assertionMessage(std::to_string(ZOOM_PID), "input"));
  EXPECT_EQ(bench.detector.weakOwnerPID, ZOOM_PID);
  say(startMessage());
  advanceSeconds(5);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
  EXPECT_EQ(bench.detector.activeOwnerPID, ZOOM_PID);
}

TEST_F(StateMachine, TheStrongOwnerIsPreferredToTheWeakOne) {
  // The weak owner is a process that cannot be classified. If it were chosen, the start would be
  // abandoned, so the Zoom event confirms the preference.
  say(testing::assertionMessage(std::to_string(UNKNOWN_PID), "input"));
  say(clientMessage(ZOOM_PID));
  EXPECT_EQ(bestOwner(bench.detector), ZOOM_PID);
  say(startMessage());
  advanceSeconds(5);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
}

TEST_F(StateMachine, ACooldownWithNoOwnerIsAbandonedUntilTheMicrophoneRestarts) {
  say(startMessage());
  // The abandoned start leaves the count at 1, since the microphone is still in use.
  advanceSeconds(5);
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  EXPECT_EQ(bench.errLines().back(),
            "[state] cooldown fired but owner unsupported/unknown — abandon (mic=- weak=-)");
  // Still in use: another start only raises the count.
  say(clientMessage(ZOOM_PID));
  say(startMessage());
  EXPECT_EQ(bench.detector.micRef, 2);
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  advanceSeconds(30);
  EXPECT_EQ(bench.out.text(), "");
  // The two stops take the count from 2 to 0. The owner learned while idle survives them, which is
  // why the next start yields a Zoom meeting without another client message.
  say(stopMessage());
  say(stopMessage());
  say(startMessage());
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);
  advanceSeconds(5);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
}

TEST_F(StateMachine, AnUnclassifiedOwnerIsAbandonedAndTheOwnersStay) {
  say(clientMessage(UNKNOWN_PID));
  say(testing::assertionMessage("77", "input"));
  say(startMessage());
  advanceSeconds(5);
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.errLines().back(),
            "[state] cooldown fired but owner unsupported/unknown — abandon (mic=300 weak=77)");
  // Unlike a false start, an abandoned one keeps both owners and the count: the microphone is
  // still in use and only the classification failed.
  EXPECT_EQ(bench.detector.micOwnerPID, UNKNOWN_PID);
  EXPECT_EQ(bench.detector.weakOwnerPID, 77);
  EXPECT_EQ(bench.detector.micRef, 1);
}

TEST_F(StateMachine, StartsAndStopsThatChangeNothing) {
  say(stopMessage());  // idle: nothing
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  say(clientMessage(ZOOM_PID));
  onMicStart(bench.detector);
  const auto firstCooldown = bench.detector.startWork;
  onMicStart(bench.detector);  // pendingStart: nothing, no second cooldown
  // The same work item shows that the first cooldown kept its deadline and was not scheduled anew.
  EXPECT_EQ(bench.detector.startWork, firstCooldown);
  EXPECT_EQ(bench.queue.pendingCount(), 1u);
  // The transitions were called directly, so the count is set by hand. A cooldown that finds it at
  // zero would go idle instead of starting the meeting.
  bench.detector.micRef = 1;
  advanceSeconds(5);
  onMicStart(bench.detector);  // active: nothing
  EXPECT_EQ(bench.detector.phase, Phase::active);
  onMicStop(bench.detector);
  const auto grace = bench.detector.stopWork;
  bench.detector.micRef = 0;
  onMicStop(bench.detector);  // pendingStop: nothing, the grace stays
  // A repeated stop must not push the end back, so the grace already running has to be the same
  // item.
  EXPECT_EQ(bench.detector.stopWork, grace);
  EXPECT_EQ(bench.detector.phase, Phase::pendingStop);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
}

// When the grace runs out, the count is looked at again before the meeting is ended. Here it is 1,
// so no end event is written and the phase is left as it was.
TEST_F(StateMachine, AGraceThatFindsTheMicrophoneInUseDoesNothing) {
  startZoomMeeting();
  say(stopMessage());
  bench.detector.micRef = 1;  // a start counted without reaching the state machine
  advanceSeconds(8);
  EXPECT_EQ(bench.detector.phase, Phase::pendingStop);
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
}

TEST_F(StateMachine, ACooldownThatFindsTheMicrophoneUnusedGoesIdle) {
  say(clientMessage(ZOOM_PID));
  say(startMessage());
  // The count drops without a stop reaching the state machine, so the cooldown is not cancelled.
  // It has to check the count itself, and it writes no event although the owner is Zoom.
  bench.detector.micRef = 0;
  advanceSeconds(5);
  EXPECT_EQ(bench.detector.phase, Phase::idle);
  EXPECT_EQ(bench.out.text(), "");
}

TEST_F(StateMachine, EndingWithoutAMeetingDoesNothing) {
  endActiveMeeting(bench.detector, "x");
  // The phase alone is not enough to end a meeting: without a current classification the call
  // returns before it writes an event or resets the phase.
  bench.detector.phase = Phase::active;  // a phase without a meeting
  endActiveMeeting(bench.detector, "x");
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.detector.phase, Phase::active);
}

class ZeroCooldown : public StateMachine {
 protected:
  // The lambda is called on the spot, because the changed configuration must be ready before the
  // base class builds its bench.
  ZeroCooldown()
      : StateMachine(false, [] {
          Config config = defaultConfig();
          config.startCooldownMs = 0;
          return config;
        }()) {}
};

TEST_F(ZeroCooldown, RunsOnTheNextTurnAfterTheStartMessage) {
  handle(bench.detector, clientMessage(ZOOM_PID));
  handle(bench.detector, startMessage());
  // Even a cooldown of zero goes through the queue. The pending phase can be seen here because
  // handle, unlike say, does not run due work.
  EXPECT_EQ(bench.detector.phase, Phase::pendingStart);
  bench.queue.runUntilIdle();
  EXPECT_EQ(bench.outLines(), Lines{ZOOM_STARTED});
}

TEST_F(ZeroCooldown, AStopHandledBeforeTheTurnIsStillAFalsePositive) {
  handle(bench.detector, clientMessage(ZOOM_PID));
  handle(bench.detector, startMessage());
  // The cooldown is already due but has not run, so the stop can still cancel it and no event
  // comes out.
  handle(bench.detector, stopMessage());
  bench.queue.runUntilIdle();
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.detector.phase, Phase::idle);
}

class QuietStateMachine : public StateMachine {
 protected:
  QuietStateMachine() : StateMachine(false) {}
};

TEST_F(QuietStateMachine, WithoutVerboseOnlyEventsAreWritten) {
  say(startMessage());
  advanceSeconds(5);  // abandoned
  // This brings the count back to zero after the abandoned start; otherwise the next start would
  // not be a fresh one.
  say(stopMessage());
  say(clientMessage(ZOOM_PID));
  say(startMessage());
  advanceSeconds(1);
  say(stopMessage());  // false positive
  startZoomMeeting();
  say(stopMessage());
  say(startMessage());  // resumed
  say(stopMessage());
  advanceSeconds(8);
  EXPECT_EQ(bench.err.text(), "");
  // The second stop follows the resume with no time passing, so the duration is the 8 s grace
  // alone.
  EXPECT_EQ(bench.outLines(), (Lines{ZOOM_STARTED, zoomEnded(8)}));
}

TEST_F(QuietStateMachine, AMeetingShorterThanHalfASecondLastsZeroSeconds) {
  Config config = defaultConfig();
  config.stopGraceMs = 0;
  // A bench of its own is needed because the fixture's bench was already built with the default
  // grace.
  DetectorBench quick(config);
  quick.desktop.addRunningApplication({ZOOM_PID, "us.zoom.xos", "zoom.us", {}});
  handle(quick.detector, clientMessage(ZOOM_PID));
  handle(quick.detector, startMessage());
  quick.queue.advanceMs(5000);
  // The meeting starts at 5000 ms and stops at 5400 ms. With no grace it lasts 0.4 s, which rounds
  // to 0.
  quick.queue.advanceMs(400);
  handle(quick.detector, stopMessage());
  quick.queue.runUntilIdle();
  EXPECT_EQ(quick.outLines(), (Lines{ZOOM_STARTED, zoomEnded(0)}));
}

}  // namespace
}  // namespace earshot
