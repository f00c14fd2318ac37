// An accessibility service whose tree grows as it is read: for bounds on tree walks.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/accessibility.h"

namespace platform::fake {

// Every element is an "AXGroup" with two children never seen before, so only a walk's own
// bound ends a walk over it. Counts the elements it made and the roles read.
class EndlessAccessibility final : public Accessibility {
 public:
  int64_t elementsMade() const { return elementsMade_; }
  int64_t roleReads() const { return roleReads_; }

  bool isProcessTrusted() override { return true; }
  Element createApplication(pid_t pid) override;
  AXCopyResult copyAttributeValue(const Element& element, std::string_view attribute) override;
  AXError setAttributeValue(const Element& element, std::string_view attribute) override;
  AXError performAction(const Element& element, std::string_view action) override;

 private:
  Element fresh();

  int64_t elementsMade_ = 0;
  int64_t roleReads_ = 0;
};

}  // namespace platform::fake
