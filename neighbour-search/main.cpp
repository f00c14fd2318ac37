// vecscan: reads the job line, watches standard input, runs the job.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "neighbour-search/job.h"
#include "neighbour-search/search.h"
#include "neighbour-search/vecscan.h"

namespace {

// The BLAS library reads its thread count from the environment when it starts, before main,
// and would start a thread per CPU that vecscan never uses (its workers call it one thread
// each). This runs before the library's start-up: a constructor of priority 101 comes before
// those of default priority in a statically linked program.
[[gnu::constructor(101)]] void askBlasForOneThread() {
  ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
}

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

// Reads and discards standard input; when it ends, the whole process ends at once with
// status 0, whatever the job is doing: the host cancels a job by closing our input.
void watchStdin(bool alreadyEnded) {
  std::thread([alreadyEnded] {
    char buffer[65536];
    while (!alreadyEnded) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
    }
    ::_exit(0);
  }).detach();
}

}  // namespace

int main() {
  vecscan::useSingleThreadedBlas();
  const FirstInput input = readUntilLineFeed();
  std::optional<std::string_view> line;
  if (!input.bytes.empty()) line = vecscan::firstLine(input.bytes);
  platform::FdSink out(STDOUT_FILENO);
  platform::FdSink err(STDERR_FILENO);
  platform::Streams io{out, err};
  const int status = vecscan::run(line, io, [&input] { watchStdin(input.ended); });
  // Leave at once: the watcher thread may still be reading, and nothing is left to flush.
  ::_exit(status);
}
