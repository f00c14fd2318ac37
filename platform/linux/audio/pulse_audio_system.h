// The audio system of a Linux desktop: the recording streams of a sound server that speaks the
// PulseAudio protocol (PulseAudio itself, or PipeWire's pulse server) as process objects.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/audio_system.h"

namespace platform {

// The status of a property read of an object that the latest list did not hold ('!obj').
inline constexpr AudioStatus PULSE_BAD_OBJECT = 0x216F626A;
// The status of a property the object does not have, such as a stream without a process id
// ('who?').
inline constexpr AudioStatus PULSE_NO_VALUE = 0x77686F3F;

struct PulseOptions {
  // The server's address ("unix:/path/to/native"). Absent: libpulse's own choice (PULSE_SERVER,
  // client.conf, the user's runtime folder). A server is never started.
  std::optional<std::string> server;
  // The name under which our connection is listed among the server's clients.
  std::string clientName = "desktop-suite";
  // The longest one answer of the server may take, connecting included, so that a server that
  // stalls cannot hang the caller.
  int timeoutMs = 1000;
};

// The process objects are the server's recording streams (source outputs); an object's id is
// its stream's index. "Is running input": the stream is not corked and records from a source
// that is not a monitor. The process id is the stream's application.process.id, else its
// client's. The bundle identifier is application.id when set, else the application the process
// id resolves to in /proc, else the stream's binary name; each mapped through the known Linux
// identifiers.
//
// Each list read (size or list) asks the server afresh, on a connection of its own that is
// closed before it returns; a failed one gives libpulse's error code as its status (6: the
// connection was refused, 8: time-out) and forgets the objects. The property reads answer from
// the latest list read: nothing is kept longer than one poll. Thread-safe.
//
// Absent when no server answers within the time-out.
std::unique_ptr<AudioSystem> makePulseAudioSystem(const PulseOptions& options = {});

}  // namespace platform
