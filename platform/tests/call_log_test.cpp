// Tests of the fakes' shared call log: a call that a test forbids fails that test the moment it
// is made, on every fake.
#include "platform/fake/call_log.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_audio.h"
#include "platform/fake/fake_child_processes.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_processes.h"

namespace platform::fake {
namespace {

// Each makes one forbidden call on a fresh fake.
void forbiddenDesktopCall() {
  FakeDesktop desktop;
  desktop.forbid(CallKind::frontmost);
  desktop.frontmostApplication();
}

// Uses forbidRead, which covers one attribute of one element, where forbid covers a whole kind of
// call. The element gets a role because the report names it by that: the expected text holds
// [AXTextField] and not the value.
void forbiddenRead() {
  FakeDesktop desktop;
  const Element secure = desktop.element().role("AXTextField").value("hunter2");
  desktop.forbidRead(secure, "AXValue");
  desktop.copyAttributeValue(secure, "AXValue");
}

// Process 42 is not added to the fake first, so the report must come even for a call about an
// unknown process.
void forbiddenProcessCall() {
  FakeProcesses processes;
  processes.forbid(ProcessCallKind::executableName);
  processes.executableName(42);
}

void forbiddenAudioCall() {
  FakeAudioSystem audio;
  audio.forbid(AudioCallKind::bundleId);
  audio.bundleId(7);
}

void forbiddenInputCall() {
  FakeInputEvents input;
  input.forbid(InputCallKind::key);
  input.postKeyEvent(36, true, 0);
}

// The ban names only the path, while the report also lists the arguments: "runForOutput
// /usr/bin/log stream".
void forbiddenChildStart() {
  FakeChildProcesses children;
  children.forbidStart("/usr/bin/log");
  children.runForOutput("/usr/bin/log", {"stream"});
}

// One row of the table that both tests below run. makeCall takes no arguments and builds its own
// fake, so the same row can run repeatedly without state left over; message is a fragment to look
// for in the report, not necessarily the whole text.
struct ForbiddenCase {
  const char* name;
  void (*makeCall)();
  const char* message;
};

class ForbiddenCalls : public ::testing::TestWithParam<ForbiddenCase> {};

TEST_P(ForbiddenCalls, FailTheRunningTestAtOnce) {
  // No reporter is installed here, so this covers the default path. The macro catches the failure
  // and passes only if the call causes exactly one non-fatal failure containing the message.
  EXPECT_NONFATAL_FAILURE(GetParam().makeCall(), GetParam().message);
}

TEST_P(ForbiddenCalls, AreReportedWhileTheCallIsMade) {
  // Must exist before the call is made: while it lives it collects the reports, and the running
  // test does not fail.
  const ExpectForbiddenCalls expected;
  GetParam().makeCall();
  // ASSERT rather than EXPECT, because front() on an empty vector is undefined.
  ASSERT_EQ(expected.reported().size(), 1u);
  EXPECT_NE(expected.reported().front().find(GetParam().message), std::string::npos)
      << expected.reported().front();
}

INSTANTIATE_TEST_SUITE_P(
    EveryFake, ForbiddenCalls,
    ::testing::Values(
        ForbiddenCase{"desktop", forbiddenDesktopCall, "forbidden call: frontmost"},
        ForbiddenCase{"desktopRead", forbiddenRead, "forbidden read of AXValue on [AXTextField]"},
        ForbiddenCase{"processes", forbiddenProcessCall, "forbidden call: executableName 42"},
        ForbiddenCase{"audio", forbiddenAudioCall, "forbidden call: bundleId"},
        ForbiddenCase{"input", forbiddenInputCall, "forbidden call: key"},
        ForbiddenCase{"children", forbiddenChildStart,
                      "forbidden call: runForOutput /usr/bin/log stream"}),
    [](const ::testing::TestParamInfo<ForbiddenCase>& param) { return param.param.name; });

TEST(CallLog, KeepsCallsInOrderAndCountsThem) {
  CallLog<int> log;
  log.record(3);
  log.record(5);
  log.record(3);
  EXPECT_EQ(log.calls(), (std::vector<int>{3, 5, 3}));
  EXPECT_EQ(log.count([](int call) { return call == 3; }), 2u);
  EXPECT_EQ(log.matching([](int call) { return call > 4; }), std::vector<int>{5});
  EXPECT_EQ(log.text(), "0: 3\n1: 5\n2: 3\n");
  // Switching keeping off leaves the three stored calls in place and only drops new ones, so
  // record(9) leaves the size at 3.
  log.keep(false);
  log.record(9);
  EXPECT_EQ(log.calls().size(), 3u);
  log.clear();
  EXPECT_TRUE(log.calls().empty());
  EXPECT_TRUE(log.violations().empty());
}

TEST(CallLog, ExpectForbiddenCallsRestoresTheReporterItReplaced) {
  std::vector<std::string> outer;
  // The reporter holds a reference to outer, so the previous one has to be put back before this
  // test returns.
  const ForbiddenCallReporter previous = setForbiddenCallReporter(
      [&outer](const std::string& description) { outer.push_back(description); });
  {
    const ExpectForbiddenCalls expected;
    reportForbiddenCall("inner");
    EXPECT_EQ(expected.reported(), std::vector<std::string>{"inner"});
  }
  // Reaches outer only if the destructor of expected put back the reporter it found, rather than
  // the default one.
  reportForbiddenCall("outer");
  setForbiddenCallReporter(previous);
  EXPECT_EQ(outer, std::vector<std::string>{"outer"});
}

}  // namespace
}  // namespace platform::fake
