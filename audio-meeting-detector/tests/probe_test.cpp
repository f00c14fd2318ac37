// Tests of huddleprobe's start-up, its poll on virtual time, and the exact event lines.
#include "audio-meeting-detector/probe.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "audio-meeting-detector/tests/test_support.h"
#include "platform/fake/fake_audio.h"

namespace huddle {
namespace {

using platform::RunningApplication;
using platform::fake::AudioCall;
using platform::fake::AudioCallKind;
using testing::capturing;
using testing::changedLine;
using testing::CHROME;
using testing::endedLine;
using testing::ProbeBench;
using testing::SAFARI;
using testing::startedLine;
using testing::TEAMS;
using testing::ZOOM;

// Tests compare the whole diagnostic text with one of these lines, line break included, so any
// extra diagnostic makes them fail.
const std::string STARTED_AVAILABLE = "[huddleprobe] started (responsibility SPI: available)\n";
const std::string STARTED_UNAVAILABLE = "[huddleprobe] started (responsibility SPI: unavailable)\n";

// tick() on its own, from a given state, with the given objects capturing.
struct TickCase {
  const char* what;
  std::optional<DetectedApp> activeApp;
  std::vector<DetectedApp> capturing;  // in audio-list order
  std::string expectedOut;
  std::optional<DetectedApp> expectedActive;
  bool restarts;  // startedAtMs becomes now
};

// Sets the state by hand instead of calling start(), so each case runs exactly one poll and no
// timer is involved. A new bench per case keeps objects and output apart.
TEST(Tick, ActsOnEachCombinationOfMeetingAndSnapshot) {
  // The 62.4 s are reported as the whole number 62 in the case where the meeting ends.
  const double earlierMs = 1'700'000'000'000.0 - 62'400;  // 62.4 s before the bench's start
  const std::vector<TickCase> cases{
      {"no meeting, nobody captures", std::nullopt, {}, "", std::nullopt, false},
      {"no meeting, Chrome and Zoom capture",
       std::nullopt,
       {CHROME, ZOOM},
       startedLine(ZOOM),
       ZOOM,
       true},
      {"meeting, nobody captures", ZOOM, {}, endedLine(ZOOM, 62), std::nullopt, false},
      {"meeting app still first", ZOOM, {ZOOM, CHROME}, "", ZOOM, false},
      {"higher-ranked app joins", CHROME, {CHROME, ZOOM}, "", CHROME, false},
      {"meeting app gone, others capture",
       CHROME,
       {SAFARI, ZOOM},
       changedLine(CHROME, ZOOM),
       ZOOM,
       false},
  };
  for (const TickCase& tickCase : cases) {
    SCOPED_TRACE(tickCase.what);
    ProbeBench bench;
    platform::AudioObjectId id = 1;
    for (const DetectedApp& app : tickCase.capturing) {
      // Object ids and pids count up from 1 and 101. In the second case Chrome is therefore object
      // 1 and Zoom object 2, yet Zoom must be reported because native applications rank first.
      bench.audio.addObject(capturing(id, static_cast<pid_t>(100 + id), app.bundleId));
      ++id;
    }
    bench.state.activeApp = tickCase.activeApp;
    bench.state.startedAtMs = earlierMs;
    tick(bench.state, bench.platform, bench.out);
    EXPECT_EQ(bench.out.text(), tickCase.expectedOut);
    EXPECT_EQ(bench.state.activeApp, tickCase.expectedActive);
    // Only a new meeting sets the start time. A change of application keeps it so that the
    // duration spans the whole meeting, and an ended meeting leaves the old value, which tick()
    // does not read until the next start replaces it.
    EXPECT_EQ(bench.state.startedAtMs, tickCase.restarts ? bench.clock.nowMs() : earlierMs);
    EXPECT_EQ(bench.err.text(), "");
  }
}

// 499 ms must come out as 0, written without a decimal point and not left out of the event.
TEST(Tick, WritesDurationZeroAsAnIntegerForAMeetingUnderHalfASecond) {
  ProbeBench bench;
  bench.state.activeApp.emplace(TEAMS);
  bench.state.startedAtMs = bench.clock.nowMs() - 499;
  tick(bench.state, bench.platform, bench.out);
  EXPECT_EQ(bench.out.text(),
            "{\"event\":\"meetingEnded\",\"data\":{\"app\":\"Microsoft Teams\",\"bundleId\":"
            "\"com.microsoft.teams2\",\"duration\":0}}\n");
}

// ---- Start-up ----

struct FallbackCase {
  // The number that the audio system returns, paired with the text expected in the diagnostic
  // line.
  platform::AudioStatus status;
  std::string decimal;
};

// The hexadecimal status must be printed in decimal, and the negative ones with their sign, down
// to the smallest 32-bit value.
TEST(Start, ExitsWithStatusTwoWhenTheListSizeCannotBeRead) {
  const std::vector<FallbackCase> cases{
      {0x77686F3F, "2003332927"}, {-50, "-50"}, {1, "1"}, {INT32_MIN, "-2147483648"}};
  for (const FallbackCase& fallback : cases) {
    SCOPED_TRACE(fallback.decimal);
    ProbeBench bench;
    // Zoom is capturing, so a poll run by mistake would write an event line and break the check
    // for empty output.
    bench.audio.addObject(capturing(1, 100, "us.zoom.xos"));
    bench.audio.setListSizeStatus(fallback.status);
    EXPECT_EQ(start(bench.state, bench.platform, bench.io()), EXIT_FALLBACK);
    EXPECT_EQ(bench.err.text(), "[huddleprobe] process object list unavailable (status=" +
                                    fallback.decimal + "); exiting for fallback\n");
    EXPECT_EQ(bench.out.text(), "");
    EXPECT_EQ(bench.queue.pendingCount(), 0U) << "no timer";
    // The size is the only thing asked: after the failure neither the list nor any object is read.
    EXPECT_EQ(bench.audio.calls(), std::vector<AudioCall>{{.kind = AudioCallKind::listSize}});
  }
}

// The recorded vector proves two things at once: its single element means one look-up, and the
// value 0 means no audio call came before it. The size is made to fail, so the look-up must happen
// even on the fall-back path.
TEST(Start, LooksTheFunctionUpOnceBeforeAskingTheAudioSystem) {
  ProbeBench bench;
  std::vector<size_t> audioCallsAtLookUp;
  bench.platform.lookUpResponsibility = [&] {
    audioCallsAtLookUp.push_back(bench.audio.calls().size());
    return std::optional<ResponsibleForPid>();
  };
  bench.audio.setListSizeStatus(-1);
  EXPECT_EQ(start(bench.state, bench.platform, bench.io()), EXIT_FALLBACK);
  EXPECT_EQ(audioCallsAtLookUp, std::vector<size_t>{0});
}

// Covers three situations: a function that is found, a look-up that finds none, and no look-up set
// at all. The last two must give the same line.
TEST(Start, NamesWhetherTheResponsibilityFunctionWasFound) {
  {
    ProbeBench bench;
    EXPECT_EQ(start(bench.state, bench.platform, bench.io()), std::nullopt);
    EXPECT_EQ(bench.err.text(), STARTED_AVAILABLE);
    EXPECT_TRUE(bench.state.responsibleForPid.has_value());
  }
  {
    ProbeBench bench;
    bench.responsibilityAvailable = false;
    EXPECT_EQ(start(bench.state, bench.platform, bench.io()), std::nullopt);
    EXPECT_EQ(bench.err.text(), STARTED_UNAVAILABLE);
  }
  {
    ProbeBench bench;
    // Leaves the std::function empty. Calling an empty one throws, so start() has to test it
    // before the call.
    bench.platform.lookUpResponsibility = nullptr;
    EXPECT_EQ(start(bench.state, bench.platform, bench.io()), std::nullopt);
    EXPECT_EQ(bench.err.text(), STARTED_UNAVAILABLE);
  }
}

// A started program on virtual time.
class Running : public ::testing::Test {
 protected:
  // Runs start-up and the first poll, which is due at once, without moving the clock. The ASSERT
  // leaves only this helper on failure; the calling test goes on.
  void startProbe() {
    ASSERT_EQ(start(bench.state, bench.platform, bench.io()), std::nullopt);
    bench.queue.runUntilIdle();
  }

  ProbeBench bench;
};

// The first firing has a delay of 0, so the event appears and the start time is taken before the
// clock moves.
TEST_F(Running, ReportsAnApplicationAlreadyCapturingAtStartUpAtOnce) {
  bench.audio.addObject(capturing(1, 100, "us.zoom.xos"));
  const double startMs = bench.clock.nowMs();
  startProbe();
  EXPECT_EQ(bench.out.text(),
            "{\"event\":\"meetingStarted\",\"data\":{\"app\":\"Zoom\",\"bundleId\":\"us.zoom."
            "xos\"}}\n");
  EXPECT_EQ(bench.clock.nowMs(), startMs) << "no time passed";
  EXPECT_EQ(bench.state.startedAtMs, startMs);
  EXPECT_EQ(bench.err.text(), STARTED_AVAILABLE);
}

// The counts pin the period: 2 after start-up, still 2 at 999 ms, 3 at 1000 ms, and ten more, 13,
// at 11 s.
TEST_F(Running, PollsOnceAtStartAndThenEverySecond) {
  startProbe();
  // The start-up check of the size, then one size read per poll.
  EXPECT_EQ(bench.audio.count(AudioCallKind::listSize), 2U);
  bench.queue.advanceMs(999);
  EXPECT_EQ(bench.audio.count(AudioCallKind::listSize), 2U);
  bench.queue.advanceMs(1);
  EXPECT_EQ(bench.audio.count(AudioCallKind::listSize), 3U);
  bench.queue.advanceMs(10'000);
  EXPECT_EQ(bench.audio.count(AudioCallKind::listSize), 13U);
  EXPECT_EQ(bench.out.text(), "");
}

// Chrome comes first in the audio list, so only the ranking can put Zoom in the event.
TEST_F(Running, NamesZoomWhenZoomAndChromeStartTogether) {
  bench.audio.setObjects(
      {capturing(1, 600, "com.google.Chrome"), capturing(2, 100, "us.zoom.xos")});
  startProbe();
  EXPECT_EQ(bench.out.text(), startedLine(ZOOM));
}

// Both are native, so the identifiers decide: "com.microsoft.teams2" sorts before "us.zoom.xos",
// although Zoom is listed first.
TEST_F(Running, NamesTeamsWhenTeamsAndZoomStartTogether) {
  bench.audio.setObjects(
      {capturing(1, 100, "us.zoom.xos"), capturing(2, 101, "com.microsoft.teams2")});
  startProbe();
  EXPECT_EQ(bench.out.text(), startedLine(TEAMS));
}

// Follows one meeting through a change of application. It ends at 19 s and began at 3 s, so the
// duration is 16; counting from the change at 8 s would give 11.
TEST_F(Running, KeepsTheMeetingWithChromeThenChangesToZoomAndEndsCountingFromChromesStart) {
  startProbe();
  bench.queue.advanceMs(2'000);
  bench.audio.addObject(capturing(1, 600, "com.google.Chrome"));
  bench.queue.advanceMs(1'000);  // t = 3 s: Chrome seen
  bench.audio.addObject(capturing(2, 100, "us.zoom.xos"));
  bench.queue.advanceMs(4'000);  // Zoom ranks first now, but the meeting stays with Chrome
  // Chrome's object stays in the list and merely stops capturing, while Zoom's is later removed
  // altogether. Both must count as the end of a capture.
  bench.audio.setRunningInput(1, false);
  bench.queue.advanceMs(1'000);  // t = 8 s: Chrome gone
  bench.queue.advanceMs(10'000);
  bench.audio.removeObject(2);
  bench.queue.advanceMs(1'000);  // t = 19 s: Zoom gone, 16 s after Chrome's start
  // Five further polls with nobody capturing must add no second "meetingEnded".
  bench.queue.advanceMs(5'000);
  EXPECT_EQ(bench.out.text(),
            "{\"event\":\"meetingStarted\",\"data\":{\"app\":\"Chrome\",\"bundleId\":\"com."
            "google.Chrome\"}}\n"
            "{\"event\":\"meetingAppChanged\",\"data\":{\"oldApp\":\"Chrome\",\"oldBundleId\":"
            "\"com.google.Chrome\",\"newApp\":\"Zoom\",\"newBundleId\":\"us.zoom.xos\"}}\n"
            "{\"event\":\"meetingEnded\",\"data\":{\"app\":\"Zoom\",\"bundleId\":\"us.zoom.xos\","
            "\"duration\":16}}\n");
  EXPECT_EQ(bench.err.text(), STARTED_AVAILABLE) << "no other diagnostics";
}

// The helper's own identifier is not on the allow list. Process 601 leads to 600, whose
// application is Chrome, and that identifier is what gets reported.
TEST_F(Running, CountsAHelperThroughItsResponsibleBrowser) {
  bench.desktop.addRunningApplication(RunningApplication{600, "com.google.Chrome", "Chrome"});
  bench.responsibility.responsible[601] = 600;
  bench.audio.addObject(capturing(1, 601, "com.google.Chrome.helper"));
  startProbe();
  EXPECT_EQ(bench.out.text(), startedLine(CHROME));
}

// Same desktop and same answer table as the test before, with only the function unavailable. The
// raw helper identifier is then all there is, and the allow list does not hold it.
TEST_F(Running, WithoutTheResponsibilityFunctionIgnoresAHelper) {
  bench.responsibilityAvailable = false;
  bench.desktop.addRunningApplication(RunningApplication{600, "com.google.Chrome", "Chrome"});
  bench.responsibility.responsible[601] = 600;
  bench.audio.addObject(capturing(1, 601, "com.google.Chrome.helper"));
  startProbe();
  bench.queue.advanceMs(3'000);
  EXPECT_EQ(bench.out.text(), "");
  EXPECT_EQ(bench.err.text(), STARTED_UNAVAILABLE);
}

TEST_F(Running, NeverSeesACaptureThatFitsBetweenTwoPolls) {
  // Built directly rather than with capturing(), so the object is present from the start but not
  // yet recording.
  bench.audio.addObject(
      platform::fake::FakeAudioObject{.id = 1, .pid = 100, .bundleId = "us.zoom.xos"});
  startProbe();
  // Capture lasts from 300 ms to 999 ms, between the polls at 0 and 1000 ms. Each poll looks only
  // at the present moment, so nothing is reported.
  bench.clock.schedule(300, [this] { bench.audio.setRunningInput(1, true); });
  bench.clock.schedule(999, [this] { bench.audio.setRunningInput(1, false); });
  bench.queue.advanceMs(5'000);
  EXPECT_EQ(bench.out.text(), "");
}

// There is no grace period: the poll at 5 s ends the meeting with duration 5, and the one at 6 s
// starts a new meeting instead of resuming the old one.
TEST_F(Running, EndsAMeetingOnTheFirstPollWithoutCapture) {
  bench.audio.addObject(capturing(1, 100, "us.zoom.xos"));
  startProbe();
  bench.queue.advanceMs(4'000);
  bench.audio.setRunningInput(1, false);
  bench.queue.advanceMs(1'000);  // a one-second gap ends it
  bench.audio.setRunningInput(1, true);
  bench.queue.advanceMs(1'000);
  EXPECT_EQ(bench.out.text(), startedLine(ZOOM) + endedLine(ZOOM, 5) + startedLine(ZOOM));
}

// One application is not in the table at all; the other differs from Zoom's identifier only in
// letter case.
TEST_F(Running, IgnoresApplicationsOffTheAllowList) {
  bench.audio.setObjects(
      {capturing(1, 300, "com.apple.FaceTime"), capturing(2, 301, "US.ZOOM.XOS")});
  startProbe();
  bench.queue.advanceMs(3'000);
  EXPECT_EQ(bench.out.text(), "");
}

// After start-up a failed read looks the same as nobody capturing. The size fails at the 3 s poll,
// ending the meeting after 3; the 4 s poll starts another; the list itself fails at 5 s, ending
// that one after 1, and the later failed polls stay silent.
TEST_F(Running, EndsTheMeetingWhenTheListCannotBeReadDuringAPoll) {
  bench.audio.addObject(capturing(1, 100, "us.zoom.xos"));
  startProbe();
  bench.queue.advanceMs(2'000);
  bench.audio.setListSizeStatus(-1);
  bench.queue.advanceMs(1'000);
  bench.audio.setListSizeStatus(platform::AUDIO_OK);
  bench.queue.advanceMs(1'000);
  bench.audio.setListStatus(-1);
  bench.queue.advanceMs(3'000);
  EXPECT_EQ(bench.out.text(),
            startedLine(ZOOM) + endedLine(ZOOM, 3) + startedLine(ZOOM) + endedLine(ZOOM, 1));
  EXPECT_EQ(bench.err.text(), STARTED_AVAILABLE) << "a failed poll is not reported";
}

// The snapshot lists an application once however many of its objects capture, so object 1 stopping
// neither ends nor changes the meeting.
TEST_F(Running, CollapsesTwoObjectsOfOneApplicationIntoOneMeeting) {
  bench.audio.setObjects(
      {capturing(1, 600, "com.google.Chrome"), capturing(2, 601, "com.google.Chrome")});
  startProbe();
  bench.audio.setRunningInput(1, false);
  bench.queue.advanceMs(2'000);
  EXPECT_EQ(bench.out.text(), startedLine(CHROME)) << "Chrome still captures through object 2";
}

// ---- The whole program ----

TEST(Run, PollsUntilTheMainLoopReturnsThenStopsTheTimer) {
  ProbeBench bench;
  bench.audio.addObject(capturing(1, 100, "us.zoom.xos"));
  // Stands in for the main loop: it turns the queue for 3 s and then returns, which lets run()
  // reach its clean-up. Zoom stops after the 2 s poll, so the 3 s poll ends the meeting.
  bench.platform.runMainLoop = [&bench] {
    bench.queue.advanceMs(2'000);
    bench.audio.setRunningInput(1, false);
    bench.queue.advanceMs(1'000);
  };
  EXPECT_EQ(run({}, bench.platform, bench.io()), EXIT_LOOP_ENDED);
  EXPECT_EQ(bench.out.text(), startedLine(ZOOM) + endedLine(ZOOM, 3));
  EXPECT_EQ(bench.err.text(), STARTED_AVAILABLE);
  // The timer's callback refers to the state local to run(), so the timer must be cancelled before
  // run() returns.
  EXPECT_EQ(bench.queue.pendingCount(), 0U);
}

// A failed start-up must make run() return before the main loop is turned, because the real loop
// does not come back and the host would wait for an exit status in vain.
TEST(Run, TakesTheFallbackExitWithoutTurningTheMainLoop) {
  ProbeBench bench;
  bool loopTurned = false;
  bench.platform.runMainLoop = [&loopTurned] { loopTurned = true; };
  bench.audio.setListSizeStatus(0x77686F3F);
  EXPECT_EQ(run({}, bench.platform, bench.io()), EXIT_FALLBACK);
  EXPECT_FALSE(loopTurned);
  EXPECT_EQ(bench.err.text(),
            "[huddleprobe] process object list unavailable (status=2003332927); exiting for "
            "fallback\n");
  EXPECT_EQ(bench.out.text(), "");
}

}  // namespace
}  // namespace huddle
