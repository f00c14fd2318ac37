// The log tool as a child process: the pipe it writes into, and the child's lifetime.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace earshot {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Both ends close on exec, so that no child started later keeps a copy.
struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// A new pipe, or the errno value when none could be made.
struct PipeOutcome {
  std::optional<Pipe> pipe;
  int error = 0;
};
PipeOutcome openPipe();

// A started child process. It is waited for with wait(); a child whose owner goes without
// waiting is killed and reaped, so that no process outlives its handle unnoticed.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Blocks until the child has ended, and reaps it.
  void wait();

 private:
  pid_t pid_;  // -1 once reaped
};

// A started child, or the errno value when it could not be started.
struct SpawnOutcome {
  std::optional<ChildProcess> child;
  int error = 0;
};

// Starts the program at `path` (no shell, no search path) with `path` as its argument 0 and
// then `args`. Its standard output and standard error both go to `outputFd`; its standard
// input is ours.
SpawnOutcome spawnWithOutput(const std::string& path, const std::vector<std::string>& args,
                             int outputFd);

}  // namespace earshot
