// One look at the audio system: which allowed applications capture input right now.
#pragma once

#include <optional>
#include <vector>

#include "audio-meeting-detector/allow_list.h"
#include "audio-meeting-detector/owning_bundle.h"
#include "platform/audio_system.h"
#include "platform/workspace.h"

namespace huddle {

// The audio system's process objects; empty when the list or its size cannot be read.
std::vector<platform::AudioObjectId> getProcessObjectIDs(platform::AudioSystem& audio);

// The allowed applications capturing input now, each once, in rank order (native meeting
// applications first, then by bundle identifier). Objects whose properties cannot be read
// are skipped. Nothing is kept from one call to the next.
std::vector<DetectedApp> snapshotActiveApps(
    platform::AudioSystem& audio, platform::Workspace& workspace,
    const std::optional<ResponsibleForPid>& responsibleForPid);

}  // namespace huddle
