// The in-memory audio system: scripted process objects and the read log.
#include "platform/fake/fake_audio.h"

#include <algorithm>
#include <utility>

namespace platform::fake {

// Plays an audio system from a scripted list of objects. A read takes the mutex, logs its call and
// only then answers, either with a scripted failure status or with the stored value. Because
// logging comes first, failed reads are in the log too, where calls(), count() and readsOf() find
// them. Changes to the script take the same mutex, so they fall between reads and not within one.
const char* audioCallKindName(AudioCallKind kind) {
  switch (kind) {
    case AudioCallKind::listSize:
      return "listSize";
    case AudioCallKind::list:
      return "list";
    case AudioCallKind::isRunningInput:
      return "isRunningInput";
    case AudioCallKind::processId:
      return "processId";
    case AudioCallKind::bundleId:
      return "bundleId";
  }
  // Reached only by a value that is no enumerator. The switch has no default, so the compiler can
  // warn when a new kind lacks a name.
  return "?";
}

std::ostream& operator<<(std::ostream& out, AudioCallKind kind) {
  return out << audioCallKindName(kind);
}

std::ostream& operator<<(std::ostream& out, const AudioCall& call) {
  out << call.kind;
  if (call.kind == AudioCallKind::list) out << " capacity " << call.capacity;
  // List calls concern no single object and their id stays 0, so it is left out: "list capacity
  // 4", but "processId object 7".
  if (call.kind != AudioCallKind::list && call.kind != AudioCallKind::listSize) {
    out << " object " << call.object;
  }
  return out;
}

void FakeAudioSystem::setObjects(std::vector<FakeAudioObject> objects) {
  std::lock_guard lock(mutex_);
  objects_ = std::move(objects);
}

void FakeAudioSystem::addObject(FakeAudioObject object) {
  std::lock_guard lock(mutex_);
  objects_.push_back(std::move(object));
}

void FakeAudioSystem::removeObject(AudioObjectId id) {
  std::lock_guard lock(mutex_);
  // Removes every object with this id; an unknown id changes nothing.
  std::erase_if(objects_, [id](const FakeAudioObject& object) { return object.id == id; });
}

void FakeAudioSystem::setRunningInput(AudioObjectId id, bool running) {
  std::lock_guard lock(mutex_);
  for (FakeAudioObject& object : objects_) {
    // Only the value changes: an object whose isRunningInputStatus is a failure goes on failing.
    if (object.id == id) object.isRunningInput = running ? 1 : 0;
  }
}

void FakeAudioSystem::setListSizeStatus(AudioStatus status) {
  std::lock_guard lock(mutex_);
  listSizeStatus_ = status;
}

void FakeAudioSystem::setListStatus(AudioStatus status) {
  std::lock_guard lock(mutex_);
  listStatus_ = status;
}

std::vector<AudioCall> FakeAudioSystem::calls() const {
  std::lock_guard lock(mutex_);
  return log_.calls();
}

size_t FakeAudioSystem::count(AudioCallKind kind) const {
  std::lock_guard lock(mutex_);
  return log_.count([kind](const AudioCall& call) { return call.kind == kind; });
}

std::vector<AudioCallKind> FakeAudioSystem::readsOf(AudioObjectId object) const {
  std::lock_guard lock(mutex_);
  std::vector<AudioCallKind> kinds;
  for (const AudioCall& call : log_.calls()) {
    // List calls carry the default object id 0, so without this test readsOf(0) would report them
    // as property reads.
    bool propertyRead = call.kind != AudioCallKind::list && call.kind != AudioCallKind::listSize;
    if (propertyRead && call.object == object) kinds.push_back(call.kind);
  }
  return kinds;
}

void FakeAudioSystem::forbid(AudioCallKind kind) {
  std::lock_guard lock(mutex_);
  // The kind is captured by value because the log keeps the predicate after this call returns.
  log_.forbid([kind](const AudioCall& call) { return call.kind == kind; });
}

void FakeAudioSystem::clearCalls() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// The caller must hold mutex_ and keep it while using the pointer, which points into objects_ and
// may dangle after the next change to the list. Among duplicate ids the first one added is found.
const FakeAudioObject* FakeAudioSystem::findLocked(AudioObjectId id) const {
  auto it = std::find_if(objects_.begin(), objects_.end(),
                         [id](const FakeAudioObject& object) { return object.id == id; });
  return it == objects_.end() ? nullptr : &*it;
}

AudioRead<uint32_t> FakeAudioSystem::processObjectListSize() {
  std::lock_guard lock(mutex_);
  log_.record(AudioCall{.kind = AudioCallKind::listSize});
  if (listSizeStatus_ != AUDIO_OK) return {listSizeStatus_, 0};
  // The size is in bytes, not objects: three objects give 3 * sizeof(AudioObjectId).
  return {AUDIO_OK, static_cast<uint32_t>(objects_.size() * sizeof(AudioObjectId))};
}

AudioRead<std::vector<AudioObjectId>> FakeAudioSystem::processObjectList(uint32_t capacity) {
  std::lock_guard lock(mutex_);
  log_.record(AudioCall{.kind = AudioCallKind::list, .capacity = capacity});
  if (listStatus_ != AUDIO_OK) return {listStatus_, {}};
  std::vector<AudioObjectId> ids;
  for (const FakeAudioObject& object : objects_) {
    // The capacity counts ids, not bytes. A list that grew after its size was read is cut short
    // and still succeeds: capacity 2 with three objects gives the first two.
    if (ids.size() >= capacity) break;
    ids.push_back(object.id);
  }
  return {AUDIO_OK, std::move(ids)};
}

AudioRead<uint32_t> FakeAudioSystem::isRunningInput(AudioObjectId object) {
  std::lock_guard lock(mutex_);
  log_.record(AudioCall{.kind = AudioCallKind::isRunningInput, .object = object});
  const FakeAudioObject* found = findLocked(object);
  // An unknown object has no scripted status to look at, so this check must come first.
  if (!found) return {AUDIO_BAD_OBJECT, 0};
  if (found->isRunningInputStatus != AUDIO_OK) return {found->isRunningInputStatus, 0};
  return {AUDIO_OK, found->isRunningInput};
}

AudioRead<pid_t> FakeAudioSystem::processId(AudioObjectId object) {
  std::lock_guard lock(mutex_);
  log_.record(AudioCall{.kind = AudioCallKind::processId, .object = object});
  const FakeAudioObject* found = findLocked(object);
  if (!found) return {AUDIO_BAD_OBJECT, 0};
  if (found->pidStatus != AUDIO_OK) return {found->pidStatus, 0};
  return {AUDIO_OK, found->pid};
}

AudioRead<std::optional<std::string>> FakeAudioSystem::bundleId(AudioObjectId object) {
  std::lock_guard lock(mutex_);
  log_.record(AudioCall{.kind = AudioCallKind::bundleId, .object = object});
  const FakeAudioObject* found = findLocked(object);
  if (!found) return {AUDIO_BAD_OBJECT, std::nullopt};
  if (found->bundleIdStatus != AUDIO_OK) return {found->bundleIdStatus, std::nullopt};
  return {AUDIO_OK, found->bundleId};
}

}  // namespace platform::fake
