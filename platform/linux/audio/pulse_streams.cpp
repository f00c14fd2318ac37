// The mapping of a sound server's recording streams to process objects.
#include "platform/linux/audio/pulse_streams.h"

#include <algorithm>
#include <charconv>

#include "platform/linux/known_identifiers.h"

namespace platform::pulse {
namespace {

// Text properties count only when they hold something.
std::optional<std::string> firstPresent(const std::optional<std::string>& own,
                                        const std::optional<std::string>& fallback) {
  if (own && !own->empty()) return own;
  if (fallback && !fallback->empty()) return fallback;
  return std::nullopt;
}

std::optional<std::string> mapped(const std::optional<std::string>& id) {
  if (!id || id->empty()) return std::nullopt;
  return std::string(linux_desktop::bundleIdentifierFor(*id));
}

bool captures(const RecordStream& stream, const std::vector<SourceRecord>& sources) {
  if (stream.corked || stream.source == NO_INDEX) return false;
  const auto source =
      std::find_if(sources.begin(), sources.end(),
                   [&stream](const SourceRecord& record) { return record.index == stream.source; });
  return source != sources.end() && !source->isMonitor;
}

// The properties of the stream's client; none for a stream without one, or whose client has
// gone between the two lists.
const OwnerProperties& clientPropertiesOf(const RecordStream& stream,
                                          const std::vector<ClientRecord>& clients) {
  static const OwnerProperties NO_PROPERTIES;
  if (stream.client == NO_INDEX) return NO_PROPERTIES;
  const auto client =
      std::find_if(clients.begin(), clients.end(),
                   [&stream](const ClientRecord& record) { return record.index == stream.client; });
  return client != clients.end() ? client->properties : NO_PROPERTIES;
}

// Clients name their binary after their own executable, so a process whose executable has
// another name is not the one that opened the stream.
bool isAnotherProcess(const linux_desktop::ProcessFacts& facts,
                      const std::optional<std::string>& processBinary) {
  if (!processBinary || !facts.exeLink) return false;
  return linux_desktop::executableBasename(*facts.exeLink) != *processBinary;
}

}  // namespace

std::optional<pid_t> parseProcessId(std::string_view text) {
  // from_chars would take a leading "-"; a process id never has one.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::vector<ProcessObject> processObjectsOf(const ServerSnapshot& snapshot) {
  std::vector<ProcessObject> objects;
  objects.reserve(snapshot.streams.size());
  for (const RecordStream& stream : snapshot.streams) {
    const OwnerProperties& own = stream.properties;
    const OwnerProperties& clients = clientPropertiesOf(stream, snapshot.clients);
    std::optional<pid_t> pid = own.processId ? parseProcessId(*own.processId) : std::nullopt;
    if (!pid && clients.processId) pid = parseProcessId(*clients.processId);
    objects.push_back(ProcessObject{
        .id = stream.index,
        .capturing = captures(stream, snapshot.sources),
        .pid = pid,
        .applicationId = firstPresent(own.applicationId, clients.applicationId),
        .processBinary = firstPresent(own.processBinary, clients.processBinary),
    });
  }
  return objects;
}

std::optional<std::string> bundleIdentifierOf(const ProcessObject& object,
                                              const ReadProcessFacts& readProcessFacts) {
  if (object.applicationId) return mapped(object.applicationId);
  if (object.pid && readProcessFacts) {
    const linux_desktop::ProcessFacts facts = readProcessFacts(*object.pid);
    if (!isAnotherProcess(facts, object.processBinary)) {
      // The audio system knows no windows and no installed .desktop files: the process's own
      // facts decide.
      if (std::optional<std::string> id =
              mapped(linux_desktop::resolveBundleIdentifier(facts, {}))) {
        return id;
      }
    }
  }
  return mapped(object.processBinary);
}

std::vector<MicrophoneUser> microphoneUsersOf(const ServerSnapshot& snapshot,
                                              const ReadProcessFacts& readProcessFacts) {
  const std::vector<ProcessObject> objects = processObjectsOf(snapshot);
  std::vector<MicrophoneUser> users;
  // processObjectsOf gives one object per stream, in the streams' order.
  for (size_t i = 0; i < objects.size(); ++i) {
    const ProcessObject& object = objects[i];
    if (!object.capturing) continue;
    const RecordStream& stream = snapshot.streams[i];
    users.push_back(MicrophoneUser{
        .stream = stream.index,
        .pid = object.pid,
        .bundleId = bundleIdentifierOf(object, readProcessFacts),
        .name = firstPresent(stream.properties.applicationName,
                             clientPropertiesOf(stream, snapshot.clients).applicationName),
    });
  }
  return users;
}

}  // namespace platform::pulse
