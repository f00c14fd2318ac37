// The in-memory process table and its call log.
#include "platform/fake/fake_processes.h"

#include <algorithm>
#include <utility>

namespace platform::fake {

// Answers process queries from three independent containers (parents, names and live pids), which
// the setters fill and the queries read. Each query records itself in the log before its lookup,
// so questions about unknown pids are logged too, while the setters log nothing. One mutex guards
// the containers and the log together.
const char* processCallKindName(ProcessCallKind kind) {
  switch (kind) {
    case ProcessCallKind::parentPid:
      return "parentPid";
    case ProcessCallKind::executableName:
      return "executableName";
    case ProcessCallKind::isAlive:
      return "isAlive";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, ProcessCallKind kind) {
  return out << processCallKindName(kind);
}

// Writes the kind and then the pid, for example "isAlive 42".
std::ostream& operator<<(std::ostream& out, const ProcessCall& call) {
  return out << call.kind << " " << call.pid;
}

void FakeProcesses::addProcess(pid_t pid, std::optional<pid_t> parent,
                               std::optional<std::string> name) {
  // Each setter locks the non-recursive mutex itself, so it must not be held here. Liveness comes
  // last: a thread that sees a new pid alive also finds its parent and name set.
  setParent(pid, parent);
  setExecutableName(pid, std::move(name));
  setAlive(pid, true);
}

void FakeProcesses::setParent(pid_t pid, std::optional<pid_t> parent) {
  std::lock_guard lock(mutex_);
  if (parent) {
    parents_[pid] = *parent;
  } else {
    // Passing no parent forgets an earlier one, so adding a pid again leaves no stale entry.
    parents_.erase(pid);
  }
}

void FakeProcesses::setExecutableName(pid_t pid, std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  if (name) {
    names_[pid] = std::move(*name);
  } else {
    names_.erase(pid);
  }
}

void FakeProcesses::setAlive(pid_t pid, bool alive) {
  std::lock_guard lock(mutex_);
  if (alive) {
    alive_.insert(pid);
  } else {
    // Only liveness goes; a dead pid still reports its parent and name.
    alive_.erase(pid);
  }
}

std::vector<ProcessCall> FakeProcesses::calls() const {
  std::lock_guard lock(mutex_);
  return log_.calls();
}

size_t FakeProcesses::count(ProcessCallKind kind) const {
  std::lock_guard lock(mutex_);
  // Matches on the kind alone, whatever the pid: isAlive for 7 and for 8 counts as two.
  return log_.count([kind](const ProcessCall& call) { return call.kind == kind; });
}

void FakeProcesses::forbid(ProcessCallKind kind) {
  std::lock_guard lock(mutex_);
  log_.forbid([kind](const ProcessCall& call) { return call.kind == kind; });
}

void FakeProcesses::clearCalls() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::optional<pid_t> FakeProcesses::parentPid(pid_t pid) {
  std::lock_guard lock(mutex_);
  log_.record(ProcessCall{ProcessCallKind::parentPid, pid});
  auto it = parents_.find(pid);
  if (it == parents_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakeProcesses::executableName(pid_t pid) {
  std::lock_guard lock(mutex_);
  log_.record(ProcessCall{ProcessCallKind::executableName, pid});
  auto it = names_.find(pid);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

bool FakeProcesses::isAlive(pid_t pid) {
  std::lock_guard lock(mutex_);
  log_.record(ProcessCall{ProcessCallKind::isAlive, pid});
  return alive_.contains(pid);
}

}  // namespace platform::fake
