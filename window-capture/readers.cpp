// The attribute readers of the capture: text, numbers, Booleans, geometry and addresses.
#include "window-capture/readers.h"

#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "window-capture/text.h"

namespace winscribe {
namespace {

using platform::AXValue;

// Shared first step of the readers below: a service error and a success without a value both
// become nullopt, so each caller needs a single check before it looks at the value's kind.
std::optional<AXValue> copyValue(platform::Accessibility& ax, const platform::Element& element,
                                 std::string_view attribute) {
  platform::AXCopyResult result = ax.copyAttributeValue(element, attribute);
  if (result.error != platform::AX_SUCCESS || !result.value) return std::nullopt;
  // The result is a local, so its value can be moved out instead of copying a possibly long text.
  return std::move(result.value);
}

// The integer part of a number, saturated at the ends of the 64-bit range; NaN gives 0.
int64_t integerPart(double value) {
  // NaN compares false with both bounds below, so without this test it would reach the cast, which
  // is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr double LIMIT = 9223372036854775808.0;  // 2^63
  // The bound itself must saturate: the largest int64_t is 2^63 - 1, which a double cannot hold
  // exactly, so the comparison is made with 2^63, one past it.
  if (value >= LIMIT) return std::numeric_limits<int64_t>::max();
  // Strictly less, because -2^63 is exactly the smallest int64_t and converts without loss.
  if (value < -LIMIT) return std::numeric_limits<int64_t>::min();
  // In range here, so the cast is defined and drops the fraction: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<int64_t>(value);
}

}  // namespace

std::optional<std::string> axText(platform::Accessibility& ax, const platform::Element& element,
                                  std::string_view attribute) {
  // Not const, unlike in axNumber and axBool, so that the text can be moved out of it.
  std::optional<AXValue> value = copyValue(ax, element, attribute);
  if (!value) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
  if (auto* attributed = std::get_if<platform::AttributedText>(&*value)) {
    return std::move(attributed->text);
  }
  if (const auto* number = std::get_if<platform::Number>(&*value)) {
    return numberText(number->value);
  }
  return std::nullopt;
}

std::optional<int64_t> axNumber(platform::Accessibility& ax, const platform::Element& element,
                                std::string_view attribute) {
  const std::optional<AXValue> value = copyValue(ax, element, attribute);
  if (!value) return std::nullopt;
  if (const auto* number = std::get_if<platform::Number>(&*value)) {
    return integerPart(number->value);
  }
  return std::nullopt;
}

std::optional<bool> axBool(platform::Accessibility& ax, const platform::Element& element,
                           std::string_view attribute) {
  const std::optional<AXValue> value = copyValue(ax, element, attribute);
  if (!value) return std::nullopt;
  if (const bool* flag = std::get_if<bool>(&*value)) return *flag;
  if (const auto* number = std::get_if<platform::Number>(&*value)) {
    // Only the numbers that stand for a Boolean exactly convert to one.
    if (number->value == 0) return false;
    // Other numbers, such as 2, 0.5 or NaN, fall through to absent rather than counting as true.
    if (number->value == 1) return true;
  }
  return std::nullopt;
}

std::optional<platform::Point> axPosition(platform::Accessibility& ax,
                                          const platform::Element& element) {
  std::optional<AXValue> value = copyValue(ax, element, "AXPosition");
  if (!value) return std::nullopt;
  // The check above keeps a failed read apart from a zero point: only a value that is present gets
  // unpacked.
  return platform::pointOf(value);
}

std::optional<platform::Size> axSize(platform::Accessibility& ax,
                                     const platform::Element& element) {
  std::optional<AXValue> value = copyValue(ax, element, "AXSize");
  if (!value) return std::nullopt;
  return platform::sizeOf(value);
}

// A position of the wrong kind does not stop the frame: it counts as present, so with a size of
// 800 by 600 the result is {0, 0, 800, 600}.
std::optional<Rect> axFrame(platform::Accessibility& ax, const platform::Element& element) {
  const std::optional<platform::Point> position = axPosition(ax, element);
  if (!position) return std::nullopt;
  const std::optional<platform::Size> size = axSize(ax, element);
  if (!size) return std::nullopt;
  return Rect{position->x, position->y, size->width, size->height};
}

std::optional<std::string> axURLString(platform::Accessibility& ax,
                                       const platform::Element& element) {
  std::optional<AXValue> value = copyValue(ax, element, "AXURL");
  if (!value) return std::nullopt;
  // Unlike axText, a number or attributed text is not converted here.
  if (auto* url = std::get_if<platform::Url>(&*value)) return std::move(url->address);
  if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
  return std::nullopt;
}

}  // namespace winscribe
