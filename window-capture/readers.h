// The attribute readers of the capture: text, numbers, Booleans, geometry and addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "window-capture/state.h"

namespace winscribe {

// Each reader copies one attribute; a read that fails or succeeds without a value is absent.

// Plain text unchanged; attributed text as its characters; a number as its decimal text
// ("1"); any other value is absent.
std::optional<std::string> axText(platform::Accessibility& ax, const platform::Element& element,
                                  std::string_view attribute);

// A number with its fraction cut off (towards zero); any other value is absent.
std::optional<int64_t> axNumber(platform::Accessibility& ax, const platform::Element& element,
                                std::string_view attribute);

// A Boolean, or a number that is exactly 0 or 1; any other value is absent.
std::optional<bool> axBool(platform::Accessibility& ax, const platform::Element& element,
                           std::string_view attribute);

// "AXPosition" and "AXSize". The value is unpacked as the service's unpacking routine does
// with its result flag ignored: a value of another kind reads as zero, but is present.
std::optional<platform::Point> axPosition(platform::Accessibility& ax,
                                          const platform::Element& element);
std::optional<platform::Size> axSize(platform::Accessibility& ax, const platform::Element& element);

// Position and size together; the size is read only when the position is present.
std::optional<Rect> axFrame(platform::Accessibility& ax, const platform::Element& element);

// "AXURL": an address as its text, plain text unchanged, anything else absent.
std::optional<std::string> axURLString(platform::Accessibility& ax,
                                       const platform::Element& element);

}  // namespace winscribe
