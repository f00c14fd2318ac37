// The meeting state machine: start cooldown, stop grace, owner liveness and the events.
#pragma once

#include <optional>
#include <string_view>

#include "log-meeting-detector/detector.h"
#include "platform/pid.h"

namespace earshot {

// All of these run on the state queue.

// The microphone count went from 0 to 1.
void onMicStart(Detector& detector);
// A stop message left the microphone count at 0.
void onMicStop(Detector& detector);

// The delayed items scheduled by onMicStart and onMicStop.
void runStartCooldown(Detector& detector);
void runStopGrace(Detector& detector);

// Ends the meeting in progress, if any, with "meetingEnded"; the reason shows only in the
// verbose diagnostic.
void endActiveMeeting(Detector& detector, std::string_view reason);

// Ends an active meeting whose owner process has gone.
void checkOwnerLiveness(Detector& detector);

// The 5-second liveness timer: checkOwnerLiveness, then the identities of processes that have
// ended are forgotten.
void onLivenessTimer(Detector& detector);

std::optional<platform::Pid> bestOwner(const Detector& detector);
void resetOwners(Detector& detector);
bool pidAlive(Detector& detector, platform::Pid pid);

}  // namespace earshot
