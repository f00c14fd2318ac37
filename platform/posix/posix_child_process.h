// Child processes on a POSIX system: posix_spawn, pipes, and a reading thread per child.
#pragma once

#include <memory>

#include "platform/child_process.h"

namespace platform {

// Children are started with posix_spawn; a started child's pipe is read on a thread of its
// own that polls the pipe and a stop pipe, so that destroying the handle ends the reading at
// once even while a grandchild keeps the pipe open. Thread-safe.
std::unique_ptr<ChildProcesses> makePosixChildProcesses();

// The reading thread's loop, exposed for tests: reads `source` until its end or until `stop`
// becomes readable (or hangs up), handing each chunk to `onOutput`.
void readStream(int source, int stop, const OutputHandler& onOutput);

}  // namespace platform
