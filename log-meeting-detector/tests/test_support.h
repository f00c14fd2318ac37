// Shared test bench of the detector: fakes, virtual time, captured output, message texts.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log-meeting-detector/config.h"
#include "log-meeting-detector/detector.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/virtual_clock.h"
#include "platform/fake/virtual_serial_queue.h"
#include "platform/pid.h"
#include "platform/streams.h"
#include "platform/testing/temp_dir.h"

namespace earshot::testing {

// The lines of a captured output, each without its line feed.
std::vector<std::string> linesOf(const std::string& text);

// One detector on fakes and virtual time. The test thread is the state queue's thread: it
// calls handle() and turns `queue` itself.
struct DetectorBench {
  explicit DetectorBench(Config config = defaultConfig(), bool verbose = false);

  std::vector<std::string> outLines() const { return linesOf(out.text()); }
  std::vector<std::string> errLines() const { return linesOf(err.text()); }

  platform::fake::VirtualClock clock;
  platform::fake::VirtualSerialQueue queue{clock};
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::FakeProcesses processes;
  platform::StringSink out;
  platform::StringSink err;
  Detector detector;
};

// Daemon and privacy-service messages as the log tool shows them.
std::string clientMessage(platform::Pid pid);
std::string startMessage();
std::string stopMessage();
std::string assertionMessage(std::string_view ownerPid, std::string_view kind);
std::string privacyMessage(std::string_view identifier, std::string_view pid,
                           std::string_view binaryPath);

// A queue that a run owns and destroys, forwarding to a test's virtual queue: items may be
// posted from any thread, the test turns the virtual queue, and whatever is still pending
// when the run ends is dropped with this queue, as with the real one.
class ForwardingQueue final : public platform::SerialQueue {
 public:
  // Counts the plain items posted, so that a test can wait for the reader's messages.
  struct Posts {
    std::mutex mutex;
    std::condition_variable posted;
    int count = 0;
    // Waits up to `seconds` of real time until `count` items have been posted.
    bool waitFor(int count, double seconds);
  };

  ForwardingQueue(platform::fake::VirtualSerialQueue& target, Posts& posts)
      : target_(target), posts_(posts) {}
  ~ForwardingQueue() override;

  void async(platform::Task task) override;
  platform::WorkItemId asyncAfter(double delayMs, platform::Task task) override;
  platform::WorkItemId scheduleRepeating(double firstDelayMs, double intervalMs,
                                         platform::Task task) override;
  void cancel(platform::WorkItemId id) override;

 private:
  platform::WorkItemId remember(platform::WorkItemId id);

  platform::fake::VirtualSerialQueue& target_;
  Posts& posts_;
  std::mutex mutex_;
  std::set<platform::WorkItemId> ids_;
};

using platform::test_support::TempDir;

void writeFile(const std::string& path, std::string_view text);
std::string readFile(const std::string& path);
// Writes an executable /bin/sh script.
void writeScript(const std::string& path, std::string_view body);

// A stand-in for the log tool: it records its arguments in "args" next to itself, then plays
// the file "stream" next to itself line by line. "#wait NAME" waits until a file NAME exists
// next to it, "#stderr TEXT" writes TEXT on standard error, "#partial TEXT" writes TEXT
// without a line feed, and every other line is written on standard output.
std::string standInLogToolScript();

}  // namespace earshot::testing
