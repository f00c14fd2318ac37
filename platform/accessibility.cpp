// Unpacking of geometry attribute values.
#include "platform/accessibility.h"

namespace platform {

Point pointOf(const std::optional<AXValue>& value) {
  if (value) {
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
