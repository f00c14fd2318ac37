// Tests of the POSIX process look-ups against this process, a child, and made-up inputs.
#include "platform/posix/posix_processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_child_processes.h"

namespace platform {
namespace {

// The name the kernel keeps for this process, which is what ps prints as its command.
std::string ownCommandName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  // Reads up to the line break, which is left out of the name.
  std::getline(comm, name);
  return name;
}

// A child that renames itself and then waits to be killed; killed and reaped on destruction.
class RenamedChild {
 public:
  // Returns only after the child has renamed itself: the child sends one byte after the rename,
  // and the parent blocks until it arrives. If the pipe, the fork or that byte fails, pid() is -1,
  // so a test must check it first.
  explicit RenamedChild(const char* name) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and _exit.
      prctl(PR_SET_NAME, name, 0, 0, 0);
      char ready = 1;
      if (write(fds[1], &ready, 1) != 1) _exit(1);
      // A handled signal makes pause return, so the loop is what keeps the child waiting.
      for (;;)
        pause();
    }
    // Must come before the read: with this end still open here, a child that died early would
    // leave the parent blocked, as the pipe would never report its end.
    close(fds[1]);
    char ready = 0;
    if (pid_ > 0 && read(fds[0], &ready, 1) != 1) pid_ = -1;
    close(fds[0]);
  }
  // A copy would kill and reap the same pid again, when it may already name another process.
  RenamedChild(const RenamedChild&) = delete;
  RenamedChild& operator=(const RenamedChild&) = delete;
  ~RenamedChild() { stop(); }

  pid_t pid() const { return pid_; }
  void stop() {
    // Kill with -1 would signal every process it may reach, and after the reaping the pid may have
    // been given out again.
    if (pid_ <= 0 || stopped_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // A killed child keeps its pid as a zombie until it is waited for; the checks after stop()
    // need the pid gone.
    waitpid(pid_, &status, 0);
    stopped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

TEST(PosixProcessesTest, OwnProcess) {
  std::unique_ptr<Processes> processes = makePosixProcesses();

  EXPECT_TRUE(processes->isAlive(getpid()));
  EXPECT_EQ(processes->parentPid(getpid()), getppid());
  EXPECT_EQ(processes->executableName(getpid()), ownCommandName());
}

TEST(PosixProcessesTest, ChildWithParenthesesAndSpacesInItsName) {
  std::unique_ptr<Processes> processes = makePosixProcesses();
  // The name imitates the text that follows a name in the stat line: a parser that stopped at the
  // first closing parenthesis would read state S and parent 1. Its 11 characters fit the 15 the
  // kernel keeps.
  RenamedChild child(" x) S 1 (y ");
  ASSERT_GT(child.pid(), 0);

  EXPECT_TRUE(processes->isAlive(child.pid()));
  EXPECT_EQ(processes->parentPid(child.pid()), getpid());
  // Spaces at both ends are trimmed, those inside stay.
  EXPECT_EQ(processes->executableName(child.pid()), "x) S 1 (y");

  child.stop();
  EXPECT_FALSE(processes->isAlive(child.pid()));
  EXPECT_EQ(processes->parentPid(child.pid()), std::nullopt);
  EXPECT_EQ(processes->executableName(child.pid()), std::nullopt);
}

TEST(PosixProcessesTest, PidsThatNameNoSingleProcess) {
  std::unique_ptr<Processes> processes = makePosixProcesses();
  // 0 and negative pids would address process groups (or everything) for kill().
  for (pid_t pid : {INT_MAX, 0, -1, -getpid(), INT_MIN}) {
    SCOPED_TRACE(pid);
    // INT_MAX has the form of a pid but lies above the largest one Linux gives out.
    EXPECT_FALSE(processes->isAlive(pid));
    EXPECT_EQ(processes->parentPid(pid), std::nullopt);
    EXPECT_EQ(processes->executableName(pid), std::nullopt);
  }
}

TEST(PosixProcessesTest, ParentPidFromStat) {
  struct Case {
    const char* stat;
    std::optional<pid_t> expected;
  };
  // The parent is the second field after the last closing parenthesis: in the second case that
  // skips 99 and gives 7. A parent of 0 is an answer, unlike a missing or non-numeric field, which
  // gives none.
  const std::vector<Case> cases = {
      {"1234 (bash) S 1200 1234 1234 34816 0", 1200},
      {"1234 (a) S 99 (b) R 7 1 2", 7},
      {"1 (init) S 0 1 1 0 -1", 0},
      {"77 (x)   R   5 6", 5},
      {"77 (x) R", std::nullopt},
      {"77 (x) R abc", std::nullopt},
      {"77 x R 5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stat);
    EXPECT_EQ(parentPidFromStat(c.stat), c.expected);
  }
}

TEST(PosixProcessesTest, ExecutableNameFromPsOutput) {
  struct Case {
    std::string output;
    std::optional<std::string> expected;
  };
  // White space is trimmed at both ends, Unicode kinds included, and a path is kept whole. Nothing
  // left after trimming means no name, and one malformed UTF-8 sequence rejects the entire output.
  const std::vector<Case> cases = {
      {"Browser Helper\n", "Browser Helper"},
      {"  /usr/bin/a b  \r\n", "/usr/bin/a b"},
      {"\t\v\f name\xC2\x85", "name"},           // next line
      {"\xE2\x80\xA8name\xE3\x80\x80", "name"},  // line separator, ideographic space
      {"caf\xC3\xA9\n", "caf\xC3\xA9"},          // non-ASCII kept
      {"a\nb\n", "a\nb"},                        // inner line breaks kept
      {"", std::nullopt},
      {" \n\t", std::nullopt},
      {"name\xFF\n", std::nullopt},        // invalid byte
      {"\xC0\xAFname", std::nullopt},      // overlong form
      {"\xED\xA0\x80name", std::nullopt},  // surrogate
      {"name\xE2\x80", std::nullopt},      // cut-off sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(executableNameFromPsOutput(c.output), c.expected);
  }
}

TEST(PosixProcessesTest, NamesComeFromPsRunWithoutAShell) {
  auto children = std::make_unique<fake::FakeChildProcesses>();
  // Taken before the pointer is moved away; the object itself stays in place, so the test can
  // still script it and read its calls.
  fake::FakeChildProcesses& scripted = *children;
  std::unique_ptr<Processes> processes = makePosixProcesses(std::move(children));
  EXPECT_EQ(processes->executableName(42), std::nullopt);  // ps cannot be started
  scripted.setOutput("/bin/ps", " /usr/lib/helper \n");
  EXPECT_EQ(processes->executableName(43), "/usr/lib/helper");
  // The equals sign with nothing after it gives the column an empty heading, so ps prints the name
  // alone.
  const std::vector<std::string> args43 = {"-p", "43", "-o", "comm="};
  // The failed start for 42 is logged too, which puts the call for 43 at index 1.
  ASSERT_EQ(scripted.calls().size(), 2u);
  EXPECT_EQ(scripted.calls()[1], (fake::ChildCall{"/bin/ps", args43, false}));
}

}  // namespace
}  // namespace platform
