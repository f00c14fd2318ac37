// End-to-end tests of run(): the real child-process machinery with a stand-in log tool that
// plays recorded lines, the reader thread, and the detector on a virtual-time state queue.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log-meeting-detector/monitor.h"
#include "log-meeting-detector/tests/monitor_fakes.h"
#include "log-meeting-detector/tests/test_support.h"
#include "platform/fake/fake_child_processes.h"
#include "platform/posix/posix_child_process.h"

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

// A one-way switch that another thread waits for.
class Flag {
 public:
  void raise() {
    {
      const std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  // Waits up to `seconds` of real time; true when the flag is up.
  bool waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// A process table whose "/bin/ps" look-up is slow: `duringLookup` runs before each answer.
class SlowLookupProcesses final : public platform::Processes {
 public:
  SlowLookupProcesses(platform::Processes& table, std::function<void()> duringLookup)
      : table_(table), duringLookup_(std::move(duringLookup)) {}

  std::optional<platform::Pid> parentPid(platform::Pid pid) override {
    return table_.parentPid(pid);
  }
  std::optional<std::string> executableName(platform::Pid pid) override {
    duringLookup_();
    return table_.executableName(pid);
  }
  bool isAlive(platform::Pid pid) override { return table_.isAlive(pid); }

 private:
  platform::Processes& table_;
  std::function<void()> duringLookup_;
};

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
    runner = std::thread([this] { status = run(arguments, *running, io); });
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
  const std::unique_ptr<platform::ChildProcesses> children = platform::makePosixChildProcesses();
  platform::StringSink out;
  platform::StringSink err;
  ForwardingQueue::Posts posts;
  MonitorPlatform platform{
      desktop, desktop,   processes,
      clock,   *children, [this] { return std::make_unique<ForwardingQueue>(queue, posts); },
      tool(),  {}};
  MonitorPlatform* running = &platform;  // the platform that start() runs with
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

// The cooldown's owner is a browser helper whose name comes from a slow "/bin/ps"; the log tool
// ends during that look-up. The run ends without waiting for it, and the meeting that the
// look-up then finds is never reported.
TEST_F(MonitorRun, OnceTheLogToolHasEndedNothingIsWrittenAndSlowWorkIsNotAwaited) {
  const std::string helper =
      "/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/"
      "Helpers/Google Chrome Helper.app/Contents/MacOS/Google Chrome Helper";
  processes.addProcess(5150, 1, helper);
  desktop.setTrusted(false);
  Flag exitAsked;
  Flag queueTurned;
  int exitStatus = -1;
  SlowLookupProcesses slowProcesses(processes, [&] {
    release("end");
    exitAsked.waitFor(WAIT_SECONDS);
  });
  MonitorPlatform slowPlatform{desktop,
                               desktop,
                               slowProcesses,
                               clock,
                               *children,
                               [this] { return std::make_unique<ForwardingQueue>(queue, posts); },
                               tool(),
                               {},
                               [&](int endStatus) {
                                 exitStatus = endStatus;
                                 exitAsked.raise();
                                 // Stands for the end of the process: nothing of the run may
                                 // go before the queue's turn is over.
                                 queueTurned.waitFor(WAIT_SECONDS);
                               }};
  running = &slowPlatform;
  const std::string client = "HALS_IOContext: BuiltInMicrophoneDevice client 3 (pid 5150) starting";
  start({"earshot-monitor", "--verbose"},
        "{\"eventMessage\":\"" + client + "\"}\n{\"eventMessage\":\"" + START + "\"}\n#wait end\n");
  ASSERT_TRUE(posts.waitFor(2, WAIT_SECONDS));
  queue.runUntilIdle();
  queue.advanceMs(5000);  // the cooldown: its look-up returns after the end
  queueTurned.raise();
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(testing::linesOf(err.text()), (Lines{"[earshot-monitor] started (AX trusted: false)",
                                                 "  · " + client, "  · " + START}));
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

// run() in-process on fakes alone: a scripted log child whose steps turn the virtual state
// queue, all on the test thread.
class MonitorRunOnFakes : public ::testing::Test, protected testing::MonitorFakes {
 protected:
  MonitorRunOnFakes() {
    processes.addProcess(4242, 1, "/Applications/zoom.us.app/Contents/MacOS/zoom.us");
  }

  static std::string row(const std::string& message) {
    return "{\"eventMessage\":\"" + message + "\",\"process\":\"coreaudiod\"}\n";
  }
  // Handles what the child has written so far, then lets `ms` of virtual time pass.
  platform::fake::ChildStep write(std::string output, double ms) {
    return {std::move(output), [this, ms] {
              queue.runUntilIdle();
              queue.advanceMs(ms);
            }};
  }
  int runWith(const std::vector<std::string>& args, platform::fake::ChildScript script) {
    children.setScript(std::string(LOG_TOOL), std::move(script));
    return run(args, platform, io);
  }
};

TEST_F(MonitorRunOnFakes, LogRowsGiveAMeetingsStartAndEndInVirtualTime) {
  const int status =
      runWith({"earshot-monitor"},
              {.steps = {write("banner line\n" + row(PRIVACY) + row(CLIENT) + row(START), 5000),
                         write("", 60000), write(row(STOP), 8000)}});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::linesOf(out.text()), (Lines{ZOOM_STARTED, ZOOM_ENDED}));
  EXPECT_EQ(err.text(), "[earshot-monitor] started (AX trusted: true)\n");
  EXPECT_EQ(
      children.calls(),
      (std::vector<platform::fake::ChildCall>{{std::string(LOG_TOOL), logToolArguments(), true}}));
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MonitorRunOnFakes, ALineCutAcrossWritesIsHandledOnceWhole) {
  const std::string start = row(START);
  const int status = runWith(
      {"earshot-monitor"},
      {.steps = {write(row(CLIENT) + start.substr(0, 20), 0), write(start.substr(20), 5000)}});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(posts.count, 2);
}

TEST_F(MonitorRunOnFakes, TheChildsEndDuringTheCooldownEndsTheRunWithoutAnEvent) {
  EXPECT_EQ(runWith({"earshot-monitor"}, {.steps = {write(row(CLIENT) + row(START), 4999)}}), 0);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(MonitorRunOnFakes, AChildThatCannotStartGivesThePlatformsDescription) {
  EXPECT_EQ(runWith({"earshot-monitor"}, {.startError = "Permission denied"}), 1);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(),
            "[earshot-monitor] started (AX trusted: true)\nFailed to launch /usr/bin/log: "
            "Permission denied\n");
}

}  // namespace
}  // namespace earshot
