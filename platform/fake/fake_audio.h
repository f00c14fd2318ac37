// An in-memory audio system for tests: scripted process objects and a log of every read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/audio_system.h"
#include "platform/fake/call_log.h"

namespace platform::fake {

// The audio system's status for an object id it does not know ('!obj').
inline constexpr AudioStatus AUDIO_BAD_OBJECT = 0x216F626A;

// One process object and how reading each of its properties goes.
struct FakeAudioObject {
  AudioObjectId id = 0;
  uint32_t isRunningInput = 0;
  pid_t pid = -1;
  std::optional<std::string> bundleId{};  // absent: the read succeeds without a text
  AudioStatus isRunningInputStatus = AUDIO_OK;
  AudioStatus pidStatus = AUDIO_OK;
  AudioStatus bundleIdStatus = AUDIO_OK;
};

enum class AudioCallKind { listSize, list, isRunningInput, processId, bundleId };

const char* audioCallKindName(AudioCallKind kind);
std::ostream& operator<<(std::ostream& out, AudioCallKind kind);

struct AudioCall {
  AudioCallKind kind = AudioCallKind::listSize;
  AudioObjectId object = 0;  // the object whose property was read
  uint32_t capacity = 0;     // list: the capacity asked for
  friend bool operator==(const AudioCall&, const AudioCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const AudioCall& call);

// The list holds the objects in the order added. A property read of an unknown object fails
// with AUDIO_BAD_OBJECT. Thread-safe.
class FakeAudioSystem final : public AudioSystem {
 public:
  void setObjects(std::vector<FakeAudioObject> objects);
  void addObject(FakeAudioObject object);
  void removeObject(AudioObjectId id);
  // Changes whether a listed object captures input.
  void setRunningInput(AudioObjectId id, bool running);
  // Reading the list's size, or the list itself, fails with this status (AUDIO_OK: works).
  void setListSizeStatus(AudioStatus status);
  void setListStatus(AudioStatus status);

  std::vector<AudioCall> calls() const;
  size_t count(AudioCallKind kind) const;
  // The properties read of one object, in order.
  std::vector<AudioCallKind> readsOf(AudioObjectId object) const;
  // Any call of this kind is forbidden: reported at once (see call_log.h).
  void forbid(AudioCallKind kind);
  void clearCalls();

  AudioRead<uint32_t> processObjectListSize() override;
  AudioRead<std::vector<AudioObjectId>> processObjectList(uint32_t capacity) override;
  AudioRead<uint32_t> isRunningInput(AudioObjectId object) override;
  AudioRead<pid_t> processId(AudioObjectId object) override;
  AudioRead<std::optional<std::string>> bundleId(AudioObjectId object) override;

 private:
  const FakeAudioObject* findLocked(AudioObjectId id) const;

  mutable std::mutex mutex_;
  std::vector<FakeAudioObject> objects_;
  AudioStatus listSizeStatus_ = AUDIO_OK;
  AudioStatus listStatus_ = AUDIO_OK;
  CallLog<AudioCall> log_;
};

}  // namespace platform::fake
