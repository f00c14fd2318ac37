// The POSIX adapter of ExecutableFiles: a stat of the path and an execute-permission check.
#include "platform/posix/posix_executable_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

std::string describe(int error) {
  return std::strerror(error);
}

class PosixExecutableFiles final : public ExecutableFiles {
 public:
  std::optional<std::string> unusable(const std::string& path) override {
    if (path.find('\0') != std::string::npos) return describe(ENOENT);
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) return describe(errno);
    if (S_ISDIR(facts.st_mode)) return describe(EISDIR);
    // execve refuses anything but a regular file with EACCES.
    if (!S_ISREG(facts.st_mode)) return describe(EACCES);
    if (::access(path.c_str(), X_OK) != 0) return describe(errno);
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<ExecutableFiles> makePosixExecutableFiles() {
  return std::make_unique<PosixExecutableFiles>();
}

}  // namespace platform
