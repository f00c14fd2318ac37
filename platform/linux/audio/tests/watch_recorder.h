// What a microphone watch received, kept for a test to wait on: the users of each delivery and
// the reasons of lost connections. Callbacks come on the adapter's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/microphone_users.h"

namespace platform::test_support {

class WatchRecorder {
 public:
  using Users = std::vector<MicrophoneUser>;

  // Callbacks that record into this recorder, which must outlive the watch.
  MicrophoneWatch watcher() {
    return MicrophoneWatch{
        .users =
            [this](Users users) {
              const std::lock_guard lock(mutex_);
              deliveries_.push_back(std::move(users));
              changed_.notify_all();
            },
        .lost =
            [this](std::string reason) {
              const std::lock_guard lock(mutex_);
              lost_.push_back(std::move(reason));
              changed_.notify_all();
            },
    };
  }

  // Waits until the users delivered last satisfy `check`, for `limit` at most.
  bool awaitUsers(const std::function<bool(const Users&)>& check, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return !deliveries_.empty() && check(deliveries_.back()); });
  }

  // Waits for a lost connection; its reason.
  std::optional<std::string> awaitLost(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !lost_.empty(); })) return std::nullopt;
    return lost_.front();
  }

  std::vector<Users> deliveries() const {
    const std::lock_guard lock(mutex_);
    return deliveries_;
  }

  std::vector<std::string> lost() const {
    const std::lock_guard lock(mutex_);
    return lost_;
  }

  // How many callbacks ran so far.
  size_t callbacks() const {
    const std::lock_guard lock(mutex_);
    return deliveries_.size() + lost_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Users> deliveries_;
  std::vector<std::string> lost_;
};

}  // namespace platform::test_support
