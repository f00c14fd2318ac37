// File descriptors owned by RAII, pipes, and reading a descriptor to its end.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Both ends close on exec, so that no child started later keeps a copy.
struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

// A new pipe, or the errno value when none could be made.
struct PipeOutcome {
  std::optional<Pipe> pipe;
  int error = 0;
};
PipeOutcome openPipe();

// Everything the descriptor gives until its end; a read error ends it early.
std::string readAll(int fd);

}  // namespace platform
