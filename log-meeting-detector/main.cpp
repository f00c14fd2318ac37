// earshot-monitor: wires the real platform and runs the detector.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log-meeting-detector/monitor.h"
#include "platform/linux/machine.h"
#include "platform/posix/posix_child_process.h"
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
  // EARSHOT_LOG_TOOL is "/usr/bin/log" in the shipped program; the tests' build of this same
  // source names a stand-in instead.
  const earshot::MonitorPlatform real{ax,
                                      workspace,
                                      *processes,
                                      machine.clock(),
                                      *children,
                                      platform::makeThreadSerialQueue,
                                      EARSHOT_LOG_TOOL,
                                      installSignalHandlers,
                                      exitNow};
  return earshot::run(args, real, machine.streams());
}
