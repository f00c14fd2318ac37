// Tests of the responsibility look-up and the owning-bundle rule.
#include "audio-meeting-detector/owning_bundle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio-meeting-detector/tests/test_support.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_system_functions.h"
#include "platform/posix/posix_system_functions.h"

// Exported from the test program (ENABLE_EXPORTS), so the look-up by name can find it.
extern "C" platform::Pid huddleprobe_test_responsible_for_pid(platform::Pid pid) {
  // The offset makes the answer differ from the argument, so a look-up that merely handed the pid
  // back would be noticed.
  return pid + 1000;
}

namespace huddle {
namespace {

using platform::RunningApplication;
using platform::fake::CallKind;
using platform::fake::FakeDesktop;
using testing::FakeResponsibility;

TEST(LookUpResponsibleForPid, FindsNothingOnASystemWithoutTheFunction) {
  // Linux C libraries have no responsibility function.
  const auto symbols = platform::makePosixSystemFunctions();
  EXPECT_FALSE(lookUpResponsibleForPid(*symbols).has_value());
  EXPECT_FALSE(lookUpResponsibleForPid(*symbols, "huddleprobe_test_no_such_function").has_value());
}

// Goes through the real symbol look-up of the running program. It depends on the function above
// having C linkage, so that its symbol is the plain name, and on the test program exporting it.
TEST(LookUpResponsibleForPid, FindsAnExportedFunctionByNameAndCallsIt) {
  const auto symbols = platform::makePosixSystemFunctions();
  const std::optional<ResponsibleForPid> found =
      lookUpResponsibleForPid(*symbols, "huddleprobe_test_responsible_for_pid");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)(7), 1007);
  // A negative pid must reach the function unchanged, because resolveOwningBundle() also asks for
  // pid -1: -1 + 1000 gives 999.
  EXPECT_EQ((*found)(-1), 999);
}

// Calls without a symbol argument, so the default name is what gets tested. The first miss is not
// remembered: the second call asks again and finds the function added in between, which is why the
// name is recorded twice.
TEST(LookUpResponsibleForPid, AsksTheSystemForTheResponsibilityFunctionByItsName) {
  platform::fake::FakeSystemFunctions symbols;
  EXPECT_FALSE(lookUpResponsibleForPid(symbols).has_value());
  symbols.addPidFunction(RESPONSIBILITY_SYMBOL, [](platform::Pid pid) { return pid * 2; });
  const std::optional<ResponsibleForPid> found = lookUpResponsibleForPid(symbols);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)(21), 42);
  EXPECT_EQ(symbols.lookedUp(),
            (std::vector<std::string>{RESPONSIBILITY_SYMBOL, RESPONSIBILITY_SYMBOL}));
}

constexpr platform::Pid CHROME_PID = 600;
// Not registered as a running application in the fixture, so Chrome's identifier can be reached
// only through the responsible process.
constexpr platform::Pid HELPER_PID = 601;
const std::optional<std::string> HELPER_BUNDLE = "com.google.Chrome.helper";

// One row of the rule: what the responsibility function answers for `pid`, the identifier that
// must result, and whether the workspace may be asked on the way.
struct Resolution {
  const char* what;
  platform::Pid pid;
  std::optional<std::string> rawBundle;
  std::optional<platform::Pid> responsible;  // absent: the process is responsible for itself
  std::optional<std::string> expected;
  bool asksWorkspace;
};

// The desktop knows processes 600, 700, 701 and 2. Process 650 is deliberately not among them, so
// the cases use it as a responsible process that has exited.
class ResolveOwningBundle : public ::testing::Test {
 protected:
  ResolveOwningBundle() {
    desktop.addRunningApplication(RunningApplication{CHROME_PID, "com.google.Chrome", "Chrome"});
    desktop.addRunningApplication(RunningApplication{700, std::nullopt, "No bundle"});
    desktop.addRunningApplication(RunningApplication{701, "", "Empty bundle"});
    // Process 2 is the lowest id accepted as an answer, so this entry tests the boundary: 2 is
    // looked up, while 1 and 0 fall back to the raw identifier.
    desktop.addRunningApplication(RunningApplication{2, "org.example.two", "Pid two"});
  }

  FakeDesktop desktop;
  FakeResponsibility responsibility;
};

TEST_F(ResolveOwningBundle, PrefersTheResponsibleApplicationsBundleAndFallsBackToTheRawOne) {
  const std::vector<Resolution> cases{
      {"helper of Chrome", HELPER_PID, HELPER_BUNDLE, CHROME_PID, "com.google.Chrome", true},
      {"no raw bundle, responsible Chrome", HELPER_PID, std::nullopt, CHROME_PID,
       "com.google.Chrome", true},
      {"responsible for itself", CHROME_PID, "com.google.Chrome.self", std::nullopt,
       "com.google.Chrome.self", false},
      {"responsible process exited", HELPER_PID, HELPER_BUNDLE, 650, HELPER_BUNDLE, true},
      {"responsible exited, no raw bundle", HELPER_PID, std::nullopt, 650, std::nullopt, true},
      {"responsible without bundle", HELPER_PID, HELPER_BUNDLE, 700, HELPER_BUNDLE, true},
      {"responsible with empty bundle", HELPER_PID, HELPER_BUNDLE, 701, HELPER_BUNDLE, true},
      {"answer 1", HELPER_PID, HELPER_BUNDLE, 1, HELPER_BUNDLE, false},
      {"answer 0", HELPER_PID, HELPER_BUNDLE, 0, HELPER_BUNDLE, false},
      {"answer -1", HELPER_PID, HELPER_BUNDLE, -1, HELPER_BUNDLE, false},
      {"answer 2 is a process", HELPER_PID, HELPER_BUNDLE, 2, "org.example.two", true},
      {"unknown pid, responsible Chrome", -1, std::nullopt, CHROME_PID, "com.google.Chrome", true},
      {"unknown pid, no answer", -1, HELPER_BUNDLE, std::nullopt, HELPER_BUNDLE, false},
  };
  for (const Resolution& resolution : cases) {
    SCOPED_TRACE(resolution.what);
    // Starts each case with an empty answer table and an empty record of questions; otherwise
    // answers for HELPER_PID would carry over from one row to the next.
    responsibility = FakeResponsibility{};
    if (resolution.responsible)
      responsibility.responsible[resolution.pid] = *resolution.responsible;
    desktop.clearCalls();
    EXPECT_EQ(resolveOwningBundle(resolution.pid, resolution.rawBundle, responsibility.function(),
                                  desktop),
              resolution.expected);
    // The function is asked exactly once and with the pid as given, even when that is -1.
    EXPECT_EQ(responsibility.asked, std::vector<platform::Pid>{resolution.pid});
    const std::vector<platform::fake::DesktopCall> lookups =
        desktop.calls(CallKind::runningApplicationByPid);
    // The workspace is asked only for an answer of at least 2 that differs from the pid itself.
    // The size is asserted first because the next line indexes the list.
    if (resolution.asksWorkspace) {
      ASSERT_EQ(lookups.size(), 1U);
      EXPECT_EQ(lookups[0].pid, *resolution.responsible);
    } else {
      EXPECT_TRUE(lookups.empty());
    }
  }
}

// Without a responsibility function the raw identifier is the result even when it is absent, and
// neither a known nor an unknown pid leads to a workspace look-up.
TEST_F(ResolveOwningBundle, WithoutTheFunctionGivesTheRawBundleAndAsksNobody) {
  // The absent value is spelled with its full type because both elements of the braced list must
  // have the same type for the loop to compile.
  for (const std::optional<std::string>& raw : {HELPER_BUNDLE, std::optional<std::string>()}) {
    EXPECT_EQ(resolveOwningBundle(HELPER_PID, raw, std::nullopt, desktop), raw);
    EXPECT_EQ(resolveOwningBundle(-1, raw, std::nullopt, desktop), raw);
  }
  EXPECT_TRUE(desktop.calls().empty());
}

}  // namespace
}  // namespace huddle
