// Fuzz target: the sound server's deliveries, losses, refused reconnections and the passing of
// time, played into the detector's sound intake on virtual time. The microphone count must
// follow the streams in use, a lost server must count as no stream, the back-off must bring a
// returning server back within its longest wait, and the events must stay well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/detector.h"
#include "log-meeting-detector/sound_intake.h"
#include "log-meeting-detector/state_machine.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_microphone_users.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/virtual_clock.h"
#include "platform/fake/virtual_serial_queue.h"
#include "platform/streams.h"

namespace {

using nlohmann::json;
using platform::MicrophoneUser;

// Operations past this many are not worth the time: each is bounded work.
constexpr size_t MAX_OPERATIONS = 4096;

void check(bool holds) {
  if (!holds) std::abort();
}

// The streams a delivery picks from, in stream order: two of Zoom's process, a recorder, one of
// a process that has gone, and one without a process.
const std::vector<MicrophoneUser>& candidates() {
  static const std::vector<MicrophoneUser> users = {
      {1, 100, "us.zoom.xos", "Zoom"},
      {2, 100, "us.zoom.xos", "Zoom"},
      {3, 200, "org.gnome.SoundRecorder", "Sound Recorder"},
      {4, 300, "us.zoom.xos", "Zoom"},
      {5, std::nullopt, "com.microsoft.teams2", std::nullopt},
  };
  return users;
}

std::vector<MicrophoneUser> pick(uint8_t mask) {
  std::vector<MicrophoneUser> users;
  for (size_t i = 0; i < candidates().size(); ++i) {
    if (mask & (1u << i)) users.push_back(candidates()[i]);
  }
  return users;
}

struct Bench {
  Bench()
      : detector(earshot::defaultConfig(), true,
                 earshot::Services{desktop, desktop, processes, clock, queue, {out, err}}),
        intake(port) {
    processes.addProcess(100, 1, "/usr/bin/zoom");
    processes.addProcess(200, 1, "/usr/bin/gnome-sound-recorder");
    queue.scheduleRepeating(5000, 5000, [this] { earshot::onLivenessTimer(detector); });
  }

  platform::fake::VirtualClock clock;
  platform::fake::VirtualSerialQueue queue{clock};
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::FakeProcesses processes;
  platform::fake::FakeMicrophoneUsers port;
  platform::StringSink out;
  platform::StringSink err;
  earshot::Detector detector;
  earshot::SoundIntake intake;
};

// The count follows the streams the watch last delivered; without a watch there are none.
void checkCount(Bench& bench) {
  const int64_t inUse = bench.port.watching() ? static_cast<int64_t>(bench.port.users().size()) : 0;
  check(bench.detector.micRef == inUse);
  const bool inMeeting = bench.detector.phase == earshot::Phase::active ||
                         bench.detector.phase == earshot::Phase::pendingStop;
  check(inMeeting == bench.detector.current.has_value());
  check(inMeeting == bench.detector.activeOwnerPID.has_value());
  // Only a live process owns the microphone.
  if (bench.detector.micOwnerPID) check(*bench.detector.micOwnerPID != 300);
}

// Every line is one event; starts and ends alternate, a start first.
void checkEvents(const std::string& text) {
  bool started = false;
  size_t start = 0;
  for (size_t feed = text.find('\n'); feed != std::string::npos; feed = text.find('\n', start)) {
    const json event = json::parse(text.substr(start, feed - start), nullptr, false);
    start = feed + 1;
    check(event.is_object() && event.contains("event") && event.contains("data"));
    check(event["event"] == (started ? "meetingEnded" : "meetingStarted"));
    started = !started;
  }
  check(start == text.size());
}

}  // namespace

// Input: one byte per operation, some followed by an argument byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * MAX_OPERATIONS) return 0;
  Bench bench;
  check(!earshot::startSoundIntake(bench.detector, bench.intake));
  bool refusing = false;
  for (size_t at = 0; at < size; ++at) {
    const uint8_t operation = data[at] % 4;
    const uint8_t argument = at + 1 < size ? data[at + 1] : 0;
    switch (operation) {
      case 0:  // a delivery of the streams in use
        bench.port.deliverUsers(pick(argument));
        ++at;
        break;
      case 1:  // the server goes away
        bench.port.deliverLost("Connection terminated");
        break;
      case 2:  // the server refuses connections, or takes them again
        refusing = !refusing;
        bench.port.setWatchFailure(refusing ? std::optional<std::string>("Connection refused")
                                            : std::nullopt);
        break;
      case 3: {  // time passes: up to 15 s, in 250 ms steps
        const double ms = 250.0 * (argument % 61);
        ++at;
        bench.queue.runUntilIdle();
        bench.queue.advanceMs(ms);
        // A server that takes connections is back within the longest wait.
        if (!refusing && ms >= earshot::RECONNECT_MAX_MS) check(bench.port.watching());
        break;
      }
    }
    bench.queue.runUntilIdle();
    checkCount(bench);
  }
  bench.port.setWatchFailure(std::nullopt);
  bench.port.deliverUsers({});
  bench.queue.advanceMs(60000);
  check(bench.port.watching());
  checkCount(bench);
  check(bench.detector.phase == earshot::Phase::idle);
  checkEvents(bench.out.text());
  earshot::stopSoundIntake(bench.intake);
  return 0;
}
