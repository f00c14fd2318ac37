// Element identities and the unpacking of geometry attribute values.
#include "platform/accessibility.h"

namespace platform {

// Turns handles into comparable identities, by the adapter's key when there is one and otherwise
// by the shared node, and unpacks geometry values without failing.
ElementIdentity Element::identity() const {
  if (node_ == nullptr) return ElementIdentity{};
  std::string key = node_->identityKey();
  if (!key.empty()) return ElementIdentity(std::move(key));
  return ElementIdentity(std::shared_ptr<const ElementNode>(node_));
}

Point pointOf(const std::optional<AXValue>& value) {
  if (value) {
    // get_if gives null for another alternative, so a Size falls through to (0, 0).
    if (const Point* point = std::get_if<Point>(&*value)) return *point;
  }
  return Point{};
}

Size sizeOf(const std::optional<AXValue>& value) {
  if (value) {
    if (const Size* size = std::get_if<Size>(&*value)) return *size;
  }
  return Size{};
}

}  // namespace platform
