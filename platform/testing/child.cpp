// Child processes for end-to-end tests.
#include "platform/testing/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <initializer_list>

#include "platform/testing/spawn_support.h"

namespace platform::test_support {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Used twice by stop(), once after SIGTERM and again after SIGKILL, so stopping a stubborn child
// can take about 10 s.
constexpr std::chrono::milliseconds STOP_GRACE{5000};

// Rounds down and never goes negative, because a negative timeout would make poll() wait forever:
// 0.7 ms left gives 0.
int millisecondsLeft(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Closes both ends of the pipes that spawn failed to hand on.
void closeAll(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    // A descriptor of -1 was never opened; if the second pipe2 fails, err is still -1 and just the
    // first pipe is closed.
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

std::unique_ptr<Child> Child::start(const std::vector<std::string>& argv, ChildOutput output,
                                    const std::vector<std::string>& extraEnv) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output == ChildOutput::capture) {
    // O_CLOEXEC keeps the original pipe descriptors out of the started program; the dup2 copies on
    // 1 and 2 don't carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      closeAll({out[0], out[1], err[0], err[1]});
      posix_spawn_file_actions_destroy(&actions);
      return nullptr;
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = childEnvironment(extraEnv);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, arguments.front().c_str(), &actions, nullptr,
                                   pointers(arguments).data(), pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or its reads would never see end of file after the child
  // exits.
  closeAll({out[1], err[1]});
  if (failed != 0) {
    closeAll({out[0], err[0]});
    return nullptr;
  }
  return std::unique_ptr<Child>(new Child(pid, out[0], err[0]));
}

Child::~Child() {
  // Stops first, so the read ends stay open while the child shuts down and a late write doesn't
  // raise SIGPIPE.
  stop();
  closeAll({out_, err_});
}

bool Child::fill(std::chrono::milliseconds wait) {
  if (out_ < 0) return false;
  pollfd ready{out_, POLLIN, 0};
  const int count = ::poll(&ready, 1, static_cast<int>(wait.count()));
  // A timeout or an interrupted poll counts as success with nothing read; readLine() then checks
  // its deadline again.
  if (count <= 0) return count == 0 || errno == EINTR;
  std::array<char, 4096> buffer;
  const ssize_t got = ::read(out_, buffer.data(), buffer.size());
  if (got <= 0) {
    ::close(out_);
    // Later calls fail at once. An unfinished last line stays in pending_ and is never returned.
    out_ = -1;
    return false;
  }
  pending_.append(buffer.data(), static_cast<size_t>(got));
  return true;
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds wait) {
  const auto deadline = SteadyClock::now() + wait;
  for (;;) {
    // The buffer is searched before the deadline is checked, so a line already read is returned
    // even with a wait of 0.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (SteadyClock::now() >= deadline) return std::nullopt;
    if (!fill(std::chrono::milliseconds(millisecondsLeft(deadline)))) return std::nullopt;
  }
}

std::vector<std::string> Child::linesWithin(std::chrono::milliseconds wait) {
  // One deadline covers all lines, so a chatty child can't extend the wait with each line.
  const auto deadline = SteadyClock::now() + wait;
  std::vector<std::string> lines;
  while (std::optional<std::string> line =
             readLine(std::chrono::milliseconds(millisecondsLeft(deadline)))) {
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::string Child::errorText() {
  std::array<char, 4096> buffer;
  while (err_ >= 0) {
    pollfd ready{err_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) break;
    const ssize_t got = ::read(err_, buffer.data(), buffer.size());
    if (got <= 0) {
      ::close(err_);
      err_ = -1;
      break;
    }
    errText_.append(buffer.data(), static_cast<size_t>(got));
  }
  // The text accumulates, so each call returns everything read since the start.
  return errText_;
}

bool Child::signal(int signal) const {
  // Once the child is reaped, the system may give its pid to another process, which must not get
  // the signal.
  return !reaped_ && ::kill(pid_, signal) == 0;
}

std::optional<int> Child::waitForExit(std::chrono::milliseconds wait) {
  if (reaped_) return std::nullopt;
  const auto deadline = SteadyClock::now() + wait;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for: its status is lost, but it counts as
    // reaped.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      reaped_ = true;
      // This is the raw wait status, not the exit code: on Linux, exit code 3 arrives as 768, so
      // decode it with WEXITSTATUS.
      return done == pid_ ? std::optional<int>(status) : std::nullopt;
    }
    if (SteadyClock::now() >= deadline) return std::nullopt;
    sleepFor(std::chrono::milliseconds(10));
  }
}

int Child::stop() {
  if (reaped_) return -1;
  ::kill(pid_, SIGTERM);
  if (const std::optional<int> status = waitForExit(STOP_GRACE)) return *status;
  // An absent status also covers ECHILD; then no process of ours is left to kill.
  if (reaped_) return -1;
  ::kill(pid_, SIGKILL);
  return waitForExit(STOP_GRACE).value_or(-1);
}

}  // namespace platform::test_support
