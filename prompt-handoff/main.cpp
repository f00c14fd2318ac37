// promptrelay: wires the platform services of this machine to the program. On a Linux desktop
// the real adapters serve it; where a service is missing the unsupported one stands in, so the
// program answers as on a machine without accessibility.
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/linux_desktop.h"
#include "platform/unsupported/unsupported.h"
#include "prompt-handoff/relay.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<platform::Accessibility> ax = platform::makeLinuxAccessibility();
  if (!ax) ax = platform::makeUnsupportedAccessibility();
  std::unique_ptr<platform::Workspace> workspace = platform::makeLinuxWorkspace();
  if (!workspace) workspace = platform::makeUnsupportedWorkspace();
  std::unique_ptr<platform::InputEvents> input = platform::makeLinuxInputEvents();
  if (!input) input = platform::makeUnsupportedInputEvents();
  platform::RealClock clock;
  platform::FdSink out(1);
  platform::FdSink err(2);
  platform::Streams io{out, err};
  handoff::RelayPlatform services{*ax, *workspace, *input, clock};
  return handoff::run(args, services, io);
}
