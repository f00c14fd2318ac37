// The built promptrelay on a machine whose accessibility service never trusts it. The program
// runs with the desktop's services taken out of its environment, so the test holds inside a
// desktop session too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/run_program.h"

namespace {

using platform::test_support::ProgramResult;
using platform::test_support::runProgram;

// The program's arguments behind env(1), which removes what would lead it to a session bus, an
// accessibility bus or a display.
std::vector<std::string> withoutDesktop(const std::vector<std::string>& args) {
  std::vector<std::string> all = {
      "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", "-u", "DISPLAY", PROMPTRELAY_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

TEST(PromptrelayBinaryTest, AnUntrustedRunWritesNotAxTrustedAndExitsOne) {
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"web"}, {"--web"}, {"web", "debug", "nosend", "nonewchat"}, {"anything", "else"}};
  for (const auto& args : commandLines) {
    const ProgramResult result = runProgram({.path = "/usr/bin/env", .args = withoutDesktop(args)});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.out, "{\"ok\":false,\"error\":\"not_ax_trusted\"}\n");
    EXPECT_EQ(result.err, "[promptrelay] ERROR: not_ax_trusted\n");
  }
}

TEST(PromptrelayBinaryTest, StandardInputIsNotRead) {
  const ProgramResult result = runProgram(
      {.path = "/usr/bin/env", .args = withoutDesktop({"web"}), .input = std::string("web\n")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "{\"ok\":false,\"error\":\"not_ax_trusted\"}\n");
}

}  // namespace
