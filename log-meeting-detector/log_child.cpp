// The log tool as a child process: the pipe it writes into, and the child's lifetime.
#include "log-meeting-detector/log_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace earshot {
namespace {

// Owns the file actions of one spawn.
class SpawnActions {
 public:
  SpawnActions() { error_ = posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }

  int error() const { return error_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  int error_;
};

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
  // pipe() and then close-on-exec, since not every system has pipe2; no other thread starts
  // a child while the program sets up.
  if (::pipe(fds) != 0) return {std::nullopt, errno};
  Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
  if (!setCloseOnExec(fds[0]) || !setCloseOnExec(fds[1])) return {std::nullopt, errno};
  return {std::move(pipe), 0};
}

ChildProcess::~ChildProcess() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  wait();
}

void ChildProcess::wait() {
  if (pid_ < 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

SpawnOutcome spawnWithOutput(const std::string& path, const std::vector<std::string>& args,
                             int outputFd) {
  // A descriptor below 3 would be overwritten by its own duplication into 1 or 2 (and keep
  // its close-on-exec flag there): move it out of the way first.
  UniqueFd moved;
  if (outputFd < 3) {
    moved = UniqueFd(::fcntl(outputFd, F_DUPFD_CLOEXEC, 3));
    if (moved.get() < 0) return {std::nullopt, errno};
    outputFd = moved.get();
  }
  SpawnActions actions;
  if (actions.error() != 0) return {std::nullopt, actions.error()};
  int error = posix_spawn_file_actions_adddup2(actions.get(), outputFd, STDOUT_FILENO);
  if (error == 0) error = posix_spawn_file_actions_adddup2(actions.get(), outputFd, STDERR_FILENO);
  if (error != 0) return {std::nullopt, error};

  std::vector<std::string> argvTexts{path};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argvTexts)
    argv.push_back(text.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  error = ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (error != 0) return {std::nullopt, error};
  return {ChildProcess(pid), 0};
}

}  // namespace earshot
