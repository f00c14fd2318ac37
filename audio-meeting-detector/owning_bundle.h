// The application responsible for a capturing process, and the bundle identifier it counts as.
#pragma once

#include <optional>
#include <string>

#include "platform/pid.h"
#include "platform/system_functions.h"
#include "platform/workspace.h"

namespace huddle {

// The name of the system's responsibility function, looked up at run time because it is not
// part of the published interface.
inline constexpr const char* RESPONSIBILITY_SYMBOL = "responsibility_get_pid_responsible_for_pid";

// Given a process id, the id of the process responsible for it (the same id for a process
// that is responsible for itself). Values below 2 mean no answer.
using ResponsibleForPid = platform::PidFunction;

// Asks the system for a function of that shape under this name; absent when there is none.
std::optional<ResponsibleForPid> lookUpResponsibleForPid(
    platform::SystemFunctions& functions, const char* symbol = RESPONSIBILITY_SYMBOL);

// The bundle identifier that a capturing process counts as: that of its responsible
// application when there is one, else the raw one the audio system reported. `pid` is -1 when
// the audio system could not tell it; `rawBundle` is never the empty text.
std::optional<std::string> resolveOwningBundle(
    platform::Pid pid, const std::optional<std::string>& rawBundle,
    const std::optional<ResponsibleForPid>& responsibleForPid, platform::Workspace& workspace);

}  // namespace huddle
