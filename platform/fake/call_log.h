// The ordered log of the calls made on a fake, and the calls a test forbids.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace platform::fake {

// Receives each forbidden call the moment it happens, described in one line. Test executables
// install one that fails the running test at once (platform/testing/fail_forbidden_calls.cpp);
// without one (a fuzz target), forbidden calls are only listed in each log's violations().
using ForbiddenCallReporter = std::function<void(const std::string& description)>;

// Installs the reporter for the whole process and gives back the one it replaces. Not
// thread-safe: install it before any fake is called.
ForbiddenCallReporter setForbiddenCallReporter(ForbiddenCallReporter reporter);

// Hands the description to the installed reporter, if any.
void reportForbiddenCall(const std::string& description);

// While it lives, forbidden calls are collected here instead of going to the process's
// reporter: for tests of the fakes that provoke violations on purpose.
class ExpectForbiddenCalls {
 public:
  ExpectForbiddenCalls()
      : previous_(setForbiddenCallReporter(
            [this](const std::string& description) { reported_.push_back(description); })) {}
  ExpectForbiddenCalls(const ExpectForbiddenCalls&) = delete;
  ExpectForbiddenCalls& operator=(const ExpectForbiddenCalls&) = delete;
  ~ExpectForbiddenCalls() { setForbiddenCallReporter(std::move(previous_)); }

  // What was reported so far, in order.
  const std::vector<std::string>& reported() const { return reported_; }

 private:
  ForbiddenCallReporter previous_;
  std::vector<std::string> reported_;
};

// The calls of one fake, in order, as values of `Call` (which has operator<< for messages).
// Not thread-safe by itself: the fake that owns it guards it with its own lock.
template <typename Call>
class CallLog {
 public:
  using Predicate = std::function<bool(const Call&)>;

  // Every later call that matches is forbidden: reported at once and listed in violations().
  void forbid(Predicate matches) { forbidden_.push_back(std::move(matches)); }

  bool isForbidden(const Call& call) const {
    return std::any_of(forbidden_.begin(), forbidden_.end(),
                       [&call](const Predicate& matches) { return matches(call); });
  }

  // Whether calls are kept (they are by default). Off, the log stays as it is, which keeps a
  // fuzz target's or a huge tree's run fast and small; forbidden calls are still reported.
  void keep(bool kept) { kept_ = kept; }
  bool kept() const { return kept_; }

  // Appends the call when calls are kept; reports it when it is forbidden.
  void record(Call call) {
    if (isForbidden(call)) {
      std::ostringstream text;
      text << "forbidden call: " << call;
      violation(text.str());
    }
    if (kept_) calls_.push_back(std::move(call));
  }

  // Reports a violation that is not one call of a forbidden kind (a forbidden read of one
  // attribute, a misuse of the fake).
  void violation(std::string description) {
    reportForbiddenCall(description);
    violations_.push_back(std::move(description));
  }

  const std::vector<Call>& calls() const { return calls_; }

  std::vector<Call> matching(const Predicate& matches) const {
    std::vector<Call> result;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(result), matches);
    return result;
  }

  size_t count(const Predicate& matches) const {
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), matches));
  }

  void clear() { calls_.clear(); }

  // The whole log, one numbered call per line, for failure messages.
  std::string text() const {
    std::ostringstream text;
    for (size_t i = 0; i < calls_.size(); ++i)
      text << i << ": " << calls_[i] << "\n";
    return text.str();
  }

  // Forbidden calls that happened, one description each.
  const std::vector<std::string>& violations() const { return violations_; }

 private:
  std::vector<Call> calls_;
  std::vector<Predicate> forbidden_;
  std::vector<std::string> violations_;
  bool kept_ = true;
};

}  // namespace platform::fake
