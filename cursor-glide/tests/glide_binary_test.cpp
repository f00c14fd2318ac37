// The built glidepoint programs: usage errors and a full run on a machine without input events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/run_program.h"

namespace {

using platform::test_support::ProgramResult;
using platform::test_support::runProgram;

const std::string EVEN_USAGE =
    "Usage: glidepoint <targetX> <targetY> [steps] [stepDelay] [preClickDelay] "
    "[clickHoldDuration] [doClick]\n";
// The eased build prints the same program name but offers no [doClick], since it clicks whatever
// that argument says.
const std::string EASED_USAGE =
    "Usage: glidepoint <targetX> <targetY> [steps] [stepDelay] [preClickDelay] "
    "[clickHoldDuration]\n";

TEST(GlideBinaryTest, BadCommandLinesPrintTheUsageLineAndExitOne) {
  // In turn: no target, no y, a number with trailing text, and leading white space, which strtod
  // alone would skip but parseDouble refuses.
  const std::vector<std::vector<std::string>> bad = {{}, {"5"}, {"1x", "2"}, {" 1", "2"}};
  for (const auto& args : bad) {
    for (const auto& [path, usage] :
         {std::pair{GLIDEPOINT_PATH, EVEN_USAGE}, std::pair{GLIDEPOINT_EASE_PATH, EASED_USAGE}}) {
      const ProgramResult result = runProgram({.path = path, .args = args});
      EXPECT_EQ(result.exitStatus, 0 + 1) << path;
      EXPECT_EQ(result.err, usage);
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(GlideBinaryTest, AGlideWithoutAnInputServiceStillEndsWithStatusZero) {
  for (const char* path : {GLIDEPOINT_PATH, GLIDEPOINT_EASE_PATH}) {
    // Two moves with every delay at zero, so the run never sleeps; doClick is left out, so both
    // builds also go through the click.
    const ProgramResult result =
        runProgram({.path = path, .args = {"10", "20", "2", "0", "0", "0"}});
    // Only arguments that fail to parse give status 1; glide ignores whether an event was posted.
    EXPECT_EQ(result.exitStatus, 0) << path;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
