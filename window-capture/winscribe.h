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
inline constexpr std::string_view NOT_FOUND_MESSAGE = "Could not find target application";

// The pause after switching web accessibility on, to let the application build its tree.
inline constexpr double WEB_TREE_PAUSE_SECONDS = 0.3;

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
// (both tested on each application before the next); without a name, the frontmost one.
std::optional<platform::RunningApplication> findTarget(platform::Workspace& workspace,
                                                       const std::optional<std::string>& name);

// The window to capture: the application's focused window, else its main window, else the
// first of its windows; none when no read gives one.
std::optional<platform::Element> focusedWindow(platform::Accessibility& ax, platform::Pid pid);

// The frame as the debug line shows it: "(0.0, 25.0, 800.0, 600.0)".
std::string frameText(const Rect& frame);

// The services the program reads the desktop through, and the clock of its pause.
struct CapturePlatform {
  platform::Accessibility& ax;
  platform::Workspace& workspace;
  platform::Clock& clock;
};

// The whole program, from its whole command line (program path first). Returns the exit
// status.
int run(std::span<const std::string> args, const CapturePlatform& platform, platform::Streams& io);

}  // namespace winscribe
