// Adapters for a machine that lacks a platform service: they answer as a service that is
// there but refuses everything.
#pragma once

#include <memory>

#include "platform/accessibility.h"
#include "platform/audio_system.h"
#include "platform/input_events.h"
#include "platform/workspace.h"

namespace platform {

// The audio system's "unknown property" status ('who?'), what an older system answers for
// the process object list.
inline constexpr AudioStatus UNSUPPORTED_AUDIO_STATUS = 0x77686F3F;

// Never trusted; application elements exist, but every read, write and action fails with
// AX_API_DISABLED.
std::unique_ptr<Accessibility> makeUnsupportedAccessibility();

// No running or installed applications and no default applications. Open requests complete
// at once, on the calling thread, with no application.
std::unique_ptr<Workspace> makeUnsupportedWorkspace();

// No per-process objects: the list's size and every property read fail with
// UNSUPPORTED_AUDIO_STATUS, as on a system that predates them.
std::unique_ptr<AudioSystem> makeUnsupportedAudioSystem();

// No cursor to read and no event can be made.
std::unique_ptr<InputEvents> makeUnsupportedInputEvents();

}  // namespace platform
