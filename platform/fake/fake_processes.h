// An in-memory process table for tests: parents, executable names, liveness, and a call log.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/fake/call_log.h"
#include "platform/processes.h"

namespace platform::fake {

enum class ProcessCallKind { parentPid, executableName, isAlive };

const char* processCallKindName(ProcessCallKind kind);
std::ostream& operator<<(std::ostream& out, ProcessCallKind kind);

struct ProcessCall {
  ProcessCallKind kind = ProcessCallKind::parentPid;
  pid_t pid = -1;
  friend bool operator==(const ProcessCall&, const ProcessCall&) = default;
};

std::ostream& operator<<(std::ostream& out, const ProcessCall& call);

// What the fake does not know is absent (no parent, no name) or dead. Thread-safe.
class FakeProcesses final : public Processes {
 public:
  // Scripts one process: alive, with the parent and name given (each optional).
  void addProcess(pid_t pid, std::optional<pid_t> parent, std::optional<std::string> name);
  void setParent(pid_t pid, std::optional<pid_t> parent);
  void setExecutableName(pid_t pid, std::optional<std::string> name);
  void setAlive(pid_t pid, bool alive);

  std::vector<ProcessCall> calls() const;
  size_t count(ProcessCallKind kind) const;
  // Any call of this kind is forbidden: reported at once (see call_log.h).
  void forbid(ProcessCallKind kind);
  void clearCalls();

  std::optional<pid_t> parentPid(pid_t pid) override;
  std::optional<std::string> executableName(pid_t pid) override;
  bool isAlive(pid_t pid) override;

 private:
  mutable std::mutex mutex_;
  std::map<pid_t, pid_t> parents_;
  std::map<pid_t, std::string> names_;
  std::set<pid_t> alive_;
  CallLog<ProcessCall> log_;
};

}  // namespace platform::fake
