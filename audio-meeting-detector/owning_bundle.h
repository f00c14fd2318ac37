// The application responsible for a capturing process, and the bundle identifier it counts as.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/workspace.h"

namespace huddle {

// The name of the system's responsibility function, looked up at run time because it is not
// part of the published interface.
inline constexpr const char* RESPONSIBILITY_SYMBOL = "responsibility_get_pid_responsible_for_pid";

// Given a process id, the id of the process responsible for it (the same id for a process
// that is responsible for itself). Values below 2 mean no answer.
using ResponsibleForPid = std::function<pid_t(pid_t)>;

// Searches the process's global symbol namespace for a function of that shape under this
// name; absent when there is none.
std::optional<ResponsibleForPid> lookUpResponsibleForPid(
    const char* symbol = RESPONSIBILITY_SYMBOL);

// The bundle identifier that a capturing process counts as: that of its responsible
// application when there is one, else the raw one the audio system reported. `pid` is -1 when
// the audio system could not tell it; `rawBundle` is never the empty text.
std::optional<std::string> resolveOwningBundle(
    pid_t pid, const std::optional<std::string>& rawBundle,
    const std::optional<ResponsibleForPid>& responsibleForPid, platform::Workspace& workspace);

}  // namespace huddle
