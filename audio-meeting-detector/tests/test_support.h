// Shared test bench of huddleprobe: the fakes, a scripted responsibility function, and the
// exact event lines.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio-meeting-detector/allow_list.h"
#include "audio-meeting-detector/owning_bundle.h"
#include "audio-meeting-detector/probe.h"
#include "platform/fake/fake_audio.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/virtual_clock.h"
#include "platform/fake/virtual_serial_queue.h"
#include "platform/pid.h"
#include "platform/streams.h"

namespace huddle::testing {

inline const DetectedApp ZOOM{"us.zoom.xos", "Zoom"};
inline const DetectedApp TEAMS{"com.microsoft.teams2", "Microsoft Teams"};
inline const DetectedApp CHROME{"com.google.Chrome", "Chrome"};
inline const DetectedApp SAFARI{"com.apple.Safari", "Safari"};

// A scripted responsibility function: pids not in the map are responsible for themselves.
// Records every pid it is asked about.
struct FakeResponsibility {
  std::map<platform::Pid, platform::Pid> responsible;
  std::vector<platform::Pid> asked;

  ResponsibleForPid function() {
    return [this](platform::Pid pid) {
      asked.push_back(pid);
      const auto found = responsible.find(pid);
      return found == responsible.end() ? pid : found->second;
    };
  }
};

// A process object that captures input now.
inline platform::fake::FakeAudioObject capturing(platform::AudioObjectId id, platform::Pid pid,
                                                 std::optional<std::string> bundleId) {
  return platform::fake::FakeAudioObject{
      .id = id, .isRunningInput = 1, .pid = pid, .bundleId = std::move(bundleId)};
}

inline std::string startedLine(const DetectedApp& app) {
  return R"({"event":"meetingStarted","data":{"app":")" + app.name + R"(","bundleId":")" +
         app.bundleId + "\"}}\n";
}

inline std::string endedLine(const DetectedApp& app, int64_t duration) {
  return R"({"event":"meetingEnded","data":{"app":")" + app.name + R"(","bundleId":")" +
         app.bundleId + R"(","duration":)" + std::to_string(duration) + "}}\n";
}

inline std::string changedLine(const DetectedApp& oldApp, const DetectedApp& newApp) {
  return R"({"event":"meetingAppChanged","data":{"oldApp":")" + oldApp.name +
         R"(","oldBundleId":")" + oldApp.bundleId + R"(","newApp":")" + newApp.name +
         R"(","newBundleId":")" + newApp.bundleId + "\"}}\n";
}

// Everything one run of the program needs, on virtual time. The queue only turns when a test
// turns it.
struct ProbeBench {
  platform::fake::VirtualClock clock;
  platform::fake::FakeAudioSystem audio;
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::VirtualSerialQueue queue{clock};
  FakeResponsibility responsibility;
  bool responsibilityAvailable = true;
  platform::StringSink out;
  platform::StringSink err;
  ProbePlatform platform{audio,
                         desktop,
                         clock,
                         queue,
                         [this]() -> std::optional<ResponsibleForPid> {
                           if (!responsibilityAvailable) return std::nullopt;
                           return responsibility.function();
                         },
                         {}};
  ProbeState state;

  platform::Streams streams{out, err};

  platform::Streams& io() { return streams; }
};

}  // namespace huddle::testing
