// The built promptrelay on a machine whose accessibility service never trusts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/run_program.h"

namespace {

using platform::fake::ProgramResult;
using platform::fake::runProgram;

TEST(PromptrelayBinaryTest, AnUntrustedRunWritesNotAxTrustedAndExitsOne) {
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"web"}, {"--web"}, {"web", "debug", "nosend", "nonewchat"}, {"anything", "else"}};
  for (const auto& args : commandLines) {
    const ProgramResult result = runProgram({.path = PROMPTRELAY_PATH, .args = args});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.out, "{\"ok\":false,\"error\":\"not_ax_trusted\"}\n");
    EXPECT_EQ(result.err, "[promptrelay] ERROR: not_ax_trusted\n");
  }
}

TEST(PromptrelayBinaryTest, StandardInputIsNotRead) {
  const ProgramResult result =
      runProgram({.path = PROMPTRELAY_PATH, .args = {"web"}, .input = std::string("web\n")});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "{\"ok\":false,\"error\":\"not_ax_trusted\"}\n");
}

}  // namespace
