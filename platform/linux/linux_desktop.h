// The real Linux desktop adapters: the accessibility bus (AT-SPI), the window manager and GIO
// for applications, and XTest for synthetic input.
#pragma once

#include <memory>

#include "platform/accessibility.h"
#include "platform/input_events.h"
#include "platform/workspace.h"

namespace platform {

// The accessibility service over the AT-SPI bus, or none when there is no session bus or no
// accessibility bus on it. Without a display it still works (the bus is all it needs).
// Trusted while accessibility is switched on and the registry answers; X11 has no per-process
// permission. Thread-safe (calls are serialised).
std::unique_ptr<Accessibility> makeLinuxAccessibility();

// Running applications from the window manager's client list and the accessibility bus,
// installed ones from the .desktop files, opening through GIO, fronting by the window
// manager's activation request. None without a display. Open requests complete on a thread of
// the adapter; destroying the adapter completes the ones still waiting with no application.
// Thread-safe.
std::unique_ptr<Workspace> makeLinuxWorkspace();

// Synthetic mouse and keyboard events through the XTest extension, and the pointer position.
// None without a display or without the extension. Modifier flags become modifier keys held
// around the key, the Command flag as Control. Thread-safe.
std::unique_ptr<InputEvents> makeLinuxInputEvents();

}  // namespace platform
