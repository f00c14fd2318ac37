// The X display connection and the window-manager (EWMH) properties the Linux adapters read.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::linux_desktop {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection to the display that DISPLAY names, or none when there is none. Protocol errors
// (a window that vanished between two requests) are made harmless for the whole process: a
// request that fails only gives its failure result, instead of ending the process.
DisplayPtr openDisplay();

// The managed top-level windows, front first (the window manager's stacking order reversed;
// the plain client list when the stacking order is not published). Empty without a window
// manager.
std::vector<Window> clientWindowsFrontToBack(Display* display);
// Whether a window manager publishes its client list.
bool hasClientList(Display* display);

std::optional<pid_t> windowPid(Display* display, Window window);
std::optional<Window> activeWindow(Display* display);
// The window's UTF-8 text property (e.g. "_GTK_APPLICATION_ID"), or none.
std::optional<std::string> utf8Property(Display* display, Window window, const char* name);
// WM_CLASS: the instance and the class name.
std::optional<std::pair<std::string, std::string>> wmClass(Display* display, Window window);

// The pixel at which a coordinate of the pointer lands on a screen `extent` pixels wide (or
// high): rounded to the nearest and held on the screen, from 0 to extent - 1, an infinity at
// its edge. None for a NaN, which has no place. X requests carry 16-bit coordinates, so a
// coordinate beyond them would otherwise wrap around (66000 would land at 464).
std::optional<int> screenPixel(double coordinate, int extent);

// Asks the window manager to activate (front and focus) the window, as a pager would, so no
// focus-stealing rule holds it back. False when the request could not be sent.
bool requestActivation(Display* display, Window window);

}  // namespace platform::linux_desktop
