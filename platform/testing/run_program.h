// Runs a built program as a child process for black-box tests and collects what it wrote.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::test_support {

struct ProgramResult {
  int exitStatus = -1;  // the status passed to exit, or -1 when the child did not exit
  int termSignal = 0;   // the signal that ended the child, or 0
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::string path;
  std::vector<std::string> args;     // without the program path
  std::optional<std::string> input;  // written to standard input at the start;
                                     // absent: standard input is /dev/null
  // Standard input closes once the input is written and standard output holds this text (at
  // once for ""); absent: it stays open until the child has exited.
  std::optional<std::string> closeInputAfter = "";
  std::vector<std::string> extraEnv;  // NAME=VALUE added to the inherited environment, each
                                      // replacing a variable of that name
  double timeoutSeconds = 60;         // the child is killed after this
  // Run once on the calling thread, as soon as standard output holds actAfter.
  std::optional<std::string> actAfter;
  std::function<void()> action;
  std::optional<uint64_t> addressSpaceLimit;  // bytes of address space, for the child alone
  // The child runs on at most this many of the CPUs allowed to the caller (each thread of a
  // child reserves address space of its own: stack, heap arena, library buffers).
  std::optional<int> cpus;
  std::optional<std::string> workingDirectory;
};

// Starts the program without a shell, feeds its input, reads both outputs to their end and
// waits for it. When it cannot be started, the result holds no status and no output.
ProgramResult runProgram(const ProgramRun& run);

}  // namespace platform::test_support
