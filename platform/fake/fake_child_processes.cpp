// Scripted child processes for tests: what each child writes, what happens meanwhile, and its
// end; and a log of every program started.
#include "platform/fake/fake_child_processes.h"

#include <memory>
#include <utility>

namespace platform::fake {
namespace {

// Plays child processes from scripts without starting a program. startWithOutput copies the steps
// stored for a path into a ScriptedChild, which replays them in wait(), while runForOutput returns
// a stored text at once. The two maps are separate, so a path set up for one way of starting is
// still unknown to the other. Both log the call before the lookup, so failed starts are recorded
// too.
constexpr const char* NOT_FOUND = "No such file or directory";

class ScriptedChild final : public RunningChild {
 public:
  ScriptedChild(std::vector<ChildStep> steps, OutputHandler onOutput)
      : steps_(std::move(steps)), onOutput_(std::move(onOutput)) {}

  void wait() override {
    // Taking the steps out first means a second wait() plays nothing, even one made from within a
    // step.
    std::vector<ChildStep> steps = std::exchange(steps_, {});
    for (const ChildStep& step : steps) {
      if (!step.output.empty()) onOutput_(step.output);
      // Runs after the step's output was handed over. The mutex of FakeChildProcesses is not held
      // here, so a step may start further children or change scripts.
      if (step.then) step.then();
    }
  }

 private:
  std::vector<ChildStep> steps_;  // emptied once played: the child has ended
  OutputHandler onOutput_;
};

}  // namespace

void FakeChildProcesses::setScript(const std::string& path, ChildScript script) {
  const std::lock_guard lock(mutex_);
  // Replaces an earlier script. Children already started keep their own copy of the steps.
  scripts_.insert_or_assign(path, std::move(script));
}

void FakeChildProcesses::setOutput(const std::string& path, std::optional<std::string> output) {
  const std::lock_guard lock(mutex_);
  outputs_.insert_or_assign(path, std::move(output));
}

std::ostream& operator<<(std::ostream& out, const ChildCall& call) {
  out << (call.readAsItComes ? "startWithOutput " : "runForOutput ") << call.path;
  for (const std::string& arg : call.args)
    out << " " << arg;
  return out;
}

void FakeChildProcesses::forbidStart(const std::string& path) {
  const std::lock_guard lock(mutex_);
  log_.forbid([path](const ChildCall& call) { return call.path == path; });
}

std::vector<ChildCall> FakeChildProcesses::calls() const {
  const std::lock_guard lock(mutex_);
  return log_.calls();
}

ChildStart FakeChildProcesses::startWithOutput(const std::string& path,
                                               const std::vector<std::string>& args,
                                               OutputHandler onOutput) {
  const std::lock_guard lock(mutex_);
  log_.record(ChildCall{path, args, true});
  const auto script = scripts_.find(path);
  if (script == scripts_.end()) return {nullptr, NOT_FOUND};
  // The start error wins: steps in the same script are not played.
  if (script->second.startError) return {nullptr, *script->second.startError};
  return {std::make_unique<ScriptedChild>(script->second.steps, std::move(onOutput)), {}};
}

std::optional<std::string> FakeChildProcesses::runForOutput(const std::string& path,
                                                            const std::vector<std::string>& args) {
  const std::lock_guard lock(mutex_);
  log_.record(ChildCall{path, args, false});
  const auto output = outputs_.find(path);
  if (output == outputs_.end()) return std::nullopt;
  return output->second;
}

}  // namespace platform::fake
