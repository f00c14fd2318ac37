// The process id, as every program and platform interface sees it.
#pragma once

#include <cstdint>

namespace platform {

// A process id: a signed 32-bit integer. -1 stands for "unknown" where a reading failed.
using Pid = int32_t;

}  // namespace platform
