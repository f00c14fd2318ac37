// vecscan: reads the job line, watches standard input, runs the job.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "neighbour-search/job.h"
#include "neighbour-search/search.h"
#include "neighbour-search/vecscan.h"
#include "platform/files.h"

namespace {

// Standard input up to its first line feed (or its end), and whether its end was reached.
struct FirstInput {
  std::string bytes;
  bool ended = false;
};

FirstInput readUntilLineFeed() {
  FirstInput input;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      input.ended = true;
      return input;
    }
    // Only the new bytes are searched: a long job line must not cost quadratic time.
    const std::string_view added(buffer, static_cast<size_t>(got));
    input.bytes.append(added);
    if (added.find('\n') != std::string_view::npos) return input;
  }
}

constexpr std::string_view CANCELLED = "job cancelled: standard input closed\n";

// Claimed by whichever way of ending the process comes first (the job's own end, the stdin
// watcher, a file cut short), so that standard error carries one message at most and the
// status is the one that message belongs to. Lock-free: the SIGBUS handler claims it too.
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "claimed from a signal handler");

// Waits for the way of ending that claimed `ending` first to end the process.
[[noreturn]] void giveWay() {
  while (true)
    ::pause();
}

void writeError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// Standard error for the job: its failure message claims the end of the process first.
class ErrorSink final : public platform::OutputSink {
 public:
  void write(std::string_view text) override {
    if (ending.exchange(true)) giveWay();
    writeError(text);
  }
};

// Reads and discards standard input; when it ends, the whole process ends at once with
// status 0, whatever the job is doing: the host cancels a job by closing our input. The
// cancellation is said on standard error, since `vecscan < job` ends this way too, and an
// answer being written is removed.
void watchStdin(bool alreadyEnded) {
  std::thread([alreadyEnded] {
    char buffer[65536];
    while (!alreadyEnded) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
    }
    if (ending.exchange(true)) return;  // the job is ending by itself
    platform::removePendingTemporary();
    writeError(CANCELLED);
    ::_exit(0);
  }).detach();
}

// A read of a mapped input file that was cut short while the job ran: the run ends with that
// file's message, as if it had been short from the start; the answer at `out` is left as it
// was. A fault elsewhere is a fault of the program, and takes the default action.
void onBusError(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const char* message = platform::faultMessageFor(info->si_addr);
  if (message == nullptr) {
    ::signal(SIGBUS, SIG_DFL);
    return;  // the faulting read runs again, now under the default action
  }
  if (ending.exchange(true)) giveWay();
  platform::removePendingTemporary();
  writeError(message);
  writeError("\n");
  ::_exit(vecscan::EXIT_FILES);
}

// Memory that ran out, on any thread: the run ends with "out of memory", as a job too large for
// the machine. Installed as the new-handler, so that a failed allocation never returns (and
// never throws) into the search.
void onOutOfMemory() {
  if (ending.exchange(true)) giveWay();
  platform::removePendingTemporary();
  writeError(vecscan::OUT_OF_MEMORY);
  writeError("\n");
  ::_exit(vecscan::EXIT_FILES);
}

void handleBusErrors() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

int main() {
  handleBusErrors();
  std::set_new_handler(onOutOfMemory);
  const FirstInput input = readUntilLineFeed();
  std::optional<std::string_view> line;
  if (!input.bytes.empty()) line = vecscan::firstLine(input.bytes);
  platform::FdSink out(STDOUT_FILENO);
  ErrorSink err;
  platform::Streams io{out, err};
  const int status = vecscan::run(line, io, [&input] { watchStdin(input.ended); });
  // A failure claimed the end when it wrote its message; a finished job claims it now, unless
  // the watcher or a bus error came first and is ending the process its own way.
  if (ending.exchange(true) && status == vecscan::EXIT_DONE) giveWay();
  // Leave at once: the watcher thread may still be reading, and nothing is left to flush.
  ::_exit(status);
}
