// Fuzz target: which of a sound server's recording streams use the microphone, and whose they
// are. The fuzz bytes give a snapshot of streams, sources and clients; microphoneUsersOf must
// agree with a plain reading of the rules, done here stream by stream:
//  - a user is a stream that is not corked and records from a listed source that is no monitor;
//  - users keep the streams' order;
//  - its pid is the stream's own decimal process id (1 up to INT32_MAX, digits only), else its
//    client's; its name and application id the stream's own non-empty ones, else its client's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/pulse_streams.h"

namespace {

using platform::MicrophoneUser;
using namespace platform::pulse;

// A handful of streams, sources and clients tell all; more only slow the search.
constexpr size_t MAX_INPUT_BYTES = 1024;
constexpr size_t MAX_RECORDS = 6;
constexpr size_t MAX_TEXT = 12;

void require(bool holds) {
  if (!holds) abort();
}

// Takes the input's bytes in order; past the end, zeros.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  // A small index, or NO_INDEX for 255.
  uint32_t index() {
    const uint8_t value = next();
    return value == 255 ? NO_INDEX : value % 8;
  }
  // Absent, or a short text of the input's bytes; control bytes become digits, so that process
  // ids are easy to make.
  std::optional<std::string> text() {
    const uint8_t length = next();
    if (length == 0) return std::nullopt;
    std::string result;
    for (size_t i = 1; i < std::min<size_t>(length, MAX_TEXT + 1); ++i) {
      const uint8_t byte = next();
      result.push_back(byte < 32 ? static_cast<char>('0' + byte % 10) : static_cast<char>(byte));
    }
    return result;
  }
  OwnerProperties owner() {
    return OwnerProperties{
        .applicationId = text(),
        .processId = text(),
        .processBinary = text(),
        .applicationName = text(),
    };
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

ServerSnapshot snapshotOf(Bytes& bytes) {
  ServerSnapshot snapshot;
  const uint8_t counts = bytes.next();
  const size_t streams = counts % (MAX_RECORDS + 1);
  const size_t sources = (counts / 8) % 4;
  const size_t clients = (counts / 32) % 4;
  for (size_t i = 0; i < sources; ++i) {
    const uint32_t index = bytes.index();
    snapshot.sources.push_back({.index = index, .isMonitor = (bytes.next() & 1) != 0});
  }
  for (size_t i = 0; i < clients; ++i) {
    const uint32_t index = bytes.index();
    snapshot.clients.push_back({.index = index, .properties = bytes.owner()});
  }
  for (size_t i = 0; i < streams; ++i) {
    RecordStream stream{.index = bytes.index(), .source = bytes.index(), .client = bytes.index()};
    stream.corked = (bytes.next() & 1) != 0;
    stream.properties = bytes.owner();
    snapshot.streams.push_back(std::move(stream));
  }
  return snapshot;
}

// The process id a text names, digit by digit.
std::optional<pid_t> pidOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::optional<std::string> nonEmpty(const std::optional<std::string>& own,
                                    const std::optional<std::string>& fallback) {
  if (own && !own->empty()) return own;
  if (fallback && !fallback->empty()) return fallback;
  return std::nullopt;
}

std::vector<MicrophoneUser> expectedUsers(const ServerSnapshot& snapshot,
                                          const ReadProcessFacts& readFacts) {
  std::vector<MicrophoneUser> users;
  for (const RecordStream& stream : snapshot.streams) {
    const SourceRecord* source = nullptr;
    for (const SourceRecord& candidate : snapshot.sources) {
      if (source == nullptr && stream.source != NO_INDEX && candidate.index == stream.source) {
        source = &candidate;
      }
    }
    if (stream.corked || source == nullptr || source->isMonitor) continue;
    OwnerProperties client;
    for (const ClientRecord& candidate : snapshot.clients) {
      if (stream.client != NO_INDEX && candidate.index == stream.client) {
        client = candidate.properties;
        break;
      }
    }
    std::optional<pid_t> pid = pidOf(stream.properties.processId);
    if (!pid) pid = pidOf(client.processId);
    const ProcessObject object{
        .id = stream.index,
        .capturing = true,
        .pid = pid,
        .applicationId = nonEmpty(stream.properties.applicationId, client.applicationId),
        .processBinary = nonEmpty(stream.properties.processBinary, client.processBinary),
    };
    users.push_back(MicrophoneUser{
        .stream = stream.index,
        .pid = pid,
        .bundleId = bundleIdentifierOf(object, readFacts),
        .name = nonEmpty(stream.properties.applicationName, client.applicationName),
    });
  }
  return users;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_INPUT_BYTES) return 0;
  Bytes bytes(data, size);
  const ServerSnapshot snapshot = snapshotOf(bytes);
  // /proc is not read: every process is one the facts say nothing about.
  const ReadProcessFacts readFacts = [](pid_t pid) {
    return platform::linux_desktop::ProcessFacts{.pid = pid};
  };
  require(microphoneUsersOf(snapshot, readFacts) == expectedUsers(snapshot, readFacts));
  return 0;
}
