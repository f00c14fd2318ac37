// Optional system functions, found by name at run time because they are not part of the
// published interface.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/pid.h"

namespace platform {

// A function from one process id to another.
using PidFunction = std::function<Pid(Pid)>;

class SystemFunctions {
 public:
  SystemFunctions() = default;
  SystemFunctions(const SystemFunctions&) = delete;
  SystemFunctions& operator=(const SystemFunctions&) = delete;
  virtual ~SystemFunctions() = default;

  // The function taking and giving a process id that the process's global symbol namespace
  // holds under `name`; none when there is no such symbol. The caller vouches for the
  // function's shape: the name alone is looked up.
  virtual std::optional<PidFunction> pidFunction(const std::string& name) = 0;
};

}  // namespace platform
