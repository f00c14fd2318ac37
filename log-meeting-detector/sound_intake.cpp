// The sound server as the detector's intake: its microphone users become the facts that the
// log tool's lines give, and a lost server is reconnected with a bounded back-off.
#include "log-meeting-detector/sound_intake.h"

#include <algorithm>
#include <utility>

#include "log-meeting-detector/interpret.h"
#include "log-meeting-detector/meeting_events.h"
#include "log-meeting-detector/owners.h"
#include "log-meeting-detector/state_machine.h"

namespace earshot {
namespace {

void logVerbose(const Detector& detector, const std::string& text) {
  if (detector.verbose) meeting::logErr(detector.sys.io.err, text);
}

std::string millisecondsText(double ms) {
  return std::to_string(static_cast<int64_t>(ms)) + " ms";
}

// The watch's callbacks run on the port's thread: they only queue work for the state queue.
platform::MicrophoneWatch watcherFor(Detector& detector, SoundIntake& intake) {
  platform::SerialQueue& queue = detector.sys.stateQueue;
  return {
      .users =
          [&queue, &detector, &intake](std::vector<platform::MicrophoneUser> users) {
            queue.async([&detector, &intake, users = std::move(users)] {
              takeUsers(detector, intake, users);
            });
          },
      .lost =
          [&queue, &detector, &intake](std::string reason) {
            queue.async([&detector, &intake, reason = std::move(reason)] {
              soundServerLost(detector, intake, reason);
            });
          },
  };
}

// The identity the server knows for the stream's process, in place of what the application
// services or the process table would say, so that classification finds the same application
// as the audio-system detector. Nothing when the server knows neither an identity nor a name.
void noteIdentity(Detector& detector, platform::Pid pid, const platform::MicrophoneUser& user) {
  if (!user.bundleId && !user.name) return;
  const std::string name = user.name ? *user.name : *user.bundleId;
  rememberIdentity(detector, pid, AppInfo{name, user.bundleId, std::nullopt});
}

// A process that has already gone cannot own a meeting: its pid may be reused, and the
// liveness check would only end the meeting it started.
std::optional<platform::Pid> livePid(Detector& detector, const platform::MicrophoneUser& user) {
  if (!user.pid || !pidAlive(detector, *user.pid)) return std::nullopt;
  return user.pid;
}

void scheduleReconnect(Detector& detector, SoundIntake& intake);

void reconnect(Detector& detector, SoundIntake& intake) {
  const std::lock_guard lock(intake.watchMutex);
  if (intake.closed) return;
  const auto failure = intake.port.watch(watcherFor(detector, intake));
  if (!failure) {
    intake.reconnectDelayMs = RECONNECT_FIRST_MS;
    logVerbose(detector, "[sound] reconnected — watching the recording streams again");
    return;
  }
  intake.reconnectDelayMs = std::min(2 * intake.reconnectDelayMs, RECONNECT_MAX_MS);
  logVerbose(detector, "[sound] reconnect failed: " + *failure + " — next try in " +
                           millisecondsText(intake.reconnectDelayMs));
  scheduleReconnect(detector, intake);
}

void scheduleReconnect(Detector& detector, SoundIntake& intake) {
  detector.sys.stateQueue.asyncAfter(intake.reconnectDelayMs,
                                     [&detector, &intake] { reconnect(detector, intake); });
}

}  // namespace

std::optional<std::string> startSoundIntake(Detector& detector, SoundIntake& intake) {
  const std::lock_guard lock(intake.watchMutex);
  return intake.port.watch(watcherFor(detector, intake));
}

void stopSoundIntake(SoundIntake& intake) {
  const std::lock_guard lock(intake.watchMutex);
  intake.closed = true;
  intake.port.stop();
}

void takeUsers(Detector& detector, SoundIntake& intake,
               const std::vector<platform::MicrophoneUser>& users) {
  std::set<uint32_t> nowInUse;
  std::optional<platform::Pid> newestOwner;
  for (const platform::MicrophoneUser& user : users) {
    nowInUse.insert(user.stream);
    const auto pid = livePid(detector, user);
    if (!pid) continue;
    noteIdentity(detector, *pid, user);
    // As with the daemon's client lines, the process that began recording last owns the
    // microphone; the users come in stream order, and the server numbers streams as they come.
    if (!intake.inUse.contains(user.stream)) newestOwner = pid;
  }
  if (newestOwner) noteMicOwner(detector, *newestOwner);

  const bool wasInUse = !intake.inUse.empty();
  intake.inUse = std::move(nowInUse);
  detector.micRef = static_cast<int64_t>(intake.inUse.size());
  if (!wasInUse && detector.micRef > 0) onMicStart(detector);
  if (wasInUse && detector.micRef == 0) onMicStop(detector);
}

void soundServerLost(Detector& detector, SoundIntake& intake, const std::string& reason) {
  takeUsers(detector, intake, {});
  intake.reconnectDelayMs = RECONNECT_FIRST_MS;
  logVerbose(detector, "[sound] server lost: " + reason + " — reconnecting in " +
                           millisecondsText(intake.reconnectDelayMs));
  scheduleReconnect(detector, intake);
}

}  // namespace earshot
