// The processes that record from a microphone, as the sound server reports them while they
// change: an event source, where AudioSystem is polled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pid.h"

namespace platform {

// One recording stream that uses a microphone: not corked, and not recording a monitor source.
struct MicrophoneUser {
  uint32_t stream = 0;                  // the server's index of the stream
  std::optional<Pid> pid;               // the process that records, when the server knows it
  std::optional<std::string> bundleId;  // its application's identity, as for AudioSystem
  std::optional<std::string> name;      // its application's display name, when known
  friend bool operator==(const MicrophoneUser&, const MicrophoneUser&) = default;
};

struct MicrophoneWatch {
  // Every microphone user now, in stream order: called once the watch is in place, then after
  // each change of the server's streams, sources or clients that changes the users. Runs on
  // the adapter's own thread, one call at a time.
  std::function<void(std::vector<MicrophoneUser>)> users;
  // The connection ended (the server went away), with the reason. Nothing more is delivered
  // until the next watch().
  std::function<void(std::string reason)> lost;
};

class MicrophoneUsers {
 public:
  MicrophoneUsers() = default;
  MicrophoneUsers(const MicrophoneUsers&) = delete;
  MicrophoneUsers& operator=(const MicrophoneUsers&) = delete;
  virtual ~MicrophoneUsers() = default;

  // Connects to the sound server and watches its recording streams. Absent on success, else
  // the reason it failed (the sound-server library's words). After `lost`, a new call connects
  // again; a call while a watch runs stops that one first.
  virtual std::optional<std::string> watch(MicrophoneWatch watcher) = 0;
  // Ends the watch: no callback runs after it returns.
  virtual void stop() = 0;
};

}  // namespace platform
