// earshot-monitor: wires the real platform and runs the detector.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log-meeting-detector/monitor.h"
#include "platform/linux/audio/pulse_microphone_users.h"
#include "platform/linux/machine.h"
#include "platform/posix/posix_child_process.h"
#include "platform/posix/posix_executable_files.h"
#include "platform/posix/posix_processes.h"

namespace {

// SIGINT and SIGTERM end the program at once with status 0, leaving the log child alone.
extern "C" void exitAtOnce(int /*signal*/) {
  _exit(0);
}

// The end of the log child ends the program at once, without waiting for a slow look-up
// that may still run on the state queue.
void exitNow(int status) {
  _exit(status);
}

// While the sound server is the intake, only SIGINT or SIGTERM ends the program.
void waitForSignal() {
  for (;;)
    pause();
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = exitAtOnce;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // The accessibility bus and the X display when there are; else a machine without them.
  platform::Machine machine;
  platform::Accessibility& ax = machine.accessibility();
  platform::Workspace& workspace = machine.workspace();
  const auto processes = platform::makePosixProcesses();
  const auto children = platform::makePosixChildProcesses();
  const auto executables = platform::makePosixExecutableFiles();
  // Where the log tool is missing: the recording streams of the sound server that libpulse
  // finds (PULSE_SERVER, its client configuration, the user's runtime folder).
  const auto microphoneUsers =
      platform::makePulseMicrophoneUsers(platform::PulseOptions{.clientName = "earshot-monitor"});
  // EARSHOT_LOG_TOOL is "/usr/bin/log" in the shipped program; the tests' builds of this same
  // source name a stand-in, or a path where nothing is, instead.
  const earshot::MonitorPlatform real{ax,
                                      workspace,
                                      *processes,
                                      machine.clock(),
                                      *children,
                                      platform::makeThreadSerialQueue,
                                      EARSHOT_LOG_TOOL,
                                      installSignalHandlers,
                                      exitNow,
                                      microphoneUsers.get(),
                                      executables.get(),
                                      waitForSignal};
  return earshot::run(args, real, machine.streams());
}
