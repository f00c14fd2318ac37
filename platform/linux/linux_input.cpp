// Synthetic input on X: the pointer position, and mouse and keyboard events through XTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/key_mapping.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/x_display.h"

namespace platform {

namespace {

using linux_desktop::DisplayPtr;

constexpr unsigned LEFT_BUTTON = 1;

class XTestInputEvents final : public InputEvents {
 public:
  explicit XTestInputEvents(DisplayPtr display) : display_(std::move(display)) {}

  // A modifier left down by a key-down without its key-up is released, so that no key stays
  // held after the program ends.
  ~XTestInputEvents() override {
    const std::lock_guard lock(mutex_);
    releaseModifiers();
    XSync(display_.get(), False);
  }

  XTestInputEvents(const XTestInputEvents&) = delete;
  XTestInputEvents& operator=(const XTestInputEvents&) = delete;

  std::optional<Point> cursorLocation() override {
    const std::lock_guard lock(mutex_);
    Window root = None;
    Window child = None;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    // False only when the pointer is on another screen; its root coordinates still hold.
    XQueryPointer(display_.get(), DefaultRootWindow(display_.get()), &root, &child, &rootX, &rootY,
                  &windowX, &windowY, &mask);
    if (root == None) return std::nullopt;
    return Point{static_cast<double>(rootX), static_cast<double>(rootY)};
  }

  bool postMouseEvent(MouseEventType type, Point point) override {
    const std::lock_guard lock(mutex_);
    Display* display = display_.get();
    // The default screen: its root is where the cursor position is read, and its size holds
    // the point.
    const int screen = DefaultScreen(display);
    const std::optional<int> x = linux_desktop::screenPixel(point.x, DisplayWidth(display, screen));
    const std::optional<int> y =
        linux_desktop::screenPixel(point.y, DisplayHeight(display, screen));
    if (!x || !y) return false;
    // A button event happens where the pointer is, so the pointer goes to the point first.
    bool made = XTestFakeMotionEvent(display, screen, *x, *y, CurrentTime) != 0;
    if (type == MouseEventType::leftMouseDown || type == MouseEventType::leftMouseUp) {
      made = made && XTestFakeButtonEvent(display, LEFT_BUTTON,
                                          type == MouseEventType::leftMouseDown ? True : False,
                                          CurrentTime) != 0;
    }
    XSync(display, False);
    return made;
  }

  bool postKeyEvent(uint16_t virtualKey, bool keyDown, uint64_t flags) override {
    const std::lock_guard lock(mutex_);
    const std::optional<KeyCode> key = keycodeOfVirtualKey(virtualKey);
    std::optional<std::vector<KeyCode>> modifiers = modifierKeycodes(flags);
    if (!key || !modifiers) return false;
    Display* display = display_.get();
    bool made = true;
    if (keyDown) {
      made = holdExactly(*modifiers);
      made = XTestFakeKeyEvent(display, *key, True, CurrentTime) != 0 && made;
    } else {
      made = XTestFakeKeyEvent(display, *key, False, CurrentTime) != 0;
      made = releaseModifiers() && made;
    }
    XSync(display, False);
    return made;
  }

 private:
  // REQUIRES: mutex_ held, for the members below.

  std::optional<KeyCode> keycodeOf(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display_.get(), keysym);
    if (code == 0) return std::nullopt;
    return code;
  }

  std::optional<KeyCode> keycodeOfVirtualKey(uint16_t virtualKey) {
    const std::optional<unsigned long> keysym = linux_desktop::keysymForVirtualKey(virtualKey);
    if (!keysym) return std::nullopt;
    return keycodeOf(*keysym);
  }

  std::optional<std::vector<KeyCode>> modifierKeycodes(uint64_t flags) {
    std::vector<KeyCode> codes;
    for (unsigned long keysym : linux_desktop::modifierKeysymsForFlags(flags)) {
      const std::optional<KeyCode> code = keycodeOf(keysym);
      if (!code) return std::nullopt;
      codes.push_back(*code);
    }
    return codes;
  }

  // Releases the held modifiers that are not wanted, then presses the wanted ones not held.
  bool holdExactly(const std::vector<KeyCode>& wanted) {
    bool made = true;
    std::vector<KeyCode> kept;
    for (KeyCode held : heldModifiers_) {
      if (std::find(wanted.begin(), wanted.end(), held) != wanted.end()) {
        kept.push_back(held);
      } else {
        made = XTestFakeKeyEvent(display_.get(), held, False, CurrentTime) != 0 && made;
      }
    }
    for (KeyCode code : wanted) {
      if (std::find(kept.begin(), kept.end(), code) != kept.end()) continue;
      made = XTestFakeKeyEvent(display_.get(), code, True, CurrentTime) != 0 && made;
      kept.push_back(code);
    }
    heldModifiers_ = std::move(kept);
    return made;
  }

  bool releaseModifiers() {
    bool made = true;
    for (auto held = heldModifiers_.rbegin(); held != heldModifiers_.rend(); ++held) {
      made = XTestFakeKeyEvent(display_.get(), *held, False, CurrentTime) != 0 && made;
    }
    heldModifiers_.clear();
    return made;
  }

  DisplayPtr display_;
  std::mutex mutex_;
  std::vector<KeyCode> heldModifiers_;  // pressed by this adapter, in press order
};

}  // namespace

std::unique_ptr<InputEvents> makeLinuxInputEvents() {
  DisplayPtr display = linux_desktop::openDisplay();
  if (display == nullptr) return nullptr;
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) return nullptr;
  return std::make_unique<XTestInputEvents>(std::move(display));
}

}  // namespace platform
