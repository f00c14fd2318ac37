// Optional system functions looked up with dlsym in the process's global symbol namespace.
#pragma once

#include <memory>

#include "platform/system_functions.h"

namespace platform {

// Searches with the default handle: the program and every library it has loaded. Thread-safe.
std::unique_ptr<SystemFunctions> makePosixSystemFunctions();

}  // namespace platform
