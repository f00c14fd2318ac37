// The small accessibility routines shared by the programs that read other applications' trees.
#include "platform/ax_routines.h"

#include <utility>

namespace platform {

namespace {

constexpr std::string_view MANUAL_ACCESSIBILITY = "AXManualAccessibility";
constexpr std::string_view ENHANCED_USER_INTERFACE = "AXEnhancedUserInterface";

}  // namespace

std::optional<std::string> axString(Accessibility& ax, const Element& element,
                                    std::string_view attribute) {
  AXCopyResult result = ax.copyAttributeValue(element, attribute);
  if (result.error != AX_SUCCESS || !result.value) return std::nullopt;
  // Only plain text counts; an attributed text or a number is not converted.
  if (std::string* text = std::get_if<std::string>(&*result.value)) return std::move(*text);
  return std::nullopt;
}

std::vector<Element> axChildren(Accessibility& ax, const Element& element) {
  AXCopyResult result = ax.copyAttributeValue(element, "AXChildren");
  if (result.error != AX_SUCCESS || !result.value) return {};
  if (auto* children = std::get_if<std::vector<Element>>(&*result.value)) {
    return std::move(*children);
  }
  return {};
}

void enableWebAccessibility(Accessibility& ax, const Element& application) {
  ax.setAttributeValue(application, MANUAL_ACCESSIBILITY);
  ax.setAttributeValue(application, ENHANCED_USER_INTERFACE);
}

void enableWebAX(Accessibility& ax, const Element& application) {
  if (ax.setAttributeValue(application, MANUAL_ACCESSIBILITY) != AX_SUCCESS) {
    ax.setAttributeValue(application, ENHANCED_USER_INTERFACE);
  }
}

}  // namespace platform
