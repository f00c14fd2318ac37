// The poll of the audio system's process objects and the mapping to allowed applications.
#include "audio-meeting-detector/snapshot.h"

#include <set>
#include <string>

namespace huddle {
namespace {

// The pid that stands for "the audio system could not tell".
constexpr platform::Pid UNKNOWN_PID = -1;

// The process's own bundle identifier as the audio system reports it; an empty text counts
// as none.
std::optional<std::string> rawBundleOf(platform::AudioSystem& audio,
                                       platform::AudioObjectId object) {
  platform::AudioRead<std::optional<std::string>> read = audio.bundleId(object);
  if (read.status != platform::AUDIO_OK || !read.value || read.value->empty()) {
    return std::nullopt;
  }
  return std::move(read.value);
}

// The bundle identifier the object counts as when it captures input now; absent when it
// does not capture, or when neither it nor its responsible application has an identifier.
std::optional<std::string> capturingBundleOf(
    platform::AudioSystem& audio, platform::Workspace& workspace,
    const std::optional<ResponsibleForPid>& responsibleForPid, platform::AudioObjectId object) {
  const platform::AudioRead<uint32_t> running = audio.isRunningInput(object);
  if (running.status != platform::AUDIO_OK || running.value == 0) return std::nullopt;
  const platform::AudioRead<platform::Pid> pidRead = audio.processId(object);
  const platform::Pid pid = pidRead.status == platform::AUDIO_OK ? pidRead.value : UNKNOWN_PID;
  return resolveOwningBundle(pid, rawBundleOf(audio, object), responsibleForPid, workspace);
}

}  // namespace

std::vector<platform::AudioObjectId> getProcessObjectIDs(platform::AudioSystem& audio) {
  const platform::AudioRead<uint32_t> size = audio.processObjectListSize();
  if (size.status != platform::AUDIO_OK || size.value == 0) return {};
  const uint32_t capacity = size.value / sizeof(platform::AudioObjectId);
  platform::AudioRead<std::vector<platform::AudioObjectId>> list =
      audio.processObjectList(capacity);
  if (list.status != platform::AUDIO_OK) return {};
  // The list cannot hold more than was asked for; an adapter that gives more is cut short.
  if (list.value.size() > capacity) list.value.resize(capacity);
  return std::move(list.value);
}

std::vector<DetectedApp> snapshotActiveApps(
    platform::AudioSystem& audio, platform::Workspace& workspace,
    const std::optional<ResponsibleForPid>& responsibleForPid) {
  std::vector<DetectedApp> apps;
  std::set<std::string> taken;
  for (const platform::AudioObjectId object : getProcessObjectIDs(audio)) {
    std::optional<std::string> bundle =
        capturingBundleOf(audio, workspace, responsibleForPid, object);
    if (!bundle) continue;
    const std::optional<std::string_view> name = allowedName(*bundle);
    if (!name || taken.contains(*bundle)) continue;
    taken.insert(*bundle);
    apps.push_back(DetectedApp{std::move(*bundle), std::string(*name)});
  }
  rankApps(apps);
  return apps;
}

}  // namespace huddle
