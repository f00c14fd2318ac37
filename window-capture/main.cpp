// winscribe: wires the platform's adapters, real time and the standard streams to the program.
#include <string>
#include <vector>

#include "platform/unsupported/unsupported.h"
#include "window-capture/winscribe.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto accessibility = platform::makeUnsupportedAccessibility();
  const auto workspace = platform::makeUnsupportedWorkspace();
  platform::RealClock clock;
  platform::FdSink out(1);
  platform::FdSink err(2);
  platform::Streams io{out, err};
  return winscribe::run(args, *accessibility, *workspace, clock, io);
}
