// The built huddleprobe against a real sound server with a null source (scripts/with-pulse):
// recording clients of Zoom and Chrome start, change and end a meeting; corked streams and
// streams from a monitor never count. Skips when no server answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "audio-meeting-detector/allow_list.h"
#include "audio-meeting-detector/probe.h"
#include "platform/linux/audio/pulse_audio_system.h"
#include "platform/linux/known_identifiers.h"
#include "platform/testing/child.h"

namespace huddle {
namespace {

using namespace std::chrono_literals;
using platform::test_support::Child;
using platform::test_support::ChildOutput;
using platform::test_support::eventually;
using SteadyClock = std::chrono::steady_clock;

// "Within two polls", with room for the time a poll and our own reads take.
constexpr auto TWO_POLLS =
    std::chrono::milliseconds(static_cast<int>(2 * POLL_INTERVAL_MS)) + 500ms;
constexpr auto PATIENCE = 10s;
const std::string STARTED_LINE = "[huddleprobe] started (responsibility SPI: unavailable)\n";

struct Event {
  std::string name;
  nlohmann::json data;
};

std::optional<Event> parseEvent(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(*line, nullptr, false);
  if (json.is_discarded() || !json.contains("event") || !json["event"].is_string() ||
      !json.contains("data")) {
    return std::nullopt;
  }
  return Event{json["event"].get<std::string>(), json["data"]};
}

// Whether the stream of process `pid` is listed, and whether it captures.
struct StreamState {
  bool listed = false;
  bool capturing = false;
};

// The server's default source may be named; a monitor must be (PipeWire's pulse server records
// from the default source when asked for "@DEFAULT_MONITOR@").
std::string sourceFromEnvironment(const char* name, const char* fallback) {
  const char* const value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

StreamState streamOf(platform::AudioSystem& audio, pid_t pid) {
  const platform::AudioRead<uint32_t> size = audio.processObjectListSize();
  if (size.status != platform::AUDIO_OK) return {};
  const auto list = audio.processObjectList(size.value / sizeof(platform::AudioObjectId));
  for (const platform::AudioObjectId object : list.value) {
    if (audio.processId(object).value == pid) {
      return {true, audio.isRunningInput(object).value != 0};
    }
  }
  return {};
}

class HuddleprobeWithPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) {
      GTEST_SKIP() << "no PULSE_SERVER: run under scripts/with-pulse";
    }
    audio_ = platform::makePulseAudioSystem();
    if (!audio_) GTEST_SKIP() << "the sound server at PULSE_SERVER does not answer";
  }

  // Starts huddleprobe and waits for its start-up line.
  std::unique_ptr<Child> startProbe() {
    auto probe = Child::start({HUDDLEPROBE_PATH}, ChildOutput::capture);
    if (probe) eventually([&] { return !probe->errorText().empty(); }, PATIENCE);
    return probe;
  }

  // pacat recording from `device` as the application `applicationId`, once the server lists
  // its stream.
  std::unique_ptr<Child> startRecorder(const std::string& device,
                                       const std::string& applicationId) {
    auto recorder = Child::start({"/usr/bin/pacat", "--record", "--device=" + device,
                                  "--property=application.id=" + applicationId},
                                 ChildOutput::discard);
    if (recorder) {
      eventually([&] { return streamOf(*audio_, recorder->pid()).listed; }, PATIENCE);
    }
    return recorder;
  }

  // Our own client, whose stream starts corked; once the server lists it.
  std::unique_ptr<Child> startCorkedRecorder(const std::string& applicationId) {
    auto recorder = Child::start(
        {PULSE_RECORD_CLIENT, "--corked", "--property=application.id=" + applicationId},
        ChildOutput::capture);
    if (recorder && !recorder->readLine(PATIENCE)) return nullptr;
    return recorder;
  }

  // Waits until the server has connected the stream of process `pid` to its source.
  bool awaitCapturing(pid_t pid) {
    return eventually([&] { return streamOf(*audio_, pid).capturing; }, PATIENCE);
  }

  const std::string source_ = sourceFromEnvironment("SUITE_PULSE_SOURCE", "@DEFAULT_SOURCE@");
  const std::string monitor_ = sourceFromEnvironment("SUITE_PULSE_MONITOR", "@DEFAULT_MONITOR@");
  std::unique_ptr<platform::AudioSystem> audio_;
};

TEST_F(HuddleprobeWithPulse, MeetingFollowsTheRecordingClients) {
  // Streams that never count: one corked, one recording what the null sink plays.
  const auto corked = startCorkedRecorder("us.zoom.xos");
  const auto monitor = startRecorder(monitor_, "us.zoom.xos");
  ASSERT_TRUE(corked && monitor);
  ASSERT_TRUE(streamOf(*audio_, monitor->pid()).listed);
  ASSERT_FALSE(streamOf(*audio_, monitor->pid()).capturing);

  const auto probe = startProbe();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->errorText(), STARTED_LINE);
  EXPECT_EQ(probe->linesWithin(TWO_POLLS), std::vector<std::string>{});

  // Zoom records: the meeting starts within two polls.
  const auto zoom = startRecorder(source_, "us.zoom.xos");
  ASSERT_TRUE(zoom);
  ASSERT_TRUE(awaitCapturing(zoom->pid()));
  const std::optional<Event> started = parseEvent(probe->readLine(TWO_POLLS));
  const auto startedAt = SteadyClock::now();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->name, "meetingStarted");
  EXPECT_EQ(started->data, (nlohmann::json{{"app", "Zoom"}, {"bundleId", "us.zoom.xos"}}));

  // Chrome joins: the meeting stays with Zoom.
  const auto chrome = startRecorder(source_, "com.google.Chrome");
  ASSERT_TRUE(chrome);
  ASSERT_TRUE(awaitCapturing(chrome->pid()));
  EXPECT_EQ(probe->linesWithin(TWO_POLLS), std::vector<std::string>{});

  // Zoom stops: the meeting changes to Chrome.
  zoom->stop();
  const std::optional<Event> changed = parseEvent(probe->readLine(TWO_POLLS));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->name, "meetingAppChanged");
  EXPECT_EQ(changed->data, (nlohmann::json{{"oldApp", "Zoom"},
                                           {"oldBundleId", "us.zoom.xos"},
                                           {"newApp", "Chrome"},
                                           {"newBundleId", "com.google.Chrome"}}));

  // Chrome stops: the meeting ends, its duration counted from Zoom's start.
  chrome->stop();
  const std::optional<Event> ended = parseEvent(probe->readLine(TWO_POLLS));
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - startedAt).count();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->name, "meetingEnded");
  EXPECT_EQ(ended->data["app"], "Chrome");
  EXPECT_EQ(ended->data["bundleId"], "com.google.Chrome");
  ASSERT_TRUE(ended->data["duration"].is_number_integer());
  EXPECT_NEAR(ended->data["duration"].get<double>(), seconds, 1.0);

  // Only the corked and the monitor streams are left: no meeting.
  EXPECT_EQ(probe->linesWithin(TWO_POLLS), std::vector<std::string>{});

  // The corked stream was a real one all along: uncorked, it counts; corked again, it ends.
  ASSERT_TRUE(corked->signal(SIGUSR1));
  ASSERT_EQ(corked->readLine(PATIENCE), "uncorked");
  const std::optional<Event> uncorked = parseEvent(probe->readLine(TWO_POLLS));
  ASSERT_TRUE(uncorked);
  EXPECT_EQ(uncorked->name, "meetingStarted");
  EXPECT_EQ(uncorked->data["bundleId"], "us.zoom.xos");
  ASSERT_TRUE(corked->signal(SIGUSR1));
  ASSERT_EQ(corked->readLine(PATIENCE), "corked");
  const std::optional<Event> recorked = parseEvent(probe->readLine(TWO_POLLS));
  ASSERT_TRUE(recorked);
  EXPECT_EQ(recorked->name, "meetingEnded");

  // Nothing else was written on standard error, libpulse's own messages included.
  EXPECT_EQ(probe->errorText(), STARTED_LINE);
  // It runs until killed, and writes nothing when it is.
  const int status = probe->stop();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(probe->linesWithin(0ms), std::vector<std::string>{});
}

TEST_F(HuddleprobeWithPulse, ApplicationAlreadyRecordingStartsTheMeetingAtOnce) {
  const auto zoom = startRecorder(source_, "us.zoom.Zoom");
  ASSERT_TRUE(zoom);
  ASSERT_TRUE(awaitCapturing(zoom->pid()));
  const auto probe = startProbe();
  ASSERT_TRUE(probe);
  // The first poll runs at start-up, before the timer's first firing.
  const std::optional<Event> started = parseEvent(probe->readLine(1500ms));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->name, "meetingStarted");
  EXPECT_EQ(started->data, (nlohmann::json{{"app", "Zoom"}, {"bundleId", "us.zoom.xos"}}));
}

// Without a sound server there are no process objects: the fall-back exit, at once.
TEST(HuddleprobeWithoutPulse, ExitsForFallback) {
  const auto probe = Child::start({HUDDLEPROBE_PATH}, ChildOutput::capture,
                                  {"PULSE_SERVER=unix:/nonexistent/pulse/native"});
  ASSERT_TRUE(probe);
  const std::optional<int> status = probe->waitForExit(PATIENCE);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 2);
  EXPECT_EQ(probe->errorText(),
            "[huddleprobe] process object list unavailable (status=2003332927); exiting for "
            "fallback\n");
}

// Every application the Linux identifiers stand for is one the probe reports.
TEST(LinuxIdentifiers, AllMapOntoTheAllowList) {
  for (const auto& known : platform::linux_desktop::KNOWN_IDENTIFIERS) {
    EXPECT_TRUE(allowedName(known.bundleId)) << known.linuxId << " -> " << known.bundleId;
  }
}

}  // namespace
}  // namespace huddle
