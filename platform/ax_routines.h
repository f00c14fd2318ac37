// The small accessibility routines shared by the programs that read other applications' trees.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace platform {

// The attribute's text when the read succeeds with a plain text value; anything else
// (a failed read, a number, an attributed text, ...) is absent. Nothing is converted.
std::optional<std::string> axString(Accessibility& ax, const Element& element,
                                    std::string_view attribute);

// The element's "AXChildren" in the service's order, or an empty list when the read fails or
// gives anything but a list of elements.
std::vector<Element> axChildren(Accessibility& ax, const Element& element);

// Asks an application showing web content to expose its full tree: writes
// "AXManualAccessibility" and then "AXEnhancedUserInterface", both always, codes ignored.
void enableWebAccessibility(Accessibility& ax, const Element& application);

// The lighter variant: "AXEnhancedUserInterface" is written only when the application
// refuses "AXManualAccessibility" (a non-zero code), since it can change window behaviour.
void enableWebAX(Accessibility& ax, const Element& application);

}  // namespace platform
