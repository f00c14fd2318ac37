// Runs a built program as a child process for black-box tests and collects what it wrote.
#pragma once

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
  std::vector<std::string> args;      // without the program path
  std::optional<std::string> input;   // written to standard input, which then closes;
                                      // absent: standard input is /dev/null
  std::vector<std::string> extraEnv;  // NAME=VALUE added to the inherited environment, each
                                      // replacing a variable of that name
  double timeoutSeconds = 60;         // the child is killed after this
};

// Starts the program without a shell, feeds its input, reads both outputs to their end and
// waits for it.
ProgramResult runProgram(const ProgramRun& run);

}  // namespace platform::test_support
