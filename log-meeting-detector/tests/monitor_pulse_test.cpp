// End-to-end tests of the built earshot-monitor where the log tool is missing, against a real
// sound server (label "audio": run them under scripts/with-pulse; elsewhere they skip).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log-meeting-detector/tests/private_pulse_server.h"
#include "log-meeting-detector/tests/test_support.h"
#include "platform/testing/child.h"
#include "platform/testing/run_program.h"

namespace earshot {
namespace {

using namespace std::chrono_literals;
using platform::test_support::Child;
using platform::test_support::ChildOutput;
using Clock = std::chrono::steady_clock;

constexpr auto EVENT_WAIT = 15s;  // only reached when something is broken
const std::string CONFIG = R"({"startCooldownMs":500,"stopGraceMs":800})";
const std::string ZOOM_STARTED =
    R"({"event":"meetingStarted","data":{"app":"Zoom","bundleId":"us.zoom.xos","platform":"Zoom"}})";
const std::string ZOOM_ENDED_PREFIX =
    R"({"event":"meetingEnded","data":{"app":"Zoom","bundleId":"us.zoom.xos","duration":)";

std::string environment(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until the child's standard error holds the text.
bool waitForError(Child& child, const std::string& text, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (child.errorText().find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class MonitorOnASoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER"))
      GTEST_SKIP() << "no PULSE_SERVER: run under scripts/with-pulse";
  }

  // earshot-monitor with a short cooldown and grace; returns once it watches the server.
  std::unique_ptr<Child> startMonitor(const std::vector<std::string>& extraEnv = {}) {
    auto monitor = Child::start({EARSHOT_SOUND_MONITOR_PATH, "--config", CONFIG, "--verbose"},
                                ChildOutput::capture, extraEnv);
    EXPECT_TRUE(monitor);
    if (monitor) {
      EXPECT_TRUE(waitForError(*monitor, "[earshot-monitor] started", EVENT_WAIT));
    }
    // The watch is in place a moment after the start-up line; a stream that comes first is
    // taken from the first delivery all the same.
    return monitor;
  }

  // pacat recording from the device as Zoom; what it records is thrown away.
  static std::unique_ptr<Child> recordAsZoom(const std::string& device,
                                             const std::vector<std::string>& extraEnv = {}) {
    return Child::start({"/usr/bin/pacat", "--record", "--device=" + device,
                         "--property=application.id=us.zoom.Zoom"},
                        ChildOutput::discard, extraEnv);
  }

  const std::string source_ = environment("SUITE_PULSE_SOURCE", "@DEFAULT_SOURCE@");
  const std::string monitorSource_ = environment("SUITE_PULSE_MONITOR", "@DEFAULT_MONITOR@");
};

TEST_F(MonitorOnASoundServer, AZoomStreamStartsAMeetingAfterTheCooldownAndEndsItAfterTheGrace) {
  const auto monitor = startMonitor();
  ASSERT_TRUE(monitor);
  const Clock::time_point recording = Clock::now();
  auto recorder = recordAsZoom(source_);
  ASSERT_TRUE(recorder);
  EXPECT_EQ(monitor->readLine(EVENT_WAIT), ZOOM_STARTED) << monitor->errorText();
  // The stream began after the recorder was started, so no less than the cooldown has passed.
  EXPECT_GE(secondsSince(recording), 0.5);
  std::this_thread::sleep_for(1s);
  recorder->stop();
  const Clock::time_point stopped = Clock::now();
  const auto ended = monitor->readLine(EVENT_WAIT);
  ASSERT_TRUE(ended) << monitor->errorText();
  EXPECT_TRUE(ended->starts_with(ZOOM_ENDED_PREFIX)) << *ended;
  EXPECT_GE(secondsSince(stopped), 0.75);
  EXPECT_EQ(monitor->linesWithin(200ms), std::vector<std::string>{});
}

// A corked stream and a recording of a monitor source do not use the microphone; once the
// corked stream is uncorked, it does.
TEST_F(MonitorOnASoundServer, ACorkedStreamAndAMonitorRecordingGiveNothing) {
  const auto monitor = startMonitor();
  ASSERT_TRUE(monitor);
  const auto monitorRecorder = recordAsZoom(monitorSource_);
  ASSERT_TRUE(monitorRecorder);
  const auto corked = Child::start({PULSE_RECORD_CLIENT, "--corked", "--device=" + source_,
                                    "--property=application.id=us.zoom.Zoom"},
                                   ChildOutput::capture);
  ASSERT_TRUE(corked);
  const auto ready = corked->readLine(EVENT_WAIT);
  ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("(nothing)");
  EXPECT_EQ(monitor->linesWithin(1500ms), std::vector<std::string>{});

  ASSERT_TRUE(corked->signal(SIGUSR1));
  EXPECT_EQ(corked->readLine(EVENT_WAIT), "uncorked");
  EXPECT_EQ(monitor->readLine(EVENT_WAIT), ZOOM_STARTED) << monitor->errorText();
}

TEST(MonitorOnARestartedSoundServer, TheLossEndsTheMeetingAndTheReturnIsPickedUp) {
  if (!std::filesystem::exists(testing::PULSEAUDIO_PATH)) GTEST_SKIP() << "no PulseAudio here";
  testing::PrivatePulseServer server;
  ASSERT_TRUE(server.start());
  const auto monitor = Child::start({EARSHOT_SOUND_MONITOR_PATH, "--config", CONFIG, "--verbose"},
                                    ChildOutput::capture, server.clientEnv());
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(waitForError(*monitor, "[earshot-monitor] started", EVENT_WAIT));
  auto recorder = Child::start({"/usr/bin/pacat", "--record", "--device=private_source",
                                "--property=application.id=us.zoom.Zoom"},
                               ChildOutput::discard, server.clientEnv());
  ASSERT_TRUE(recorder);
  EXPECT_EQ(monitor->readLine(EVENT_WAIT), ZOOM_STARTED) << monitor->errorText();

  server.kill();
  const Clock::time_point killed = Clock::now();
  const auto ended = monitor->readLine(EVENT_WAIT);
  ASSERT_TRUE(ended) << monitor->errorText();
  EXPECT_TRUE(ended->starts_with(ZOOM_ENDED_PREFIX)) << *ended;
  EXPECT_GE(secondsSince(killed), 0.75);
  EXPECT_TRUE(waitForError(*monitor, "[sound] server lost", EVENT_WAIT)) << monitor->errorText();
  recorder->stop();

  ASSERT_TRUE(server.start());
  EXPECT_TRUE(waitForError(*monitor, "[sound] reconnected", EVENT_WAIT)) << monitor->errorText();
  recorder = Child::start({"/usr/bin/pacat", "--record", "--device=private_source",
                           "--property=application.id=us.zoom.Zoom"},
                          ChildOutput::discard, server.clientEnv());
  ASSERT_TRUE(recorder);
  EXPECT_EQ(monitor->readLine(EVENT_WAIT), ZOOM_STARTED) << monitor->errorText();
  recorder->stop();
  monitor->stop();
  server.kill();
}

}  // namespace
}  // namespace earshot
