// The in-memory input events: the scripted cursor and the log of posted events.
#include "platform/fake/fake_input.h"

#include <cmath>
#include <utility>

namespace platform::fake {

// Stands in for posting mouse and key events: scripted switches decide whether an event can be
// made, and the verdict is both logged and returned. Cursor reads go into the same log, and a
// mouse event that was made feeds back into the cursor that later reads return. One mutex guards
// the switches, the cursor and the log, so the log order matches the order of cursor changes.
const char* inputCallKindName(InputCallKind kind) {
  switch (kind) {
    case InputCallKind::cursorLocation:
      return "cursorLocation";
    case InputCallKind::mouse:
      return "mouse";
    case InputCallKind::key:
      return "key";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, InputCallKind kind) {
  return out << inputCallKindName(kind);
}

std::ostream& operator<<(std::ostream& out, const InputCall& call) {
  out << call.kind;
  if (call.kind == InputCallKind::mouse) {
    out << " type " << static_cast<int>(call.mouseType) << " at (" << call.point.x << ", "
        << call.point.y << ")";
  } else if (call.kind == InputCallKind::key) {
    // The base goes back to decimal because the hex setting would stick to the stream. Key 8
    // pressed with flags 256 prints "key key 8 down flags 0x100".
    out << " key " << call.key << (call.keyDown ? " down" : " up") << " flags 0x" << std::hex
        << call.flags << std::dec;
  }
  if (!call.made) out << " (not made)";
  if (call.atMs) out << " @" << *call.atMs << "ms";
  return out;
}

void FakeInputEvents::setCursorLocation(std::optional<Point> location) {
  std::lock_guard lock(mutex_);
  cursor_ = location;
}

void FakeInputEvents::setCanMakeEvents(bool canMake) {
  std::lock_guard lock(mutex_);
  canMakeEvents_ = canMake;
}

void FakeInputEvents::setCanMakeKeyEvents(bool canMake) {
  std::lock_guard lock(mutex_);
  canMakeKeyEvents_ = canMake;
}

void FakeInputEvents::setCanMakeMouseEvent(MouseEventType type, bool canMake) {
  std::lock_guard lock(mutex_);
  // The set holds just the types switched off, so an empty set blocks none and repeating a call
  // changes nothing.
  if (canMake) {
    unmakeableMouseTypes_.erase(type);
  } else {
    unmakeableMouseTypes_.insert(type);
  }
}

std::vector<InputCall> FakeInputEvents::calls() const {
  std::lock_guard lock(mutex_);
  return log_.calls();
}

std::vector<InputCall> FakeInputEvents::posted() const {
  std::lock_guard lock(mutex_);
  std::vector<InputCall> result;
  for (const InputCall& call : log_.calls()) {
    // A successful cursor read also has `made` set, so the kind must be tested too.
    if (call.kind != InputCallKind::cursorLocation && call.made) result.push_back(call);
  }
  return result;
}

void FakeInputEvents::forbid(InputCallKind kind) {
  std::lock_guard lock(mutex_);
  log_.forbid([kind](const InputCall& call) { return call.kind == kind; });
}

void FakeInputEvents::clearCalls() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::optional<double> FakeInputEvents::now() const {
  // Read before taking the lock, so the clock's lock is never taken inside ours.
  if (!clock_) return std::nullopt;
  return clock_->nowMs();
}

std::optional<Point> FakeInputEvents::cursorLocation() {
  std::optional<double> atMs = now();
  std::lock_guard lock(mutex_);
  // A read that finds no cursor is logged as well, with `made` false.
  log_.record(
      InputCall{.kind = InputCallKind::cursorLocation, .made = cursor_.has_value(), .atMs = atMs});
  return cursor_;
}

bool FakeInputEvents::postMouseEvent(MouseEventType type, Point point) {
  std::optional<double> atMs = now();
  std::lock_guard lock(mutex_);
  // A NaN has no place on any screen, so the real service makes no event for it either.
  const bool placeable = !std::isnan(point.x) && !std::isnan(point.y);
  // All three conditions must hold, so allowing a type again has no effect while events as a whole
  // are off. Infinite coordinates pass, since the test is for NaN alone.
  bool made = canMakeEvents_ && !unmakeableMouseTypes_.contains(type) && placeable;
  log_.record(InputCall{
      .kind = InputCallKind::mouse, .mouseType = type, .point = point, .made = made, .atMs = atMs});
  // From (0, 0), a post at (30, 40) makes the next read return (30, 40). An unreadable cursor
  // stays unreadable until setCursorLocation() gives it a place.
  if (made && cursor_) cursor_ = point;
  return made;
}

bool FakeInputEvents::postKeyEvent(uint16_t virtualKey, bool keyDown, uint64_t flags) {
  std::optional<double> atMs = now();
  std::lock_guard lock(mutex_);
  // The key switch narrows the general one. Presses and releases are not paired: a release without
  // a press is accepted.
  bool made = canMakeEvents_ && canMakeKeyEvents_;
  log_.record(InputCall{.kind = InputCallKind::key,
                        .key = virtualKey,
                        .keyDown = keyDown,
                        .flags = flags,
                        .made = made,
                        .atMs = atMs});
  return made;
}

}  // namespace platform::fake
