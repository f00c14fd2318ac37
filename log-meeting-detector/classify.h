// Meeting classification: native meeting applications, and browsers by their active tab.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "log-meeting-detector/detector.h"
#include "platform/accessibility.h"
#include "platform/pid.h"

namespace earshot {

// Elements below a window deeper than this are not searched.
inline constexpr int MAX_WEB_AREA_DEPTH = 60;
// Attempts to find the active tab's address, and the pause after each failed one.
inline constexpr int TAB_URL_ATTEMPTS = 3;
inline constexpr double TAB_URL_RETRY_SECONDS = 0.2;

// All of these run on the state queue and may block it on the accessibility service.

// The meeting that the microphone owner stands for, or absent when it is not one.
std::optional<Classification> classify(Detector& detector, platform::Pid pid);

// The first running application, in the workspace's order, with exactly this bundle id.
std::optional<platform::Pid> mainAppPID(Detector& detector, const std::string& bundle);

// The address in the browser's active tab: the first web area's address below the focused
// window (or below each window when there is no focused one), tried three times.
std::optional<std::string> axActiveTabURL(Detector& detector, platform::Pid mainPID);

// At most this many elements are examined by one search of firstWebAreaURL. Each element is
// examined once, so the search ends on any finite graph; this bound ends it on a service that
// keeps handing out new elements, since the search holds up the state queue. A browser's page
// area lies within its first few hundred elements.
inline constexpr size_t MAX_WEB_AREA_SEARCH = 20000;

// Depth-first, pre-order: the address of the first element of role "AXWebArea" that has one.
// An element met again (a loop, or a child shared by two parents) is skipped.
std::optional<std::string> firstWebAreaURL(Detector& detector, const platform::Element& element,
                                           int depth);

// The element's "AXURL": a URL's address or a plain text, as it is.
std::optional<std::string> axURL(Detector& detector, const platform::Element& element);

// The platform of the first URL pattern of the configuration that the address matches.
std::optional<std::string> matchURL(const Detector& detector, const std::string& address);

}  // namespace earshot
