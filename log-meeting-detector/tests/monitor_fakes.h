// The whole program's platform on fakes and virtual time, for running run() in-process: the
// test thread turns the virtual queue that the run's own state queue forwards to.
#pragma once

#include <memory>
#include <string>

#include "log-meeting-detector/monitor.h"
#include "log-meeting-detector/tests/test_support.h"
#include "platform/fake/fake_child_processes.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_executable_files.h"
#include "platform/fake/fake_microphone_users.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/virtual_clock.h"
#include "platform/fake/virtual_serial_queue.h"
#include "platform/streams.h"

namespace earshot::testing {

// The log tool is the intake; useSoundServer() makes it the sound server instead (the log tool
// then missing).
struct MonitorFakes {
  void useSoundServer() {
    platform.microphoneUsers = &users;
    platform.executables = &executables;
  }

  platform::fake::VirtualClock clock;
  platform::fake::VirtualSerialQueue queue{clock};
  platform::fake::FakeDesktop desktop{&clock};
  platform::fake::FakeProcesses processes;
  platform::fake::FakeChildProcesses children;
  platform::fake::FakeExecutableFiles executables;  // the log tool is not among them
  platform::fake::FakeMicrophoneUsers users;
  platform::StringSink out;
  platform::StringSink err;
  ForwardingQueue::Posts posts;
  MonitorPlatform platform{desktop,
                           desktop,
                           processes,
                           clock,
                           children,
                           [this] { return std::make_unique<ForwardingQueue>(queue, posts); },
                           std::string(LOG_TOOL),
                           {}};
  platform::Streams io{out, err};
};

}  // namespace earshot::testing
