// The whole huddleprobe program: start-up, the once-a-second poll and the meeting events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "audio-meeting-detector/allow_list.h"
#include "audio-meeting-detector/owning_bundle.h"
#include "platform/audio_system.h"
#include "platform/clock.h"
#include "platform/serial_queue.h"
#include "platform/streams.h"
#include "platform/workspace.h"

namespace huddle {

// The status of the exit taken when the audio system has no per-process objects, so that the
// host can fall back to the log-stream detector.
inline constexpr int EXIT_FALLBACK = 2;
// run() returns this only when a test's main loop comes back; the program polls until killed.
inline constexpr int EXIT_LOOP_ENDED = 0;

// The time between two polls.
inline constexpr double POLL_INTERVAL_MS = 1000.0;

// Program-wide state; one per run. Read and written only by start() and by the polls on the
// main loop, which run one at a time.
struct ProbeState {
  std::optional<DetectedApp> activeApp;  // the meeting application reported last
  double startedAtMs = 0;                // wall time of the last "meetingStarted"
  std::optional<platform::WorkItemId> timer;
  std::optional<ResponsibleForPid> responsibleForPid;
};

struct ProbePlatform {
  platform::AudioSystem& audio;
  platform::Workspace& workspace;
  platform::Clock& clock;
  // The serial loop that runs the repeating poll timer; every poll runs on it.
  platform::SerialQueue& mainLoop;
  // Looks the responsibility function up; the program searches its own symbols
  // (lookUpResponsibleForPid). Not set: there is none.
  std::function<std::optional<ResponsibleForPid>()> lookUpResponsibility;
  // Turns the main loop. In the program it never returns; a test's loop may return once no
  // poll is running, and run() then stops the timer.
  std::function<void()> runMainLoop;
};

// One poll: compares the applications capturing now with the meeting application reported
// last and writes "meetingStarted", "meetingEnded" or "meetingAppChanged" on `out`.
void tick(ProbeState& state, const ProbePlatform& platform, platform::OutputSink& out);

// Start-up up to the first poll. Returns EXIT_FALLBACK, after its diagnostic line, when the
// audio system cannot give the size of its process object list. Otherwise writes the start-up
// line, starts the repeating poll timer on the main loop (its first firing, due at once, is
// the start-up poll) and returns none. `state`, `platform` and `io` must outlive the timer.
std::optional<int> start(ProbeState& state, const ProbePlatform& platform, platform::Streams& io);

// The whole program: start() and then the main loop. It takes no arguments: `args` (program
// path first) is not read. Event lines go to io.out, diagnostics to io.err. Returns
// EXIT_FALLBACK at once when there are no per-process objects.
int run(std::span<const std::string> args, const ProbePlatform& platform, platform::Streams& io);

}  // namespace huddle
