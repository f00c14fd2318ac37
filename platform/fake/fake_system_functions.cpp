// Scripted optional system functions for tests, with a log of every name looked up.
#include "platform/fake/fake_system_functions.h"

#include <utility>

namespace platform::fake {

void FakeSystemFunctions::addPidFunction(const std::string& name, PidFunction function) {
  const std::lock_guard lock(mutex_);
  functions_.insert_or_assign(name, std::move(function));
}

std::vector<std::string> FakeSystemFunctions::lookedUp() const {
  const std::lock_guard lock(mutex_);
  return lookedUp_;
}

std::optional<PidFunction> FakeSystemFunctions::pidFunction(const std::string& name) {
  const std::lock_guard lock(mutex_);
  lookedUp_.push_back(name);
  const auto found = functions_.find(name);
  if (found == functions_.end()) return std::nullopt;
  return found->second;
}

}  // namespace platform::fake
