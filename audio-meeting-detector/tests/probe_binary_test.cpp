// Black-box tests of the built huddleprobe on this machine, whose audio system has no
// per-process objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/run_program.h"

namespace huddle {
namespace {

using platform::test_support::ProgramResult;
using platform::test_support::ProgramRun;
using platform::test_support::runProgram;

class ShippedBinary : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ShippedBinary, ExitsWithStatusTwoAndTheFallbackLine) {
  const ProgramResult result = runProgram(ProgramRun{HUDDLEPROBE_PATH, GetParam()});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.out, "");
  // 2003332927 is the unknown-property status 'who?' of a system without the objects.
  EXPECT_EQ(result.err,
            "[huddleprobe] process object list unavailable (status=2003332927); exiting for "
            "fallback\n");
}

// The program takes no arguments: whatever it is given changes nothing.
INSTANTIATE_TEST_SUITE_P(Arguments, ShippedBinary,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--verbose"},
                                           std::vector<std::string>{"--config", "{}", "x"}));

}  // namespace
}  // namespace huddle
