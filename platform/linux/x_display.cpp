// The X display connection and the window-manager (EWMH) properties the Linux adapters read.
#include "platform/linux/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace platform::linux_desktop {

namespace {

// Reads window properties from the X server and asks the window manager to activate a window.
// Property reads go through readProperty, which checks the type; its callers that use the contents
// check the item format before they reinterpret the bytes, and copy the result out before Xlib's
// buffer is freed. A missing property ends as an empty optional or list. openDisplay comes first,
// because it also sets up threading and the error handler for the whole process.
struct XFreeDeleter {
  void operator()(void* data) const { XFree(data); }
};
using XDataPtr = std::unique_ptr<unsigned char, XFreeDeleter>;

// The activation request's source: a pager, which window managers always obey.
constexpr long ACTIVATION_SOURCE_PAGER = 2;

// Xlib's default handler ends the process on a protocol error. With this one, the failed call just
// returns its own failure status.
int ignoreProtocolError(Display*, XErrorEvent*) {
  return 0;
}

// One property's raw items, whatever their format; none when it is missing or of another type.
struct PropertyData {
  XDataPtr data;
  // Counts items, not bytes: three windows in format 32 give 3.
  unsigned long count = 0;
  int format = 0;
};

std::optional<PropertyData> readProperty(Display* display, Window window, const char* name,
                                         Atom type) {
  // True means the atom is only looked up. A name that was never interned cannot be on any window,
  // so None ends the read early.
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* raw = nullptr;
  // 1 << 16 longs: far more than any list of windows or any name.
  const int status = XGetWindowProperty(display, window, property, 0, 1L << 16, False, type,
                                        &actualType, &actualFormat, &count, &remaining, &raw);
  // Takes ownership before the checks, so the buffer is freed on the early return too.
  XDataPtr data(raw);
  // Success alone is not enough: the call also succeeds when the property is missing or has
  // another type, and only actualType shows that.
  if (status != Success || data == nullptr || actualType != type) return std::nullopt;
  return PropertyData{std::move(data), count, actualFormat};
}

std::vector<Window> windowList(Display* display, const char* name) {
  std::optional<PropertyData> property =
      readProperty(display, DefaultRootWindow(display), name, XA_WINDOW);
  if (!property || property->format != 32) return {};
  // Format-32 items arrive as longs, whatever the width of long.
  const auto* items = reinterpret_cast<const unsigned long*>(property->data.get());
  return std::vector<Window>(items, items + property->count);
}

std::optional<unsigned long> firstCardinal(Display* display, Window window, const char* name,
                                           Atom type) {
  std::optional<PropertyData> property = readProperty(display, window, name, type);
  // An empty property passes readProperty, so the count is checked before the first item is read.
  if (!property || property->format != 32 || property->count == 0) return std::nullopt;
  return *reinterpret_cast<const unsigned long*>(property->data.get());
}

}  // namespace

DisplayPtr openDisplay() {
  // XInitThreads has to run before other Xlib calls, and call_once makes concurrent first callers
  // wait until it has.
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(ignoreProtocolError);
  });
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  // A failed connection gives null, which becomes an empty DisplayPtr whose closer never runs.
  return DisplayPtr(XOpenDisplay(name));
}

std::vector<Window> clientWindowsFrontToBack(Display* display) {
  std::vector<Window> stacking = windowList(display, "_NET_CLIENT_LIST_STACKING");
  if (!stacking.empty()) {
    // The property lists windows bottom to top, so A, B, C becomes C, B, A with the front window
    // first.
    std::reverse(stacking.begin(), stacking.end());
    return stacking;
  }
  return windowList(display, "_NET_CLIENT_LIST");
}

// A list that is published but empty still counts, which clientWindowsFrontToBack cannot tell from
// a missing one.
bool hasClientList(Display* display) {
  return readProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)
      .has_value();
}

std::optional<pid_t> windowPid(Display* display, Window window) {
  const std::optional<unsigned long> pid =
      firstCardinal(display, window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid || *pid == 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

std::optional<Window> activeWindow(Display* display) {
  const std::optional<unsigned long> window =
      firstCardinal(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!window || *window == None) return std::nullopt;
  return static_cast<Window>(*window);
}

std::optional<std::string> utf8Property(Display* display, Window window, const char* name) {
  // Created if absent, because None as the requested type would mean any type to
  // XGetWindowProperty.
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::optional<PropertyData> property = readProperty(display, window, name, utf8);
  if (!property || property->format != 8) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(property->data.get()), property->count);
}

std::optional<std::pair<std::string, std::string>> wmClass(Display* display, Window window) {
  std::optional<PropertyData> property = readProperty(display, window, "WM_CLASS", XA_STRING);
  if (!property || property->format != 8) return std::nullopt;
  // Two NUL-terminated strings: the instance, then the class.
  const std::string text(reinterpret_cast<const char*>(property->data.get()), property->count);
  const size_t separator = text.find('\0');
  // Without a NUL the whole text is the instance and the class stays empty.
  if (separator == std::string::npos) return std::make_pair(text, std::string());
  std::string windowClass = text.substr(separator + 1);
  // Cuts the class at its own terminator: "xterm\0XTerm\0" splits at 5, and "XTerm\0" becomes
  // "XTerm".
  windowClass.erase(std::find(windowClass.begin(), windowClass.end(), '\0'), windowClass.end());
  return std::make_pair(text.substr(0, separator), std::move(windowClass));
}

std::optional<int> screenPixel(double coordinate, int extent) {
  if (std::isnan(coordinate)) return std::nullopt;
  // For 1920 pixels the last is 1919, so 66000 gives 1919. An extent of 0 or less gives 0, which
  // keeps the upper bound from falling below the lower one, as std::clamp requires.
  const double last = extent > 1 ? static_cast<double>(extent - 1) : 0.0;
  // Held first and rounded after, so that rounding never meets a value beyond int.
  return static_cast<int>(std::lround(std::clamp(coordinate, 0.0, last)));
}

bool requestActivation(Display* display, Window window) {
  const Atom activeWindowAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  XEvent event;
  // Zeroes the whole union, so the data items not set below go out as 0.
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = display;
  event.xclient.window = window;
  event.xclient.message_type = activeWindowAtom;
  event.xclient.format = 32;
  event.xclient.data.l[0] = ACTIVATION_SOURCE_PAGER;
  event.xclient.data.l[1] = CurrentTime;
  // The currently active window, or 0 when there is none.
  event.xclient.data.l[2] = static_cast<long>(activeWindow(display).value_or(None));
  // The message goes to the root window, where the window manager listens through these masks; the
  // window to activate is named inside the event.
  const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                 SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Waits until the server has handled the request. The result tells that it was sent, not that
  // the window was activated.
  XSync(display, False);
  return sent != 0;
}

}  // namespace platform::linux_desktop
