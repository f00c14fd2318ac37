// winscribe: captures the text of an application's window as Markdown or JSON.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/pid.h"
#include "platform/streams.h"
#include "platform/workspace.h"
#include "window-capture/state.h"

namespace winscribe {

inline constexpr int EXIT_RESULT = 0;
inline constexpr int EXIT_ERROR = 1;

inline constexpr std::string_view PERMISSION_MESSAGE =
    "Accessibility permission required: System Settings → Privacy & Security → Accessibility → "
    "add Terminal.";
// The permission message is this prefix and the step that grants the permission on the
// machine; by default the step above.
inline constexpr std::string_view PERMISSION_PREFIX = "Accessibility permission required: ";
inline constexpr std::string_view PERMISSION_STEP =
    PERMISSION_MESSAGE.substr(PERMISSION_PREFIX.size());
inline constexpr std::string_view NOT_FOUND_MESSAGE = "Could not find target application";

// The pause after switching web accessibility on, to let the application build its tree.
inline constexpr double WEB_TREE_PAUSE_SECONDS = 0.3;

// The longest a capture may take from the trust check on. An application that stops answering
// is given up on at its first call that the adapter's per-call time-out ends (AX_TIMED_OUT);
// this bound stops one that answers every call, but so slowly that it would hold the caller.
// It leaves room for the largest trees read one call at a time: a page of ten thousand
// elements took 31 s on a busy machine.
inline constexpr double CAPTURE_LIMIT_SECONDS = 60.0;

// The application named on the command line: the argument after the first "--app", whatever
// it looks like; without one, the first argument that does not begin with "--" and does not
// follow an "--app"; else none (the frontmost application is captured).
std::optional<std::string> chooseAppName(std::span<const std::string> args);

// Sets the output and walk switches from the flags present anywhere in `state.args`, and
// chooses `state.appNameArg`.
void readCommandLine(State& state);

// The one-line error envelope. The message is carried as a JSON string without escaping the
// solidus; bytes that are not UTF-8 become U+FFFD so the line is always valid JSON.
std::string jsonError(std::string_view message);

// The first running application whose name or, failing that, bundle identifier equals `name`
// (both tested on each application before the next); when none does, the first whose
// desktop-file id or, failing that, executable name equals it ignoring ASCII letter case;
// without a name, the frontmost one.
std::optional<platform::RunningApplication> findTarget(platform::Workspace& workspace,
                                                       const std::optional<std::string>& name);

// The window to capture: the application's focused window, else its main window, else the
// first of its windows; none when no read gives one.
std::optional<platform::Element> focusedWindow(platform::Accessibility& ax, platform::Pid pid);

// The frame as the debug line shows it: "(0.0, 25.0, 800.0, 600.0)".
std::string frameText(const Rect& frame);

// The envelope's message when the application stopped answering within the capture limit.
std::string notAnsweredMessage(std::string_view appName);

// The services the program reads the desktop through, the clock of its pause and its limit,
// and how the machine grants the accessibility permission.
struct CapturePlatform {
  platform::Accessibility& ax;
  platform::Workspace& workspace;
  platform::Clock& clock;
  // The step after PERMISSION_PREFIX in the permission message.
  std::string_view permissionStep = PERMISSION_STEP;
};

// The whole program, from its whole command line (program path first). Returns the exit
// status.
int run(std::span<const std::string> args, const CapturePlatform& platform, platform::Streams& io);

}  // namespace winscribe
