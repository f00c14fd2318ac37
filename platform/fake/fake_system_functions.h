// Scripted optional system functions for tests, with a log of every name looked up.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_functions.h"

namespace platform::fake {

// Only the functions added are found. Thread-safe.
class FakeSystemFunctions final : public SystemFunctions {
 public:
  void addPidFunction(const std::string& name, PidFunction function);

  std::vector<std::string> lookedUp() const;

  std::optional<PidFunction> pidFunction(const std::string& name) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, PidFunction> functions_;
  std::vector<std::string> lookedUp_;
};

}  // namespace platform::fake
