// The microphone's users on a Linux desktop: the recording streams of a sound server that
// speaks the PulseAudio protocol (PulseAudio itself, or PipeWire's pulse server), as they change.
#pragma once

#include <memory>

#include "platform/linux/audio/pulse_audio_system.h"
#include "platform/microphone_users.h"

namespace platform {

// A user is a recording stream that is not corked and records from a source that is not a
// monitor; its pid and bundle identifier are those the audio system gives the same stream
// (pulse_audio_system.h), its name the stream's "application.name", else its client's.
//
// Each watch runs its own libpulse loop thread with one connection that subscribes to the
// server's recording streams, sources and clients. Every event makes it read the three lists
// afresh (events that come during a read make one more read) and deliver the users when they
// differ from those delivered last. Connecting, and each read, must finish within
// `options.timeoutMs`: watch() gives up with "Timeout" then, and a read that stalls during the
// watch ends it with `lost`. Reasons are libpulse's words (pa_strerror).
//
// watch() and stop() may be called from any thread, a callback included; a watch stopped from
// inside its own callback is freed by the next call made from another thread, or by the
// destructor, which must not run on a watch's own thread.
std::unique_ptr<MicrophoneUsers> makePulseMicrophoneUsers(const PulseOptions& options = {});

}  // namespace platform
