// A plain X client for the desktop tests: a window over the whole screen that prints every
// pointer motion and button event it receives, with its root coordinates, one line each:
//   ready | motion X Y | press BUTTON X Y | release BUTTON X Y
// It runs until it is signalled or the display goes away.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

// Closes the display when the program ends.
struct DisplayHandle {
  Display* display = XOpenDisplay(nullptr);
  ~DisplayHandle() {
    if (display != nullptr) XCloseDisplay(display);
  }
  DisplayHandle() = default;
  DisplayHandle(const DisplayHandle&) = delete;
  DisplayHandle& operator=(const DisplayHandle&) = delete;
};

// An override-redirect window: the window manager neither moves nor decorates it, so it covers
// the screen exactly and every pointer position lies inside it.
Window coverScreen(Display* display) {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask =
      PointerMotionMask | ButtonPressMask | ButtonReleaseMask | ExposureMask | StructureNotifyMask;
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0,
                    static_cast<unsigned>(DisplayWidth(display, screen)),
                    static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display, window);
  return window;
}

}  // namespace

int main() {
  const DisplayHandle handle;
  Display* display = handle.display;
  if (display == nullptr) {
    std::fputs("event_recorder: no display\n", stderr);
    return 2;
  }
  coverScreen(display);
  bool ready = false;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case Expose:
        // Mapped and viewable: pointer events reach the window from here on.
        if (!ready) std::printf("ready\n");
        ready = true;
        break;
      case MotionNotify:
        std::printf("motion %d %d\n", event.xmotion.x_root, event.xmotion.y_root);
        break;
      case ButtonPress:
        std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x_root,
                    event.xbutton.y_root);
        break;
      case ButtonRelease:
        std::printf("release %u %d %d\n", event.xbutton.button, event.xbutton.x_root,
                    event.xbutton.y_root);
        break;
      default:
        break;
    }
    // Every line goes out at once: the test reads them while the client runs.
    std::fflush(stdout);
  }
}
