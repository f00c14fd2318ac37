// The POSIX adapter of ExecutableFiles: a stat of the path and an execute-permission check.
#pragma once

#include <memory>

#include "platform/executable_files.h"

namespace platform {

std::unique_ptr<ExecutableFiles> makePosixExecutableFiles();

}  // namespace platform
