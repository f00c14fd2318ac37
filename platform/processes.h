// Process table look-ups: parent, executable name and liveness.
#pragma once

#include <optional>
#include <string>

#include "platform/pid.h"

namespace platform {

class Processes {
 public:
  Processes() = default;
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;
  virtual ~Processes() = default;

  // The parent's pid, or none when the process does not exist or cannot be read.
  virtual std::optional<Pid> parentPid(Pid pid) = 0;
  // The executable name as "/bin/ps -p PID -o comm=" prints it, trimmed of white space at
  // both ends; none when the tool fails or prints nothing.
  virtual std::optional<std::string> executableName(Pid pid) = 0;
  // Whether a process with this pid exists (signal 0; a permission error still means alive).
  virtual bool isAlive(Pid pid) = 0;
};

}  // namespace platform
