// The audio system's per-process objects: which processes capture input right now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/pid.h"

namespace platform {

using AudioObjectId = uint32_t;
// A status of the audio system: 0 is success, anything else a failure.
using AudioStatus = int32_t;
inline constexpr AudioStatus AUDIO_OK = 0;

// The result of one property read: the status, and the value when the status is AUDIO_OK.
template <typename T>
struct AudioRead {
  AudioStatus status = AUDIO_OK;
  T value{};
};

class AudioSystem {
 public:
  AudioSystem() = default;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;
  virtual ~AudioSystem() = default;

  // The data size in bytes of the process object list (4 bytes per object).
  virtual AudioRead<uint32_t> processObjectListSize() = 0;
  // Reads up to `capacity` object ids of the process object list.
  virtual AudioRead<std::vector<AudioObjectId>> processObjectList(uint32_t capacity) = 0;
  // Non-zero when the process is capturing audio input now.
  virtual AudioRead<uint32_t> isRunningInput(AudioObjectId object) = 0;
  virtual AudioRead<Pid> processId(AudioObjectId object) = 0;
  // The process's own bundle identifier; absent when the service gave no text reference.
  virtual AudioRead<std::optional<std::string>> bundleId(AudioObjectId object) = 0;
};

}  // namespace platform
