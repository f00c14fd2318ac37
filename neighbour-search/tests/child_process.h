// Runs the built vecscan as a child process whose standard input stays open until it exits,
// since closing it cancels the job.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vecscan::testing {

struct ChildResult {
  int exitStatus = -1;  // the exit status, or -1 when the child did not exit normally
  int termSignal = 0;   // the signal that ended the child, or 0
  std::string out;
  std::string err;
};

struct ChildRun {
  std::string path;
  std::string input;  // written to standard input at the start
  // Standard input closes as soon as the input is written and standard output holds this text
  // (at once for ""); absent: it stays open until the child has exited.
  std::optional<std::string> closeInputAfter;
  double timeoutSeconds = 60;  // the child is killed after this
  // Run once, as soon as standard output holds actAfter.
  std::optional<std::string> actAfter;
  std::function<void()> action;
  std::optional<uint64_t> addressSpaceLimit;  // bytes of address space, for the child alone
  // The child runs on this many of the CPUs allowed at most: each of its threads reserves
  // address space of its own (stack, heap arena, the BLAS library's buffer).
  std::optional<int> cpus;
  std::optional<std::string> workingDirectory;
};

ChildResult runChild(const ChildRun& run);

}  // namespace vecscan::testing
