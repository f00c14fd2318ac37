// Process table look-ups on a POSIX system with /proc: parents, executable names, liveness.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "platform/pid.h"
#include "platform/posix/posix_child_process.h"
#include "platform/processes.h"

namespace platform {

// Parents come from /proc/PID/stat, names from running "/bin/ps -p PID -o comm=" with
// `children`, liveness from signal 0. A pid of 0 or below never names a single process: none
// and not alive. Thread-safe.
std::unique_ptr<Processes> makePosixProcesses(
    std::unique_ptr<ChildProcesses> children = makePosixChildProcesses());

// The parent pid in the text of /proc/PID/stat, "PID (COMMAND) STATE PPID ...", or none when
// the text does not have that shape. The command may itself hold spaces and parentheses.
std::optional<Pid> parentPidFromStat(std::string_view stat);

// The executable name in what "/bin/ps -o comm=" printed: the text trimmed of white space and
// line breaks at both ends; none when that is empty or the output is not valid UTF-8.
std::optional<std::string> executableNameFromPsOutput(std::string_view output);

}  // namespace platform
