// Runs a built program as a child process and collects its outputs and status.
#include "platform/testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

#include "platform/testing/spawn_support.h"

namespace platform::test_support {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool makePipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read.adopt(fds[0]);
  pipe.write.adopt(fds[1]);
  return true;
}

// The first `count` of the CPUs this process may run on (all of them when it may run on fewer).
std::optional<cpu_set_t> firstCpus(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return std::nullopt;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen);
  }
  return chosen;
}

// Everything the child needs between fork and exec, made before the fork: after it, the child
// of a process with threads may only make async-signal-safe calls (no allocation).
struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::vector<char*> argvPointers;
  std::vector<char*> envPointers;
  std::optional<rlimit> addressSpace;
  std::optional<cpu_set_t> cpus;
  const char* folder = nullptr;
};

// Fills `launch` in place, since its pointers point into its own texts.
bool prepare(const ProgramRun& run, Launch& launch) {
  launch.argv.push_back(run.path);
  launch.argv.insert(launch.argv.end(), run.args.begin(), run.args.end());
  launch.env = childEnvironment(run.extraEnv);
  launch.argvPointers = pointers(launch.argv);
  launch.envPointers = pointers(launch.env);
  if (run.addressSpaceLimit)
    launch.addressSpace = rlimit{*run.addressSpaceLimit, *run.addressSpaceLimit};
  if (run.cpus) {
    launch.cpus = firstCpus(*run.cpus);
    if (!launch.cpus) return false;
  }
  if (run.workingDirectory) launch.folder = run.workingDirectory->c_str();
  return true;
}

// The descriptors that become the child's standard input, output and error, and the pipe on
// which it reports a failure to start.
struct ChildFds {
  int in;
  int out;
  int err;
  int report;
};

// In the child: says why it could not start, as the errno value, and ends it.
[[noreturn]] void failStart(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// In the child: makes `fd` the descriptor `target`, kept open across exec.
bool placeAt(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) >= 0;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeProgram(const Launch& launch, const ChildFds& fds) {
  if (launch.addressSpace && ::setrlimit(RLIMIT_AS, &*launch.addressSpace) != 0) {
    failStart(fds.report);
  }
  if (launch.cpus && ::sched_setaffinity(0, sizeof(cpu_set_t), &*launch.cpus) != 0) {
    failStart(fds.report);
  }
  if (launch.folder != nullptr && ::chdir(launch.folder) != 0) failStart(fds.report);
  if (!placeAt(fds.in, 0) || !placeAt(fds.out, 1) || !placeAt(fds.err, 2)) failStart(fds.report);
  ::execve(launch.argvPointers[0], launch.argvPointers.data(), launch.envPointers.data());
  failStart(fds.report);
}

// Forks and execs the program; its pid, or absent when it did not start (the child is reaped
// then). The report pipe closes on exec, so its end without a word means the exec happened.
std::optional<pid_t> start(const Launch& launch, const ChildFds& fds, Pipe& report) {
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) becomeProgram(launch, fds);
  report.write.reset();
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report.read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

// Our ends of the child's three standard streams, and the input not yet written.
struct Streams {
  Fd& input;
  std::string_view pending;
  Fd& out;
  Fd& err;
};

// Closes standard input once all of it is written and the output allows it.
void closeInputWhenDue(const ProgramRun& run, Streams& streams, const std::string& out) {
  if (streams.input.get() >= 0 && streams.pending.empty() && run.closeInputAfter &&
      out.find(*run.closeInputAfter) != std::string::npos) {
    streams.input.reset();
  }
}

// Runs the run's action once, when the output holds its text; true once it has run.
bool actWhenDue(const ProgramRun& run, const std::string& out) {
  if (!run.actAfter || out.find(*run.actAfter) == std::string::npos) return false;
  if (run.action) run.action();
  return true;
}

// Reads what is ready on the outputs into the result, closing each at its end.
void readOutputs(const pollfd (&fds)[3], Streams& streams, ProgramResult& result) {
  char buffer[65536];
  Fd* outputs[2] = {&streams.out, &streams.err};
  std::string* texts[2] = {&result.out, &result.err};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents == 0) continue;
    const ssize_t n = ::read(outputs[i]->get(), buffer, sizeof buffer);
    if (n > 0) texts[i]->append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR)) outputs[i]->reset();
  }
}

// Writes what standard input takes of the pending input; gives up on it at an error.
void feedInput(Streams& streams) {
  const ssize_t n = ::write(streams.input.get(), streams.pending.data(), streams.pending.size());
  if (n > 0) streams.pending.remove_prefix(static_cast<size_t>(n));
  if (n < 0 && errno != EINTR && errno != EAGAIN) {
    streams.pending = {};
    streams.input.reset();
  }
}

// Moves bytes between the child and our buffers until both outputs have ended or time is up.
bool pump(const ProgramRun& run, Streams& streams, ProgramResult& result,
          std::chrono::steady_clock::time_point deadline) {
  bool acted = false;
  while (streams.out.get() >= 0 || streams.err.get() >= 0) {
    closeInputWhenDue(run, streams, result.out);
    acted = acted || actWhenDue(run, result.out);
    const int feeding = streams.pending.empty() ? -1 : streams.input.get();
    pollfd fds[3] = {
        {streams.out.get(), POLLIN, 0}, {streams.err.get(), POLLIN, 0}, {feeding, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    readOutputs(fds, streams, result);
    if (fds[2].revents != 0) feedInput(streams);
  }
  return true;
}

// The standard input the child gets: our pipe's read end, or /dev/null without input.
bool makeInput(const ProgramRun& run, Pipe& in) {
  if (run.input) return makePipe(in);
  in.read.adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return in.read.get() >= 0;
}

ProgramResult finish(pid_t pid, bool ended, ProgramResult result) {
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run) {
  Launch launch;
  Pipe in, out, err, report;
  if (!prepare(run, launch) || !makeInput(run, in) || !makePipe(out) || !makePipe(err) ||
      !makePipe(report)) {
    return {};
  }
  // Our end of standard input must not block the pump, and a child that exits early must not
  // kill us with SIGPIPE.
  if (in.write.get() >= 0) ::fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);

  const std::optional<pid_t> pid =
      start(launch, {in.read.get(), out.write.get(), err.write.get(), report.write.get()}, report);
  in.read.reset();
  out.write.reset();
  err.write.reset();
  if (!pid) return {};

  Streams streams{in.write, run.input ? std::string_view(*run.input) : std::string_view(), out.read,
                  err.read};
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(run.timeoutSeconds * 1000));
  ProgramResult result;
  const bool ended = pump(run, streams, result, deadline);
  return finish(*pid, ended, std::move(result));
}

}  // namespace platform::test_support
