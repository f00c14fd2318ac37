// Synthetic input: the cursor position and posted mouse and keyboard events.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/accessibility.h"

namespace platform {

// Mouse event types, with the event service's numbers.
enum class MouseEventType : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  mouseMoved = 5,
};

// The Command modifier flag of a keyboard event.
inline constexpr uint64_t EVENT_FLAG_COMMAND = 0x100000;

class InputEvents {
 public:
  InputEvents() = default;
  InputEvents(const InputEvents&) = delete;
  InputEvents& operator=(const InputEvents&) = delete;
  virtual ~InputEvents() = default;

  // The cursor position in global display coordinates (top-left origin), or none when no
  // event can be made to read it from.
  virtual std::optional<Point> cursorLocation() = 0;

  // Makes and posts one left-button mouse event at the point. A point beyond the screen lands
  // at its nearest edge, since the pointer cannot leave the screen. False when the event could
  // not be made, as for a point with a NaN coordinate; nothing was posted then.
  virtual bool postMouseEvent(MouseEventType type, Point point) = 0;

  // Makes and posts one keyboard event for the virtual key with exactly these modifier flags.
  // False when the event could not be made; nothing was posted then.
  virtual bool postKeyEvent(uint16_t virtualKey, bool keyDown, uint64_t flags) = 0;
};

}  // namespace platform
