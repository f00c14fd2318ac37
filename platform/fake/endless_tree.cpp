// An accessibility service whose tree grows as it is read.
#include "platform/fake/endless_tree.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::fake {

namespace {
// Serves an accessibility tree without an end: each read of "AXChildren" makes two new elements,
// the role is fixed, and any other attribute is refused as unsupported. Nodes hold no state, so an
// answer depends on the attribute name alone, and only the two counters are remembered between
// calls.
struct EndlessNode final : ElementNode {};
}  // namespace

Element EndlessAccessibility::fresh() {
  ++elementsMade_;
  return Element(std::make_shared<EndlessNode>());
}

Element EndlessAccessibility::createApplication(pid_t /*pid*/) {
  return fresh();
}

AXCopyResult EndlessAccessibility::copyAttributeValue(const Element& /*element*/,
                                                      std::string_view attribute) {
  if (attribute == "AXRole") {
    ++roleReads_;
    return {AX_SUCCESS, std::string("AXGroup")};
  }
  // Nothing is cached: reading the children of one element twice gives four distinct elements and
  // raises elementsMade_ by 4.
  if (attribute == "AXChildren") return {AX_SUCCESS, std::vector<Element>{fresh(), fresh()}};
  return {AX_ATTRIBUTE_UNSUPPORTED, std::nullopt};
}

AXError EndlessAccessibility::setAttributeValue(const Element& /*element*/,
                                                std::string_view /*attribute*/) {
  return AX_SUCCESS;
}

AXError EndlessAccessibility::performAction(const Element& /*element*/,
                                            std::string_view /*action*/) {
  return AX_SUCCESS;
}

}  // namespace platform::fake
