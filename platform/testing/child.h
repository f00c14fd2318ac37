// Child processes for end-to-end tests: started without a shell, their output read line by
// line with deadlines, and stopped by their own pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/desktop.h"

namespace platform::test_support {

enum class ChildOutput {
  capture,  // standard output and error go to pipes that the test reads
  discard,  // both go to /dev/null (a recorder that writes audio to its output)
};

class Child {
 public:
  // Starts argv[0] (a path) with the inherited environment, where `extraEnv` (NAME=VALUE) adds
  // or replaces variables.
  // Absent when it cannot be started.
  static std::unique_ptr<Child> start(const std::vector<std::string>& argv, ChildOutput output,
                                      const std::vector<std::string>& extraEnv = {});

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Stops the child when it still runs.
  ~Child();

  pid_t pid() const { return pid_; }

  // The next line on standard output, without its line feed; absent when none was complete
  // within `wait` or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds wait);
  // Everything complete on standard output that arrives within `wait`, line by line.
  std::vector<std::string> linesWithin(std::chrono::milliseconds wait);
  // What the child wrote on standard error so far, without waiting.
  std::string errorText();

  // Sends `signal` to the child's pid.
  bool signal(int signal) const;
  // SIGTERM, then SIGKILL when it has not ended within 5 s; reaps it. Returns its wait status
  // (-1 when it had been reaped before).
  int stop();
  // Waits up to `wait` for the child to end by itself; its wait status, or absent.
  std::optional<int> waitForExit(std::chrono::milliseconds wait);

 private:
  Child(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}
  // Reads what is ready on the output pipe into the buffer, waiting up to `wait`; false at its
  // end or on error.
  bool fill(std::chrono::milliseconds wait);

  pid_t pid_;
  int out_;
  int err_;
  bool reaped_ = false;
  std::string pending_;
  std::string errText_;
};

}  // namespace platform::test_support
