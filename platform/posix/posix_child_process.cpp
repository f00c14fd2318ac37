// Child processes on a POSIX system: posix_spawn, pipes, and a reading thread per child.
#include "platform/posix/posix_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/pid.h"
#include "platform/posix/descriptors.h"

extern char** environ;

namespace platform {

static_assert(std::is_same_v<pid_t, Pid>, "platform::Pid must be the system's process id type");

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;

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

// A started process; one whose owner goes without waiting is killed and reaped, so that no
// process outlives its handle unnoticed.
class ChildPid {
 public:
  explicit ChildPid(pid_t pid) : pid_(pid) {}
  ChildPid(ChildPid&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildPid& operator=(ChildPid&&) = delete;
  ChildPid(const ChildPid&) = delete;
  ChildPid& operator=(const ChildPid&) = delete;
  ~ChildPid() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    wait();
  }

  // Blocks until the child has ended, and reaps it.
  void wait() {
    if (pid_ < 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_;  // -1 once reaped
};

// A started child, or the errno value when it could not be started.
struct SpawnOutcome {
  std::optional<ChildPid> child;
  int error = 0;
};

// Starts `path` with its standard output, and its standard error too when `mergeErrors`,
// going to `outputFd`.
SpawnOutcome spawnWithOutput(const std::string& path, const std::vector<std::string>& args,
                             int outputFd, bool mergeErrors) {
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
  if (error == 0 && mergeErrors)
    error = posix_spawn_file_actions_adddup2(actions.get(), outputFd, STDERR_FILENO);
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
  return {ChildPid(pid), 0};
}

// A child whose pipe a thread of its own reads until the stream ends or the handle goes.
class PosixRunningChild final : public RunningChild {
 public:
  PosixRunningChild(ChildPid child, UniqueFd source, Pipe stop, OutputHandler onOutput)
      : child_(std::move(child)),
        source_(std::move(source)),
        stop_(std::move(stop)),
        onOutput_(std::move(onOutput)),
        reader_([this] { readStream(source_.get(), stop_.readEnd.get(), onOutput_); }) {}

  ~PosixRunningChild() override {
    stop_.writeEnd.reset();  // the read end hangs up: the loop ends
    reader_.join();
  }  // then the child, when not waited for, is killed and reaped

  void wait() override { child_.wait(); }

 private:
  ChildPid child_;
  UniqueFd source_;
  Pipe stop_;
  OutputHandler onOutput_;
  std::thread reader_;  // last: started once every other member is ready
};

ChildStart failed(int error) {
  return {nullptr, std::strerror(error)};
}

class PosixChildProcesses final : public ChildProcesses {
 public:
  ChildStart startWithOutput(const std::string& path, const std::vector<std::string>& args,
                             OutputHandler onOutput) override {
    // The child's output pipe, and the pipe that stops the reading when the handle goes.
    PipeOutcome output = openPipe();
    if (!output.pipe) return failed(output.error);
    PipeOutcome stop = openPipe();
    if (!stop.pipe) return failed(stop.error);
    SpawnOutcome spawned = spawnWithOutput(path, args, output.pipe->writeEnd.get(), true);
    // Our copy of the write end goes, so that the stream ends when the child's copies do.
    output.pipe->writeEnd.reset();
    if (!spawned.child) return failed(spawned.error);
    return {std::make_unique<PosixRunningChild>(std::move(*spawned.child),
                                                std::move(output.pipe->readEnd),
                                                std::move(*stop.pipe), std::move(onOutput)),
            {}};
  }

  std::optional<std::string> runForOutput(const std::string& path,
                                          const std::vector<std::string>& args) override {
    PipeOutcome output = openPipe();
    if (!output.pipe) return std::nullopt;
    SpawnOutcome spawned = spawnWithOutput(path, args, output.pipe->writeEnd.get(), false);
    // Our copy of the write end must go, or the read below never sees the end of the output.
    output.pipe->writeEnd.reset();
    if (!spawned.child) return std::nullopt;
    std::string text = readAll(output.pipe->readEnd.get());
    spawned.child->wait();
    return text;
  }
};

}  // namespace

void readStream(int source, int stop, const OutputHandler& onOutput) {
  std::vector<char> chunk(READ_CHUNK);
  for (;;) {
    pollfd fds[2] = {{source, POLLIN, 0}, {stop, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t count = ::read(source, chunk.data(), chunk.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return;  // the end of the stream, or a pipe that can no longer be read
    onOutput(std::string_view(chunk.data(), static_cast<size_t>(count)));
  }
}

std::unique_ptr<ChildProcesses> makePosixChildProcesses() {
  return std::make_unique<PosixChildProcesses>();
}

}  // namespace platform
