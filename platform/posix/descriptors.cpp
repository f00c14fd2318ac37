// File descriptors owned by RAII, pipes, and reading a descriptor to its end.
#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool setCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

PipeOutcome openPipe() {
  int fds[2];
  // pipe() and then close-on-exec, since not every system has pipe2; no other thread of the
  // programs starts a child while one is being started.
  if (::pipe(fds) != 0) return {std::nullopt, errno};
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (!setCloseOnExec(fds[0]) || !setCloseOnExec(fds[1])) return {std::nullopt, errno};
  return {std::move(pipe), 0};
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      text.append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return text;
    }
  }
}

}  // namespace platform
