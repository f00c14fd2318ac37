// An in-memory sound server's microphone users for tests: a test delivers users and lost
// connections by hand, and every watch and stop is logged.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/microphone_users.h"

namespace platform::fake {

enum class MicrophoneCallKind { watch, stop };

const char* microphoneCallKindName(MicrophoneCallKind kind);
std::ostream& operator<<(std::ostream& out, MicrophoneCallKind kind);

struct MicrophoneCall {
  MicrophoneCallKind kind = MicrophoneCallKind::watch;
  // watch: the reason it gave back, absent when the watch was put in place.
  std::optional<std::string> failure{};
  friend bool operator==(const MicrophoneCall&, const MicrophoneCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const MicrophoneCall& call);

// A watch in place delivers the users set last at once, from inside watch(), as the real
// adapter does once it is connected; later deliveries come only from the test. Callbacks run on
// the thread that delivers, one at a time, and never after stop() returns; a callback may call
// watch() or stop() itself. Thread-safe.
class FakeMicrophoneUsers final : public MicrophoneUsers {
 public:
  // Every later watch() fails with this reason (absent: watches succeed again).
  void setWatchFailure(std::optional<std::string> reason);
  // Whether a successful watch() delivers the current users at once (it does by default).
  void setDeliverOnWatch(bool deliver);

  // Makes these the users and hands them to the watch in place, if any. Returns whether a
  // watch received them.
  bool deliverUsers(std::vector<MicrophoneUser> users);
  // Ends the watch in place, if any, with `lost` and the reason; the users become none.
  // Returns whether a watch received it.
  bool deliverLost(const std::string& reason);

  // Whether a watch is in place (watched, and neither stopped nor lost since).
  bool watching() const;
  // The users set last.
  std::vector<MicrophoneUser> users() const;

  std::vector<MicrophoneCall> calls() const;
  size_t count(MicrophoneCallKind kind) const;
  // Any call of this kind is forbidden: reported at once (see call_log.h).
  void forbid(MicrophoneCallKind kind);
  void clearCalls();

  std::optional<std::string> watch(MicrophoneWatch watcher) override;
  void stop() override;

 private:
  // Held while a callback runs, so that stop() waits for it; recursive, so that a callback
  // may itself call watch() or stop().
  mutable std::recursive_mutex deliveryMutex_;
  // Guards the fields below; never held while a callback runs.
  mutable std::mutex mutex_;
  std::optional<MicrophoneWatch> watcher_;
  std::vector<MicrophoneUser> users_;
  std::optional<std::string> watchFailure_;
  bool deliverOnWatch_ = true;
  CallLog<MicrophoneCall> log_;
};

}  // namespace platform::fake
