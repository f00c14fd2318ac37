// The search for the address of the web page a window shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace winscribe {

// How many elements the search examines at most when the caller does not say.
inline constexpr int64_t WEB_URL_BUDGET = 4000;

// Breadth-first from the root (which is examined and counted too), at most `maxNodes`
// elements (none when negative): the address of the first web area that has a non-empty one
// ends the search; otherwise the value of the first address field met with a non-empty value,
// or none.
std::optional<std::string> findWebURL(platform::Accessibility& ax, const platform::Element& root,
                                      int64_t maxNodes = WEB_URL_BUDGET);

}  // namespace winscribe
