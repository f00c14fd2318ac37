// The sound server as the detector's intake: its microphone users become the facts that the
// log tool's lines give (the microphone in and out of use, its owner, the owner's identity),
// and a lost server is reconnected with a bounded back-off.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "log-meeting-detector/detector.h"
#include "platform/microphone_users.h"
#include "platform/serial_queue.h"

namespace earshot {

// The first wait before reconnecting to a server that went away, and the longest: each failed
// attempt doubles the wait up to the longest, so a missing server costs a few attempts a minute.
inline constexpr double RECONNECT_FIRST_MS = 500;
inline constexpr double RECONNECT_MAX_MS = 8000;

// The intake's own state; like the detector's, it lives on the state queue.
struct SoundIntake {
  explicit SoundIntake(platform::MicrophoneUsers& users) : port(users) {}

  platform::MicrophoneUsers& port;
  std::set<uint32_t> inUse;  // the streams that used the microphone at the last delivery
  double reconnectDelayMs = RECONNECT_FIRST_MS;
  // Orders a reconnection on the state queue against the end of the run on the main thread:
  // once `closed` is set under it, no new watch begins.
  std::mutex watchMutex;
  bool closed = false;
};

// Puts the first watch in place, from any thread; its deliveries are queued on the detector's
// state queue. Absent on success, else the server's reason.
std::optional<std::string> startSoundIntake(Detector& detector, SoundIntake& intake);

// Ends the watch, from any thread: no delivery is queued once it returns, and a reconnection
// still pending on the state queue does nothing.
void stopSoundIntake(SoundIntake& intake);

// On the state queue: one delivery of every microphone user. A stream not seen before names
// its process as the microphone's owner, with the identity the server gave it; the microphone
// is in use while any stream uses it.
void takeUsers(Detector& detector, SoundIntake& intake,
               const std::vector<platform::MicrophoneUser>& users);

// On the state queue: the server went away. The microphone counts as out of use, and a
// reconnection is scheduled.
void soundServerLost(Detector& detector, SoundIntake& intake, const std::string& reason);

}  // namespace earshot
