// Owner resolution: a process id to an application identity, and browser families.
#pragma once

#include <optional>
#include <string>

#include "log-meeting-detector/detector.h"
#include "platform/pid.h"

namespace earshot {

// A browser family: its display name and canonical bundle identifier.
struct BrowserIdentity {
  std::string app;
  std::string bundle;
  friend bool operator==(const BrowserIdentity&, const BrowserIdentity&) = default;
};

// All of these run on the state queue.

// The process's identity: from pidInfo, else from the running application (then cached),
// else from "/bin/ps" (not cached), else "pid N".
AppInfo resolve(Detector& detector, platform::Pid pid);

// Stores the process's identity in pidInfo, replacing an earlier one. When the table grows
// past its bound, the processes that have ended are forgotten first.
void rememberIdentity(Detector& detector, platform::Pid pid, AppInfo info);

// Forgets the identities of processes that have ended, so that a detector running for a
// whole session keeps only live processes. The current owners' identities stay, even when
// their processes have gone, so that a pending classification still sees them.
void forgetEndedProcesses(Detector& detector);

// The browser family of this one process, by its name or bundle identifier.
std::optional<BrowserIdentity> browserIdentity(Detector& detector, platform::Pid pid);

// The parent process id; absent when it cannot be read or is below 2 (no parent, or the
// launch process).
std::optional<platform::Pid> ppidOf(Detector& detector, platform::Pid pid);

// The browser family of the process or of its nearest recognised ancestor, looking at the
// process and at most five ancestors.
std::optional<BrowserIdentity> browserForPID(Detector& detector, platform::Pid pid);

}  // namespace earshot
