// winscribe: wires the platform's adapters, real time and the standard streams to the program.
// On a Linux desktop the real adapters serve it; where a service is missing the unsupported
// one stands in, so the program reports what it reports on a machine without accessibility.
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/linux_desktop.h"
#include "platform/unsupported/unsupported.h"
#include "window-capture/winscribe.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::unique_ptr<platform::Accessibility> accessibility = platform::makeLinuxAccessibility();
  if (!accessibility) accessibility = platform::makeUnsupportedAccessibility();
  std::unique_ptr<platform::Workspace> workspace = platform::makeLinuxWorkspace();
  if (!workspace) workspace = platform::makeUnsupportedWorkspace();
  platform::RealClock clock;
  platform::FdSink out(1);
  platform::FdSink err(2);
  platform::Streams io{out, err};
  return winscribe::run(args, *accessibility, *workspace, clock, io);
}
