// The built winscribe program: on a machine without a trusted accessibility service every run
// ends with the permission envelope and status 1. The program runs with the desktop's services
// taken out of its environment, so the test holds inside a desktop session too.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/run_program.h"

namespace {

using platform::test_support::ProgramResult;
using platform::test_support::runProgram;

// The program's arguments behind env(1), which removes what would lead it to a session bus, an
// accessibility bus or a display.
std::vector<std::string> withoutDesktop(const std::vector<std::string>& args) {
  std::vector<std::string> all = {
      "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", "-u", "DISPLAY", WINSCRIBE_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// On Linux the message names the step that switches the accessibility bus on.
const std::string PERMISSION_ENVELOPE =
    "{\"success\":false,\"error\":\"Accessibility permission required: switch the accessibility "
    "bus on (gsettings set org.gnome.desktop.interface toolkit-accessibility true) and restart "
    "the application.\"}\n";

TEST(WinscribeBinaryTest, WithoutTrustEveryRunPrintsThePermissionEnvelope) {
  const std::vector<std::vector<std::string>> ARGS = {
      {},
      {"Safari"},
      {"--app", "--json", "--markdown"},
      {"--debug", "--visible-only", "NoSuchApp \"quoted\""},
  };
  for (const auto& args : ARGS) {
    const ProgramResult result = runProgram({.path = "/usr/bin/env", .args = withoutDesktop(args)});
    EXPECT_EQ(result.exitStatus, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.out, PERMISSION_ENVELOPE);
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
