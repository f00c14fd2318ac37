// End-to-end tests of run(): the real child-process machinery with a stand-in log tool that
// plays recorded lines, the reader thread, and the detector on a virtual-time state queue.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "log-meeting-detector/monitor.h"
#include "log-meeting-detector/tests/test_support.h"

namespace earshot {
namespace {

using testing::ForwardingQueue;
using Lines = std::vector<std::string>;

constexpr double WAIT_SECONDS = 60;  // only reached when something is broken

const std::string PRIVACY =
    "Handling access request to kTCCServiceMicrophone, from Sub:{com.apple.coreaudiod}, "
    "Resp:{TCCDProcess: identifier=us.zoom.xos, pid=4242, auid=501, euid=501, "
    "binary_path=/Applications/zoom.us.app/Contents/MacOS/zoom.us}, "
    "ReqResult(Auth Right: Allowed (System Set))";
const std::string CLIENT = "HALS_IOContext: BuiltInMicrophoneDevice client 3 (pid 4242) starting";
const std::string START = "HALC_ProxyIOContext: BuiltInMicrophoneDevice PerformStartIO: ctx 7";
const std::string STOP = "HALC_ProxyIOContext: BuiltInMicrophoneDevice PerformStopIO: ctx 7";

// The recorded stream: a banner on standard error, the privacy request, the client line (on
// standard error, which shares the pipe), the start with a carriage return, a row whose
// message is a number; then, once released, the stop.
const std::string RECORDED_STREAM =
    "#stderr Filtering the log data using \"process == \\\"coreaudiod\\\"\"\n"
    "{\"traceID\":1,\"eventMessage\":\"" +
    PRIVACY +
    "\",\"process\":\"tccd\",\"subsystem\":\"com.apple.TCC\"}\n"
    "#stderr {\"eventMessage\":\"" +
    CLIENT +
    "\",\"process\":\"coreaudiod\",\"subsystem\":null}\n"
    "{\"eventMessage\":\"" +
    START +
    "\",\"process\":\"coreaudiod\"}\r\n"
    "{\"eventMessage\":42,\"process\":\"coreaudiod\"}\n"
    "#wait stop\n"
    "{\"eventMessage\":\"" +
    STOP +
    "\",\"process\":\"coreaudiod\"}\n"
    "#wait end\n";

const std::string ZOOM_STARTED =
    R"({"event":"meetingStarted","data":{"app":"Zoom","bundleId":"us.zoom.xos","platform":"Zoom"}})";
const std::string ZOOM_ENDED =
    R"({"event":"meetingEnded","data":{"app":"Zoom","bundleId":"us.zoom.xos","duration":68}})";

class MonitorRun : public ::testing::Test {
 protected:
  MonitorRun() {
    processes.addProcess(4242, 1, "/Applications/zoom.us.app/Contents/MacOS/zoom.us");
    testing::writeScript(tool(), testing::standInLogToolScript());
  }
  ~MonitorRun() override {
    // Lets a stand-in that still waits finish, so that the run can end.
    for (const char* marker : {"stop", "end"})
      release(marker);
    if (runner.joinable()) runner.join();
  }

  std::string tool() const { return dir.path() + "/log"; }
  void release(const std::string& marker) const {
    testing::writeFile(dir.path() + "/" + marker, "");
  }

  void start(std::vector<std::string> args, const std::string& stream) {
    testing::writeFile(dir.path() + "/stream", stream);
    arguments = std::move(args);
    runner = std::thread([this] { status = run(arguments, platform, io); });
  }
  int finish() {
    runner.join();
    return status;
  }

  testing::TempDir dir;
  platform::fake::VirtualClock clock;
  platform::fake::VirtualSerialQueue queue{clock};
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::FakeProcesses processes;
  platform::StringSink out;
  platform::StringSink err;
  ForwardingQueue::Posts posts;
  MonitorPlatform platform{desktop,
                           desktop,
                           processes,
                           clock,
                           [this] { return std::make_unique<ForwardingQueue>(queue, posts); },
                           tool(),
                           {}};
  platform::Streams io{out, err};
  std::vector<std::string> arguments;
  int status = -1;
  std::thread runner;
};

TEST_F(MonitorRun, ARecordedMeetingGivesItsEventsAndVerboseDiagnostics) {
  start({"earshot-monitor", "--verbose"}, RECORDED_STREAM);
  ASSERT_TRUE(posts.waitFor(3, WAIT_SECONDS));
  queue.runUntilIdle();
  queue.advanceMs(5000);
  EXPECT_EQ(testing::linesOf(out.text()), Lines{ZOOM_STARTED});
  queue.advanceMs(60000);
  release("stop");
  ASSERT_TRUE(posts.waitFor(4, WAIT_SECONDS));
  queue.runUntilIdle();
  queue.advanceMs(8000);
  release("end");
  EXPECT_EQ(finish(), 0);

  EXPECT_EQ(testing::linesOf(out.text()), (Lines{ZOOM_STARTED, ZOOM_ENDED}));
  EXPECT_EQ(
      testing::linesOf(err.text()),
      (Lines{"[earshot-monitor] started (AX trusted: true)", "  · " + PRIVACY, "  · " + CLIENT,
             "  · " + START, "  · " + STOP, "[state] meetingEnded (stop grace elapsed)"}));
  EXPECT_EQ(posts.count, 4);
  // The log tool got exactly its arguments, the predicate as one argument.
  std::string expectedArgs;
  for (const std::string& arg : logToolArguments())
    expectedArgs += arg + "\n";
  EXPECT_EQ(testing::readFile(dir.path() + "/args"), expectedArgs);
  // The liveness timer and everything pending went with the run's queue.
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MonitorRun, WithoutVerboseTheStartUpLineIsTheOnlyDiagnostic) {
  desktop.setTrusted(false);
  start({"earshot-monitor"}, RECORDED_STREAM);
  ASSERT_TRUE(posts.waitFor(3, WAIT_SECONDS));
  queue.runUntilIdle();
  queue.advanceMs(65000);
  release("stop");
  ASSERT_TRUE(posts.waitFor(4, WAIT_SECONDS));
  queue.runUntilIdle();
  queue.advanceMs(8000);
  release("end");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(testing::linesOf(out.text()), (Lines{ZOOM_STARTED, ZOOM_ENDED}));
  EXPECT_EQ(err.text(), "[earshot-monitor] started (AX trusted: false)\n");
}

TEST_F(MonitorRun, TheEndOfTheLogToolEndsTheRunAndDropsPendingWork) {
  start({"earshot-monitor"}, RECORDED_STREAM);
  ASSERT_TRUE(posts.waitFor(3, WAIT_SECONDS));
  queue.runUntilIdle();  // the cooldown is now pending
  release("stop");
  release("end");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(queue.pendingCount(), 0u);
  queue.advanceMs(60000);
  EXPECT_EQ(out.text(), "");
}

TEST_F(MonitorRun, LinesAreReadWhileTheQueueIsBusyAndAPartialLastLineIsNeverHandled) {
  const std::string longMessage(100000, 'x');
  std::string stream;
  for (int i = 0; i < 200; ++i) {
    stream += "{\"eventMessage\":\"" + START + "\"}\n{\"eventMessage\":\"" + STOP + "\"}\n";
  }
  stream += "{\"eventMessage\":\"" + longMessage + "\"}\n";
  stream += "#partial {\"eventMessage\":\"" + START + "\"}\n";
  stream += "#wait end\n";
  start({"earshot-monitor"}, stream);
  // Nobody turns the state queue meanwhile: the reader still takes every line.
  ASSERT_TRUE(posts.waitFor(401, WAIT_SECONDS));
  queue.runUntilIdle();
  release("end");
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(posts.count, 401);
  EXPECT_EQ(out.text(), "");
}

TEST_F(MonitorRun, ALogToolThatCannotStartEndsTheRunWithStatusOne) {
  platform.logTool = dir.path() + "/missing-log";
  start({"earshot-monitor", "--verbose"}, "");
  EXPECT_EQ(finish(), 1);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "[earshot-monitor] started (AX trusted: true)\nFailed to launch " +
                            dir.path() + "/missing-log: No such file or directory\n");
  EXPECT_EQ(queue.pendingCount(), 0u);
}

}  // namespace
}  // namespace earshot
