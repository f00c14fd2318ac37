// run() with the sound server as its intake, in-process on fakes and virtual time: the
// microphone's users as the server delivers them, a server that goes away and returns, and a
// system with neither the log tool nor a sound server.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log-meeting-detector/monitor.h"
#include "log-meeting-detector/sound_intake.h"
#include "log-meeting-detector/tests/monitor_fakes.h"
#include "log-meeting-detector/tests/test_support.h"
#include "platform/fake/fake_child_processes.h"
#include "platform/fake/fake_executable_files.h"
#include "platform/fake/fake_microphone_users.h"

namespace earshot {
namespace {

using platform::MicrophoneUser;
using platform::fake::MicrophoneCallKind;
using testing::ForwardingQueue;
using Lines = std::vector<std::string>;
using Users = std::vector<MicrophoneUser>;

constexpr platform::Pid ZOOM_PID = 4242;
constexpr platform::Pid RECORDER_PID = 5151;
constexpr platform::Pid GONE_PID = 6161;

const MicrophoneUser ZOOM{7, ZOOM_PID, "us.zoom.xos", "Zoom"};
const MicrophoneUser ZOOM_SECOND{8, ZOOM_PID, "us.zoom.xos", "Zoom"};
const MicrophoneUser RECORDER{9, RECORDER_PID, "org.gnome.SoundRecorder", "Sound Recorder"};
const MicrophoneUser GONE{10, GONE_PID, "us.zoom.xos", "Zoom"};
const MicrophoneUser NO_PROCESS{11, std::nullopt, "us.zoom.xos", "Zoom"};

const std::string STARTED_LINE = "[earshot-monitor] started (AX trusted: true)";
const std::string ZOOM_STARTED =
    R"({"event":"meetingStarted","data":{"app":"Zoom","bundleId":"us.zoom.xos","platform":"Zoom"}})";

std::string zoomEnded(int seconds) {
  return R"({"event":"meetingEnded","data":{"app":"Zoom","bundleId":"us.zoom.xos","duration":)" +
         std::to_string(seconds) + "}}";
}

// One moment of a scenario: the server delivers these users (or loses the connection with this
// reason), then `thenMs` of virtual time pass.
struct Step {
  std::optional<Users> users;
  std::optional<std::string> lost;
  double thenMs = 0;
};

class SoundRun : public ::testing::Test, protected testing::MonitorFakes {
 protected:
  SoundRun() {
    useSoundServer();
    processes.addProcess(ZOOM_PID, 1, "/usr/bin/zoom");
    processes.addProcess(RECORDER_PID, 1, "/usr/bin/gnome-sound-recorder");
    children.forbidStart(std::string(LOG_TOOL));
  }

  // Runs the program; `scenario` plays on the test thread while the server is watched.
  int runWith(std::vector<std::string> args, std::function<void()> scenario) {
    platform.waitWhileWatching = std::move(scenario);
    return run(args, platform, io);
  }
  int runSteps(std::vector<std::string> args, const std::vector<Step>& steps) {
    return runWith(std::move(args), [&] {
      for (const Step& step : steps)
        play(step);
    });
  }
  void play(const Step& step) {
    if (step.users) users.deliverUsers(*step.users);
    if (step.lost) users.deliverLost(*step.lost);
    queue.runUntilIdle();
    queue.advanceMs(step.thenMs);
  }

  std::vector<std::string> outLines() const { return testing::linesOf(out.text()); }
  std::vector<std::string> errLines() const { return testing::linesOf(err.text()); }
};

struct UsersCase {
  std::string name;
  std::vector<Step> steps;
  Lines events;
};

class SoundUsers : public SoundRun, public ::testing::WithParamInterface<UsersCase> {};

TEST_P(SoundUsers, GiveTheMeetingsOfTheLogRules) {
  EXPECT_EQ(runSteps({"earshot-monitor"}, GetParam().steps), 0);
  EXPECT_EQ(outLines(), GetParam().events);
  EXPECT_EQ(errLines(), Lines{STARTED_LINE});
  EXPECT_FALSE(users.watching()) << "the watch outlived the run";
  EXPECT_EQ(queue.pendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, SoundUsers,
    ::testing::Values(
        // The start comes exactly the cooldown after the stream appears, the end exactly the
        // grace after it goes.
        UsersCase{"AppearThenDisappear",
                  {{Users{ZOOM}, {}, 4999}, {{}, {}, 1}, {{}, {}, 60000}, {Users{}, {}, 7999}},
                  {ZOOM_STARTED}},
        UsersCase{"AppearThenDisappearAfterTheGrace",
                  {{Users{ZOOM}, {}, 65000}, {Users{}, {}, 8000}},
                  {ZOOM_STARTED, zoomEnded(68)}},
        // Corked (or moved to a monitor) within the cooldown: the server no longer counts it.
        UsersCase{"CorkedWithinTheCooldown", {{Users{ZOOM}, {}, 2000}, {Users{}, {}, 60000}}, {}},
        UsersCase{"CorkedAndUncorkedWithinTheGrace",
                  {{Users{ZOOM}, {}, 15000},
                   {Users{}, {}, 3000},
                   {Users{ZOOM}, {}, 60000},
                   {Users{}, {}, 8000}},
                  {ZOOM_STARTED, zoomEnded(81)}},
        UsersCase{"TwoStreamsOfOneProcessEndWithTheLast",
                  {{Users{ZOOM, ZOOM_SECOND}, {}, 15000},
                   {Users{ZOOM_SECOND}, {}, 20000},
                   {Users{}, {}, 8000}},
                  {ZOOM_STARTED, zoomEnded(38)}},
        // The recorder starts first; Zoom, starting later, owns the microphone when the
        // cooldown runs. The microphone stays in use until the recorder stops as well.
        UsersCase{"TheNewestApplicationOwnsTheMicrophone",
                  {{Users{RECORDER}, {}, 1000},
                   {Users{ZOOM, RECORDER}, {}, 30000},
                   {Users{RECORDER}, {}, 30000},
                   {Users{}, {}, 8000}},
                  {ZOOM_STARTED, zoomEnded(64)}},
        UsersCase{
            "ANonMeetingApplicationAlone", {{Users{RECORDER}, {}, 30000}, {Users{}, {}, 8000}}, {}},
        // A stream whose process has gone, or that names none, uses the microphone but owns
        // no meeting.
        UsersCase{
            "AStreamWhoseProcessHasExited", {{Users{GONE}, {}, 30000}, {Users{}, {}, 8000}}, {}},
        UsersCase{"AStreamWithoutAProcess", {{Users{NO_PROCESS}, {}, 30000}}, {}}),
    [](const ::testing::TestParamInfo<UsersCase>& param) { return param.param.name; });

TEST_F(SoundRun, TheServersIdentityIsTheOwnersIdentity) {
  // A process the application services and the process table know by another name: the
  // server's identity wins, so the bundle is the one the audio-system detector reports.
  desktop.addRunningApplication({.pid = ZOOM_PID, .bundleIdentifier = "org.example.Other"});
  EXPECT_EQ(runSteps({"earshot-monitor"}, {{Users{ZOOM}, {}, 5000}}), 0);
  EXPECT_EQ(outLines(), Lines{ZOOM_STARTED});
}

TEST_F(SoundRun, VerboseLinesTellAFalseStartAndAnAbandonedOwner) {
  const int status =
      runSteps({"earshot-monitor", "--verbose"}, {{Users{ZOOM}, {}, 1000},
                                                  {Users{}, {}, 1000},
                                                  {Users{GONE}, {}, 5000},
                                                  {Users{RECORDER, GONE}, {}, 5000}});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(
      errLines(),
      (Lines{STARTED_LINE, "[state] stopped within start cooldown — false positive",
             "[state] cooldown fired but owner unsupported/unknown — abandon (mic=- weak=-)"}));
}

// The server goes away in a meeting and comes back 15.5 s later: the meeting ends after the
// grace, the reconnections back off from 0.5 s to 8 s, and the returning stream starts a new
// meeting after the cooldown.
TEST_F(SoundRun, AServerThatVanishesEndsTheMeetingAndIsReconnectedWithBackOff) {
  std::vector<size_t> watchesAt;  // the watch count after each step
  const auto watches = [&] { return users.count(MicrophoneCallKind::watch); };
  const int status = runWith({"earshot-monitor", "--verbose"}, [&] {
    play({Users{ZOOM}, {}, 20000});
    users.setWatchFailure("Connection refused");
    play({{}, "Connection terminated", 499});
    watchesAt.push_back(watches());
    for (const double wait : {1.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
      queue.advanceMs(wait);
      watchesAt.push_back(watches());
    }
    users.setWatchFailure(std::nullopt);
    users.deliverUsers({ZOOM});  // there when the next attempt connects
    queue.advanceMs(7999);
    watchesAt.push_back(watches());
    queue.advanceMs(1);
    watchesAt.push_back(watches());
    queue.advanceMs(5000);
  });
  EXPECT_EQ(status, 0);
  // One watch at start; then one at 0.5, 1.5, 3.5, 7.5, 15.5 and 23.5 s after the loss.
  EXPECT_EQ(watchesAt, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 6, 7}));
  // The meeting began 15 s before the loss and ended 8 s after it.
  EXPECT_EQ(outLines(), (Lines{ZOOM_STARTED, zoomEnded(23), ZOOM_STARTED}));
  EXPECT_EQ(
      errLines(),
      (Lines{STARTED_LINE, "[sound] server lost: Connection terminated — reconnecting in 500 ms",
             "[sound] reconnect failed: Connection refused — next try in 1000 ms",
             "[sound] reconnect failed: Connection refused — next try in 2000 ms",
             "[sound] reconnect failed: Connection refused — next try in 4000 ms",
             "[sound] reconnect failed: Connection refused — next try in 8000 ms",
             "[state] meetingEnded (stop grace elapsed)",
             "[sound] reconnect failed: Connection refused — next try in 8000 ms",
             "[sound] reconnected — watching the recording streams again"}));
}

TEST_F(SoundRun, ALossEndsThePendingStartAndAReconnectionStartsAfresh) {
  const int status =
      runSteps({"earshot-monitor"},
               {{Users{ZOOM}, {}, 3000}, {{}, "Connection terminated", 500}, {{}, {}, 4999}});
  EXPECT_EQ(status, 0);
  // The fake's users are none after the loss, so the reconnection finds no stream.
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(users.count(MicrophoneCallKind::watch), 2u);
}

TEST_F(SoundRun, NeitherTheLogToolNorASoundServerEndsWithStatusOne) {
  users.setWatchFailure("Connection refused");
  bool waited = false;
  EXPECT_EQ(runWith({"earshot-monitor", "--verbose"}, [&] { waited = true; }), 1);
  EXPECT_FALSE(waited);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), STARTED_LINE +
                            "\nFailed to launch /usr/bin/log: No such file or directory; no sound "
                            "server either: Connection refused\n");
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(SoundRun, WhereTheLogToolIsThereItIsTheIntakeAndTheServerIsNotAsked) {
  executables.add(std::string(LOG_TOOL));
  platform::fake::FakeChildProcesses logChildren;
  logChildren.setScript(std::string(LOG_TOOL), {.steps = {}});
  users.forbid(MicrophoneCallKind::watch);
  MonitorPlatform logPlatform{desktop,
                              desktop,
                              processes,
                              clock,
                              logChildren,
                              [this] { return std::make_unique<ForwardingQueue>(queue, posts); },
                              std::string(LOG_TOOL),
                              {},
                              {},
                              &users,
                              &executables,
                              [] { ADD_FAILURE() << "watched the sound server"; }};
  EXPECT_EQ(run(std::vector<std::string>{"earshot-monitor"}, logPlatform, io), 0);
  EXPECT_EQ(logChildren.calls().size(), 1u);
  EXPECT_EQ(users.count(MicrophoneCallKind::watch), 0u);
}

}  // namespace
}  // namespace earshot
