// Child processes: a program started with an output pipe, its output read as it comes, and
// its end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Called with each chunk of bytes that a child writes, in the order written, on the reading
// thread of its RunningChild. Chunks are cut wherever the pipe's reads cut them.
using OutputHandler = std::function<void(std::string_view chunk)>;

// A started child whose output is being read.
class RunningChild {
 public:
  RunningChild() = default;
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  // Stops reading at once (what the pipe still holds is dropped; the handler is never called
  // again once this returns), then kills and reaps the child when it was not waited for.
  virtual ~RunningChild() = default;

  // Blocks until the child has ended, and reaps it. Output may still arrive afterwards from a
  // process that inherited the pipe; destroying the handle stops that.
  virtual void wait() = 0;
};

// A started child, or the platform's description of why it could not be started.
struct ChildStart {
  std::unique_ptr<RunningChild> child;  // null when it could not be started
  std::string error;                    // e.g. "No such file or directory"; empty on success
};

// Starting programs as child processes. Programs are named by path (no shell, no search path)
// and get the path as their argument 0, then `args`; their standard input is ours.
class ChildProcesses {
 public:
  ChildProcesses() = default;
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;
  virtual ~ChildProcesses() = default;

  // Starts the program with its standard output and standard error both in one pipe, whose
  // bytes go to `onOutput` on a thread of the returned child's own until the stream ends or
  // the child handle goes. `onOutput` must outlive the returned child.
  virtual ChildStart startWithOutput(const std::string& path, const std::vector<std::string>& args,
                                     OutputHandler onOutput) = 0;

  // Runs the program to its end and gives what it wrote on its standard output (its standard
  // error is ours); none when it could not be started. Blocks the calling thread.
  virtual std::optional<std::string> runForOutput(const std::string& path,
                                                  const std::vector<std::string>& args) = 0;
};

}  // namespace platform
