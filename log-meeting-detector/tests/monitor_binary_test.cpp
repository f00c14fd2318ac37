// Black-box tests of the built program: the launch failure of the shipped binary, and, with a
// stand-in log tool, the end of the child and the signal handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "log-meeting-detector/tests/test_support.h"
#include "platform/testing/run_program.h"

namespace earshot {
namespace {

using platform::test_support::ProgramResult;
using platform::test_support::ProgramRun;
using platform::test_support::runProgram;

const std::string STARTED_LINE = "[earshot-monitor] started (AX trusted: false)\n";

class ShippedBinary : public ::testing::TestWithParam<std::vector<std::string>> {};

// With no sound server either (PULSE_SERVER names a socket that is not there), the second line
// names both missing intakes, with the sound-server library's reason.
TEST_P(ShippedBinary, WithoutTheLogToolOrASoundServerWritesTwoLinesAndEndsWithStatusOne) {
  if (::access("/usr/bin/log", F_OK) == 0) GTEST_SKIP() << "this machine has /usr/bin/log";
  const testing::TempDir dir;
  const ProgramResult result =
      runProgram(ProgramRun{EARSHOT_MONITOR_PATH,
                            GetParam(),
                            std::nullopt,
                            {"PULSE_SERVER=unix:" + dir.path() + "/none"}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  const std::string failure =
      "Failed to launch /usr/bin/log: No such file or directory; no sound server either: ";
  ASSERT_TRUE(result.err.starts_with(STARTED_LINE + failure)) << result.err;
  const std::string reason = result.err.substr(STARTED_LINE.size() + failure.size());
  EXPECT_GT(reason.size(), 1u);
  EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "one line";
}

INSTANTIATE_TEST_SUITE_P(Arguments, ShippedBinary,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--verbose"},
                                           std::vector<std::string>{"--config",
                                                                    "{\"startCooldownMs\":0}",
                                                                    "--verbose"}));

// Runs the program built with the stand-in log tool, which is this script.
ProgramResult runWithStandIn(const std::string& script, std::vector<std::string> args = {}) {
  testing::writeScript(EARSHOT_STAND_IN_LOG_TOOL, script);
  return runProgram(ProgramRun{EARSHOT_STAND_IN_MONITOR_PATH, std::move(args)});
}

TEST(StandInBinary, TheEndOfTheLogToolEndsTheProgramWithStatusZero) {
  for (const std::string status : {"0", "3"}) {
    const ProgramResult result = runWithStandIn(
        "#!/bin/sh\n"
        "echo '{\"eventMessage\":\"BuiltInMicrophoneDevice client 1 (pid 1)\"}'\n"
        "echo '{\"eventMessage\":\"MicrophoneDevice PerformStartIO\"}'\n"
        "exit " +
        status + "\n");
    EXPECT_EQ(result.exitStatus, 0) << "log tool status " << status;
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, STARTED_LINE);
  }
}

// The stand-in asks its parent to stop, then waits until the parent has gone. The program
// cannot end through its child here: only the signal handler can end it.
std::string signallingStandIn(const std::string& signal, const std::string& marker) {
  return "#!/bin/sh\n"
         "trap 'echo signalled > \"" +
         marker +
         "\"' TERM INT\n"
         "kill -" +
         signal +
         " $PPID\n"
         "while kill -0 $PPID 2>/dev/null; do sleep 0.01; done\n";
}

TEST(StandInBinary, SigtermAndSigintEndTheProgramWithStatusZeroAndLeaveTheChildAlone) {
  const testing::TempDir dir;
  for (const std::string signal : {"TERM", "INT"}) {
    const std::string marker = dir.path() + "/signalled-" + signal;
    const ProgramResult result = runWithStandIn(signallingStandIn(signal, marker), {"--verbose"});
    EXPECT_EQ(result.exitStatus, 0) << signal;
    EXPECT_EQ(result.termSignal, 0) << signal;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, STARTED_LINE);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the log tool was signalled";
  }
}

}  // namespace
}  // namespace earshot
