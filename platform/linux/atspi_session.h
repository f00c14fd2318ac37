// The process's one connection to the accessibility bus through libatspi: whether the bus is
// there, the lock that serialises every use of the library, and the registered applications.
#pragma once

#include <atspi/atspi.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/glib_handles.h"

namespace platform::linux_desktop {

// How long one call on the accessibility bus waits for the application's answer, for libatspi's
// calls and for the adapters' own calls on the bus alike. Long enough for a browser to hand over
// a large tree in one piece, short enough that a hung application cannot hold a caller for long.
inline constexpr int ATSPI_CALL_TIMEOUT_MS = 2000;

// libatspi is not thread-safe: every call into it, and every release of one of its objects,
// holds this lock. Recursive, because an element handle may be released while it is held.
// Never destroyed, so handles released during the process's exit still find it.
std::recursive_mutex& atspiMutex();

// Whether the accessibility bus is there: a session bus on which org.a11y.Bus has an owner
// (asked without starting one), and libatspi connected to the bus it names. Decided once per
// process; libatspi is used only when this is true. Thread-safe.
bool atspiAvailable();

// Whether accessibility is switched on (org.a11y.Status.IsEnabled on the session bus).
// Toolkits and browsers export their trees only when it was on as they started.
bool accessibilityEnabled();

// REQUIRES: atspiAvailable() and atspiMutex() held, for the functions below.

// Handles the bus messages that arrived since the last call (application registrations,
// tree changes), so a long-lived client's picture of the desktop stays current.
void pumpAtspiEvents();

// Whether the registry answers a request for its list of applications.
bool registryAnswers();

struct AtspiApplicationInfo {
  GObjectPtr<AtspiAccessible> accessible;
  pid_t pid = -1;
  std::string name;  // the application's internal name (often the program name)
};

// The applications registered on the bus, in the registry's order.
std::vector<AtspiApplicationInfo> atspiApplications();

// The registered application of the process, or none.
GObjectPtr<AtspiAccessible> atspiApplicationOfPid(pid_t pid);

}  // namespace platform::linux_desktop
