// A child process with three pipes, driven by poll.
#include "neighbour-search/tests/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace vecscan::testing {
namespace {

// A descriptor of -1 means closed; the loop in runChild uses this to tell which streams are still
// open.
struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec keeps the original pipe ends out of the program being run. A leaked write end of
  // standard input would keep the child from ever seeing its end.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a repeated close harmless, and prevents closing an unrelated file that has
// since been given the same number.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is available; false at the end of the stream.
bool drain(int fd, std::string& target) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof(buffer));
  // An interrupted or empty read is not the end of the stream; the caller simply polls again.
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // A read of 0 bytes is the end of the stream, and any other error is treated the same way.
  if (got <= 0) return false;
  target.append(buffer, static_cast<size_t>(got));
  return true;
}

// The first `count` of the CPUs this process may run on (all of them when it may run on fewer).
cpu_set_t firstCpus(int count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof(allowed), &allowed) != 0) std::abort();
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  // Takes allowed CPUs in ascending order: with 2, 5 and 7 allowed and a count of 2, it chooses 2
  // and 5.
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen);
  }
  return chosen;
}

// Forks and runs the program; between fork and exec only async-signal-safe calls, since the
// test process has threads of its own.
pid_t spawn(const ChildRun& run, const Pipe& in, const Pipe& out, const Pipe& err) {
  // The argument list, the folder and the CPU set are prepared before the fork, because building
  // them may allocate memory, which the child must not do.
  std::vector<char*> argv{const_cast<char*>(run.path.c_str()), nullptr};
  const char* folder = run.workingDirectory ? run.workingDirectory->c_str() : nullptr;
  const std::optional<cpu_set_t> cpus =
      run.cpus ? std::optional<cpu_set_t>(firstCpus(*run.cpus)) : std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid > 0) return pid;
  // Applied after the fork, so the limit binds the child and not the test process. A failed step
  // in the child exits with 127.
  if (run.addressSpaceLimit) {
    const rlimit limit{*run.addressSpaceLimit, *run.addressSpaceLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
  }
  if (cpus && ::sched_setaffinity(0, sizeof(*cpus), &*cpus) != 0) ::_exit(127);
  if (folder != nullptr && ::chdir(folder) != 0) ::_exit(127);
  // The duplicates at 0, 1 and 2 do not inherit close-on-exec, so they survive the exec while the
  // originals close.
  if (::dup2(in.read, 0) < 0 || ::dup2(out.write, 1) < 0 || ::dup2(err.write, 2) < 0) ::_exit(127);
  ::execve(run.path.c_str(), argv.data(), environ);
  ::_exit(127);
}

}  // namespace

ChildResult runChild(const ChildRun& run) {
  // A write to a child that has gone must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  Pipe in = makePipe();
  Pipe out = makePipe();
  Pipe err = makePipe();
  const pid_t pid = spawn(run, in, out, err);
  // The parent gives up the child's ends. If it kept the write ends, reading the outputs would
  // never reach the end, and the loop below would not finish.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  ChildResult result;
  size_t written = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(run.timeoutSeconds);
  bool killed = false;
  bool acted = false;
  // Runs until both outputs have ended, so everything written before the exit is collected before
  // the child is waited for.
  while (out.read >= 0 || err.read >= 0) {
    // The search covers all output so far, so a text split over two reads is still found.
    if (run.actAfter && !acted && result.out.find(*run.actAfter) != std::string::npos) {
      run.action();
      acted = true;
    }
    // An empty text is found at position 0 straight away, so the input then closes as soon as it
    // is written.
    if (run.closeInputAfter && written == run.input.size() &&
        result.out.find(*run.closeInputAfter) != std::string::npos) {
      closeFd(in.write);
    }
    std::vector<pollfd> fds;
    if (out.read >= 0) fds.push_back({out.read, POLLIN, 0});
    if (err.read >= 0) fds.push_back({err.read, POLLIN, 0});
    // Input is polled only while some is left; an idle writable pipe would otherwise wake every
    // poll at once.
    if (in.write >= 0 && written < run.input.size()) fds.push_back({in.write, POLLOUT, 0});
    // After the kill the loop goes on, draining what the pipes still hold until they end.
    if (std::chrono::steady_clock::now() > deadline && !killed) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
    // The wait of at most 100 ms lets the deadline be checked even when the child is silent.
    if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
    for (const pollfd& fd : fds) {
      if (fd.revents == 0) continue;
      if (fd.fd == in.write) {
        const ssize_t sent =
            ::write(in.write, run.input.data() + written, run.input.size() - written);
        if (sent > 0) written += static_cast<size_t>(sent);
        // When the child no longer reads, the rest of the input is counted as written, which stops
        // further attempts.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) written = run.input.size();
      } else if (fd.fd == out.read && !drain(out.read, result.out)) {
        closeFd(out.read);
      } else if (fd.fd == err.read && !drain(err.read, result.err)) {
        closeFd(err.read);
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Input is closed only after the child has ended, unless closeInputAfter closed it earlier.
  closeFd(in.write);
  // A child killed at the deadline keeps exitStatus -1 and reports SIGKILL in termSignal.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  return result;
}

}  // namespace vecscan::testing
