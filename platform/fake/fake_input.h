// In-memory input events for tests: a scripted cursor and a log of every event posted.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/fake/call_log.h"
#include "platform/input_events.h"

namespace platform::fake {

enum class InputCallKind { cursorLocation, mouse, key };

const char* inputCallKindName(InputCallKind kind);
std::ostream& operator<<(std::ostream& out, InputCallKind kind);

// One call. For mouse events `mouseType` and `point` are set, for key events `key`, `keyDown`
// and `flags`. `made` tells whether the event was made and posted.
struct InputCall {
  InputCallKind kind = InputCallKind::mouse;
  MouseEventType mouseType = MouseEventType::mouseMoved;
  Point point{};
  uint16_t key = 0;
  bool keyDown = false;
  uint64_t flags = 0;
  bool made = true;
  std::optional<double> atMs{};  // the clock's time at the call, when the fake has a clock
  friend bool operator==(const InputCall&, const InputCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const InputCall& call);

// By default the cursor is at (0, 0) and every event can be made, except a mouse event at a
// point with a NaN coordinate. A posted mouse event moves the cursor to its point (unless the
// cursor cannot be read); points are kept as given, not held on a screen. Thread-safe.
class FakeInputEvents final : public InputEvents {
 public:
  // With a clock, each call records the clock's time (tests assert pacing in virtual time).
  explicit FakeInputEvents(Clock* clock = nullptr) : clock_(clock) {}

  // None: no event can be made to read the cursor from.
  void setCursorLocation(std::optional<Point> location);
  // Whether any event can be made; when false every post returns false.
  void setCanMakeEvents(bool canMake);
  void setCanMakeKeyEvents(bool canMake);
  void setCanMakeMouseEvent(MouseEventType type, bool canMake);

  // Every call, cursor reads and failed posts included, in order.
  std::vector<InputCall> calls() const;
  // The events that were made and posted, in order.
  std::vector<InputCall> posted() const;
  // Any call of this kind is forbidden: reported at once (see call_log.h).
  void forbid(InputCallKind kind);
  void clearCalls();

  std::optional<Point> cursorLocation() override;
  bool postMouseEvent(MouseEventType type, Point point) override;
  bool postKeyEvent(uint16_t virtualKey, bool keyDown, uint64_t flags) override;

 private:
  std::optional<double> now() const;

  mutable std::mutex mutex_;
  Clock* const clock_;
  std::optional<Point> cursor_ = Point{};
  bool canMakeEvents_ = true;
  bool canMakeKeyEvents_ = true;
  std::set<MouseEventType> unmakeableMouseTypes_;
  CallLog<InputCall> log_;
};

}  // namespace platform::fake
