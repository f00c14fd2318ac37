// The in-memory microphone users: deliveries by hand, and the log of watches and stops.
#include "platform/fake/fake_microphone_users.h"

#include <utility>

namespace platform::fake {

// Plays a microphone service that holds at most one watcher, to which the caller pushes lists of
// users or the loss of the watch. The delivery mutex is held through each callback, which keeps
// callbacks from different threads apart. The state mutex is taken inside it and released before a
// callback runs, so the callback can use readers such as users().
const char* microphoneCallKindName(MicrophoneCallKind kind) {
  switch (kind) {
    case MicrophoneCallKind::watch:
      return "watch";
    case MicrophoneCallKind::stop:
      return "stop";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, MicrophoneCallKind kind) {
  return out << microphoneCallKindName(kind);
}

std::ostream& operator<<(std::ostream& out, const MicrophoneCall& call) {
  out << call.kind;
  if (call.failure) out << " failed: " << *call.failure;
  return out;
}

void FakeMicrophoneUsers::setWatchFailure(std::optional<std::string> reason) {
  const std::lock_guard lock(mutex_);
  watchFailure_ = std::move(reason);
}

void FakeMicrophoneUsers::setDeliverOnWatch(bool deliver) {
  const std::lock_guard lock(mutex_);
  deliverOnWatch_ = deliver;
}

bool FakeMicrophoneUsers::deliverUsers(std::vector<MicrophoneUser> users) {
  const std::lock_guard delivery(deliveryMutex_);
  std::optional<MicrophoneWatch> watcher;
  {
    const std::lock_guard lock(mutex_);
    // Kept even when nobody watches, so that a later watch can start with this list.
    users_ = users;
    watcher = watcher_;
  }
  if (!watcher) return false;
  if (watcher->users) watcher->users(std::move(users));
  // True means a watch was in place, even if it had no `users` callback to run.
  return true;
}

bool FakeMicrophoneUsers::deliverLost(const std::string& reason) {
  const std::lock_guard delivery(deliveryMutex_);
  std::optional<MicrophoneWatch> watcher;
  {
    const std::lock_guard lock(mutex_);
    users_.clear();
    // The watcher is taken out before its callback runs, so watching() is already false inside
    // `lost`, and a second loss returns false unless a new watch has begun.
    watcher = std::exchange(watcher_, std::nullopt);
  }
  if (!watcher) return false;
  if (watcher->lost) watcher->lost(reason);
  return true;
}

bool FakeMicrophoneUsers::watching() const {
  const std::lock_guard lock(mutex_);
  return watcher_.has_value();
}

std::vector<MicrophoneUser> FakeMicrophoneUsers::users() const {
  const std::lock_guard lock(mutex_);
  return users_;
}

std::vector<MicrophoneCall> FakeMicrophoneUsers::calls() const {
  const std::lock_guard lock(mutex_);
  return log_.calls();
}

size_t FakeMicrophoneUsers::count(MicrophoneCallKind kind) const {
  const std::lock_guard lock(mutex_);
  return log_.count([kind](const MicrophoneCall& call) { return call.kind == kind; });
}

void FakeMicrophoneUsers::forbid(MicrophoneCallKind kind) {
  const std::lock_guard lock(mutex_);
  log_.forbid([kind](const MicrophoneCall& call) { return call.kind == kind; });
}

void FakeMicrophoneUsers::clearCalls() {
  const std::lock_guard lock(mutex_);
  log_.clear();
}

std::optional<std::string> FakeMicrophoneUsers::watch(MicrophoneWatch watcher) {
  const std::lock_guard delivery(deliveryMutex_);
  std::optional<MicrophoneWatch> started;
  std::vector<MicrophoneUser> users;
  {
    const std::lock_guard lock(mutex_);
    // A watch in place is stopped first, as the port asks.
    watcher_.reset();
    log_.record(MicrophoneCall{.kind = MicrophoneCallKind::watch, .failure = watchFailure_});
    // By now the former watch is gone, so a failed call leaves none in place. With the failure
    // "busy", each call returns "busy" until setWatchFailure() clears it.
    if (watchFailure_) return watchFailure_;
    watcher_ = std::move(watcher);
    if (deliverOnWatch_) started = watcher_;
    users = users_;
  }
  // The first list, which may be empty, arrives before this returns and ahead of later deliveries,
  // as the delivery mutex is still held.
  if (started && started->users) started->users(std::move(users));
  return std::nullopt;
}

void FakeMicrophoneUsers::stop() {
  // Waits for a callback under way on another thread: none runs after this returns.
  const std::lock_guard delivery(deliveryMutex_);
  const std::lock_guard lock(mutex_);
  // Logged even when there is no watch to stop. The list of users is kept for the next watch.
  log_.record(MicrophoneCall{.kind = MicrophoneCallKind::stop});
  watcher_.reset();
}

}  // namespace platform::fake
