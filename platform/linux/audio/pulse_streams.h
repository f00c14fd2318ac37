// What a PulseAudio-protocol sound server reports about its recording streams, as plain
// records, and how those become the audio system's process objects.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio_system.h"
#include "platform/linux/app_identity.h"
#include "platform/microphone_users.h"

namespace platform::pulse {

// The server's "no such object" index (PA_INVALID_INDEX).
inline constexpr uint32_t NO_INDEX = UINT32_MAX;

// The properties of a stream or a client that tell which application it belongs to.
struct OwnerProperties {
  std::optional<std::string> applicationId;    // "application.id"
  std::optional<std::string> processId;        // "application.process.id", as the client sent it
  std::optional<std::string> processBinary;    // "application.process.binary"
  std::optional<std::string> applicationName;  // "application.name", for people to read
  friend bool operator==(const OwnerProperties&, const OwnerProperties&) = default;
};

// One recording stream (a source output).
struct RecordStream {
  uint32_t index = NO_INDEX;
  uint32_t source = NO_INDEX;  // NO_INDEX while the stream moves between sources
  uint32_t client = NO_INDEX;  // NO_INDEX for a stream a server module made itself
  bool corked = false;
  OwnerProperties properties;
};

struct SourceRecord {
  uint32_t index = NO_INDEX;
  bool isMonitor = false;  // it carries what a sink plays, not what a microphone hears
};

struct ClientRecord {
  uint32_t index = NO_INDEX;
  OwnerProperties properties;
};

// One answer of the server: its recording streams, sources and clients.
struct ServerSnapshot {
  std::vector<RecordStream> streams;
  std::vector<SourceRecord> sources;
  std::vector<ClientRecord> clients;
};

// One process object: a recording stream and whose it is. Its id is the stream's index, which
// stays the same for as long as the stream lives.
struct ProcessObject {
  AudioObjectId id = 0;
  // Not corked, and recording from a source that is not a monitor.
  bool capturing = false;
  std::optional<pid_t> pid;
  std::optional<std::string> applicationId;
  std::optional<std::string> processBinary;
  friend bool operator==(const ProcessObject&, const ProcessObject&) = default;
};

// A process id as a client sends it: decimal digits only, above 0 and within pid_t.
std::optional<pid_t> parseProcessId(std::string_view text);

// The process objects, in the order of the streams. A stream's own properties win; its client's
// fill in what the stream lacks. A stream whose source is unknown does not capture.
std::vector<ProcessObject> processObjectsOf(const ServerSnapshot& snapshot);

// What /proc tells about a process id (linux_desktop::readProcessFacts).
using ReadProcessFacts = std::function<linux_desktop::ProcessFacts(pid_t)>;

// The bundle identifier of a process object: its application id when set, else the application
// its pid resolves to, else its binary's name; each mapped through the known Linux identifiers.
// The pid is the client's own word and may be of another pid namespace (a sandboxed client) or
// already reused: when /proc shows an executable under another name than the stream's binary,
// the pid is not the stream's process and only the binary's name counts.
std::optional<std::string> bundleIdentifierOf(const ProcessObject& object,
                                              const ReadProcessFacts& readProcessFacts);

// The streams that use a microphone (those that capture, see ProcessObject), in the order of
// the streams, with their owners: the process id and bundle identifier as for the process
// objects, and the application's name, the stream's own or else its client's.
std::vector<MicrophoneUser> microphoneUsersOf(const ServerSnapshot& snapshot,
                                              const ReadProcessFacts& readProcessFacts);

}  // namespace platform::pulse
