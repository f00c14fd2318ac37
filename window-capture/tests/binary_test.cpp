// The built winscribe program: on a machine without a trusted accessibility service every run
// ends with the permission envelope and status 1.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/run_program.h"

namespace {

using platform::fake::ProgramResult;
using platform::fake::runProgram;

const std::string PERMISSION_ENVELOPE =
    "{\"success\":false,\"error\":\"Accessibility permission required: System Settings "
    "\xE2\x86\x92 Privacy & Security \xE2\x86\x92 Accessibility \xE2\x86\x92 add Terminal.\"}\n";

TEST(WinscribeBinaryTest, WithoutTrustEveryRunPrintsThePermissionEnvelope) {
  const std::vector<std::vector<std::string>> ARGS = {
      {},
      {"Safari"},
      {"--app", "--json", "--markdown"},
      {"--debug", "--visible-only", "NoSuchApp \"quoted\""},
  };
  for (const auto& args : ARGS) {
    const ProgramResult result = runProgram({.path = WINSCRIBE_PATH, .args = args});
    EXPECT_EQ(result.exitStatus, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.out, PERMISSION_ENVELOPE);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
