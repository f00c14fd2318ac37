// Scripted child processes for tests: what each child writes, what happens meanwhile, and its
// end; and a log of every program started.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/fake/call_log.h"

namespace platform::fake {

// One step of a scripted child: the bytes it writes (handed over as one chunk, none when
// empty), then what the test wants done at that point, on the waiting thread (turning a
// virtual queue, say).
struct ChildStep {
  std::string output;
  std::function<void()> then;
};

// A child's whole life: it cannot start (with this description), or it plays its steps and
// ends.
struct ChildScript {
  std::optional<std::string> startError;
  std::vector<ChildStep> steps;
};

struct ChildCall {
  std::string path;
  std::vector<std::string> args;
  bool readAsItComes = false;  // startWithOutput; else runForOutput
  friend bool operator==(const ChildCall&, const ChildCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const ChildCall& call);

// A child started with startWithOutput plays its script in wait(), on the waiting thread, and
// has ended when wait() returns; nothing is delivered before wait() or after the handle goes.
// A program without a script cannot be started ("No such file or directory"). Thread-safe.
class FakeChildProcesses final : public ChildProcesses {
 public:
  void setScript(const std::string& path, ChildScript script);
  // What runForOutput gives for the program; none (the default): it cannot be started.
  void setOutput(const std::string& path, std::optional<std::string> output);

  // Starting this program, either way, is forbidden: reported at once (see call_log.h).
  void forbidStart(const std::string& path);

  std::vector<ChildCall> calls() const;

  ChildStart startWithOutput(const std::string& path, const std::vector<std::string>& args,
                             OutputHandler onOutput) override;
  std::optional<std::string> runForOutput(const std::string& path,
                                          const std::vector<std::string>& args) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ChildScript> scripts_;
  std::map<std::string, std::optional<std::string>> outputs_;
  CallLog<ChildCall> log_;
};

}  // namespace platform::fake
