// promptrelay: wires the platform services of this machine to the program.
#include <string>
#include <vector>

#include "platform/unsupported/unsupported.h"
#include "prompt-handoff/relay.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const auto ax = platform::makeUnsupportedAccessibility();
  const auto workspace = platform::makeUnsupportedWorkspace();
  const auto input = platform::makeUnsupportedInputEvents();
  platform::RealClock clock;
  platform::FdSink out(1);
  platform::FdSink err(2);
  platform::Streams io{out, err};
  handoff::RelayPlatform services{*ax, *workspace, *input, clock};
  return handoff::run(args, services, io);
}
