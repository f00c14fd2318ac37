// Executable files for tests: the paths a test names are executable, every other is missing.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/executable_files.h"

namespace platform::fake {

// Thread-safe.
class FakeExecutableFiles final : public ExecutableFiles {
 public:
  void add(const std::string& path) {
    const std::lock_guard lock(mutex_);
    paths_.insert(path);
  }

  std::optional<std::string> unusable(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    if (paths_.contains(path)) return std::nullopt;
    return "No such file or directory";
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

}  // namespace platform::fake
