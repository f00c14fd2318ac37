// Tests of the POSIX child processes against /bin/sh: output read as it comes, the end, the
// stop of the reading, and programs that cannot start.
#include "platform/posix/posix_child_process.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/descriptors.h"

namespace platform {
namespace {

constexpr double WAIT_SECONDS = 60;  // only reached when something is broken

// Collects a child's output from its reading thread.
class Collected {
 public:
  OutputHandler handler() {
    return [this](std::string_view chunk) {
      {
        const std::lock_guard lock(mutex_);
        text_.append(chunk);
      }
      grew_.notify_all();
    };
  }
  // Waits until the text holds `size` bytes at least; the text then.
  std::string waitForSize(size_t size) {
    return waitUntil([&] { return text_.size() >= size; });
  }
  // Waits until the text holds a whole line; the text then.
  std::string waitForLine() {
    return waitUntil([&] { return text_.find('\n') != std::string::npos; });
  }

 private:
  template <typename Predicate>
  std::string waitUntil(Predicate done) {
    std::unique_lock lock(mutex_);
    grew_.wait_for(lock, std::chrono::duration<double>(WAIT_SECONDS), done);
    return text_;
  }

  std::mutex mutex_;
  std::condition_variable grew_;
  std::string text_;
};

TEST(PosixChildProcesses, OutputAndErrorsShareOnePipeAndArgumentsArriveWhole) {
  const auto children = makePosixChildProcesses();
  Collected output;
  // $0 is the argument after the script: the one with spaces arrives as one.
  ChildStart started = children->startWithOutput(
      "/bin/sh", {"-c", "printf 'out:%s;' \"$0\"; printf 'err;' >&2; printf 'end'", "a b"},
      output.handler());
  ASSERT_NE(started.child, nullptr) << started.error;
  EXPECT_EQ(started.error, "");
  EXPECT_EQ(output.waitForSize(15), "out:a b;err;end");
  started.child->wait();
}

TEST(PosixChildProcesses, AProgramThatCannotStartGivesTheSystemsDescription) {
  const auto children = makePosixChildProcesses();
  Collected output;
  const ChildStart started =
      children->startWithOutput("/nonexistent/log", {"stream"}, output.handler());
  EXPECT_EQ(started.child, nullptr);
  EXPECT_EQ(started.error, "No such file or directory");
  EXPECT_EQ(children->runForOutput("/nonexistent/ps", {}), std::nullopt);
}

// Runs a /bin/sh script that first prints a process id, and gives that id (-1 when none came);
// the child is waited for when `waitForEnd`, and its handle is gone when this returns.
pid_t pidPrintedBy(ChildProcesses& children, const std::string& script, bool waitForEnd) {
  Collected output;
  const ChildStart started = children.startWithOutput("/bin/sh", {"-c", script}, output.handler());
  if (!started.child) return -1;
  const std::string line = output.waitForLine();
  if (waitForEnd) started.child->wait();
  return line.empty() ? -1 : std::stoi(line);
}

// The child ends, but a process it started keeps the pipe open: the handle still goes at once,
// and a child not waited for is killed and reaped with its handle.
TEST(PosixChildProcesses, TheHandleStopsTheReadingAndEndsAChildNotWaitedFor) {
  const auto children = makePosixChildProcesses();
  const pid_t grandchild = pidPrintedBy(*children, "sleep 600 & echo $!", true);
  ASSERT_GT(grandchild, 0);
  ::kill(grandchild, SIGKILL);

  const pid_t notWaitedFor = pidPrintedBy(*children, "echo $$; exec sleep 600", false);
  ASSERT_GT(notWaitedFor, 0);
  // Killed and reaped: the pid names no process any more.
  EXPECT_NE(::kill(notWaitedFor, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PosixChildProcesses, RunForOutputGivesStandardOutputWithThePathAsArgumentZero) {
  const auto children = makePosixChildProcesses();
  EXPECT_EQ(children->runForOutput("/bin/sh", {"-c", "printf '%s|' \"$0\""}), "/bin/sh|");
  EXPECT_EQ(children->runForOutput("/bin/sh", {"-c", "exit 3"}), "");
}

// Writes everything into a pipe, closes it, and reads it back as a child's reading thread does.
TEST(ReadStream, HandsOverEveryByteInOrderUntilTheEnd) {
  PipeOutcome data = openPipe();
  PipeOutcome stop = openPipe();
  ASSERT_TRUE(data.pipe && stop.pipe);
  std::string written;
  for (int i = 0; i < 1000; ++i)
    written += "line " + std::to_string(i) + "\n";
  std::thread writer([&] {
    ASSERT_EQ(::write(data.pipe->writeEnd.get(), written.data(), written.size()),
              static_cast<ssize_t>(written.size()));
    data.pipe->writeEnd.reset();
  });
  std::string read;
  readStream(data.pipe->readEnd.get(), stop.pipe->readEnd.get(),
             [&read](std::string_view chunk) { read.append(chunk); });
  writer.join();
  EXPECT_EQ(read, written);
}

}  // namespace
}  // namespace platform
