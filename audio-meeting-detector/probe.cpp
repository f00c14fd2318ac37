// The start-up sequence, the poll timer and the meeting state of huddleprobe.
#include "audio-meeting-detector/probe.h"

#include <utility>
#include <vector>

#include "audio-meeting-detector/snapshot.h"
#include "log-meeting-detector/meeting_events.h"

namespace huddle {
namespace {

void emitStarted(platform::OutputSink& out, const DetectedApp& app) {
  meeting::emit(out, "meetingStarted", {{"app", app.name}, {"bundleId", app.bundleId}});
}

void emitEnded(platform::OutputSink& out, const DetectedApp& app, int64_t duration) {
  meeting::emit(out, "meetingEnded",
                {{"app", app.name}, {"bundleId", app.bundleId}, {"duration", duration}});
}

void emitChanged(platform::OutputSink& out, const DetectedApp& oldApp, const DetectedApp& newApp) {
  meeting::emit(out, "meetingAppChanged",
                {{"oldApp", oldApp.name},
                 {"oldBundleId", oldApp.bundleId},
                 {"newApp", newApp.name},
                 {"newBundleId", newApp.bundleId}});
}

bool holdsBundle(const std::vector<DetectedApp>& apps, const std::string& bundleId) {
  for (const DetectedApp& app : apps) {
    if (app.bundleId == bundleId) return true;
  }
  return false;
}

}  // namespace

void tick(ProbeState& state, const ProbePlatform& platform, platform::OutputSink& out) {
  std::vector<DetectedApp> apps =
      snapshotActiveApps(platform.audio, platform.workspace, state.responsibleForPid);
  if (!state.activeApp) {
    if (apps.empty()) return;
    state.activeApp = std::move(apps.front());
    state.startedAtMs = platform.clock.nowMs();
    emitStarted(out, *state.activeApp);
    return;
  }
  if (apps.empty()) {
    const int64_t duration = meeting::durationSeconds(state.startedAtMs, platform.clock.nowMs());
    const DetectedApp ended = std::move(*state.activeApp);
    state.activeApp.reset();
    emitEnded(out, ended, duration);
    return;
  }
  // The meeting stays with its application for as long as that one still captures, even when
  // a higher-ranked one has joined.
  if (holdsBundle(apps, state.activeApp->bundleId)) return;
  const DetectedApp oldApp = std::exchange(*state.activeApp, std::move(apps.front()));
  // startedAtMs stays: the meeting's duration counts from its first start.
  emitChanged(out, oldApp, *state.activeApp);
}

std::optional<int> start(ProbeState& state, const ProbePlatform& platform, platform::Streams& io) {
  // The allow list and the native ranking are compile-time tables.
  state.responsibleForPid =
      platform.lookUpResponsibility ? platform.lookUpResponsibility() : std::nullopt;
  const platform::AudioRead<uint32_t> listSize = platform.audio.processObjectListSize();
  if (listSize.status != platform::AUDIO_OK) {
    meeting::logErr(io.err, "[huddleprobe] process object list unavailable (status=" +
                                std::to_string(listSize.status) + "); exiting for fallback");
    return EXIT_FALLBACK;
  }
  meeting::logErr(io.err, std::string("[huddleprobe] started (responsibility SPI: ") +
                              (state.responsibleForPid ? "available" : "unavailable") + ")");
  state.activeApp.reset();
  state.startedAtMs = 0;
  // One repeating timer whose first firing is due at once: that firing is the start-up poll,
  // so it runs before any later one and on the same loop.
  platform::OutputSink& out = io.out;
  state.timer = platform.mainLoop.scheduleRepeating(
      0, POLL_INTERVAL_MS, [&state, &platform, &out] { tick(state, platform, out); });
  return std::nullopt;
}

int run(std::span<const std::string> /*args*/, const ProbePlatform& platform,
        platform::Streams& io) {
  ProbeState state;
  if (const std::optional<int> status = start(state, platform, io)) return *status;
  if (platform.runMainLoop) platform.runMainLoop();
  // Only a test's loop comes back here: no poll may run once the state is gone.
  platform.mainLoop.cancel(*state.timer);
  return EXIT_LOOP_ENDED;
}

}  // namespace huddle
