// winscribe: wires the platform's adapters, real time and the standard streams to the program.
// On a Linux desktop the real adapters serve it; where a service is missing the unsupported
// one stands in, so the program reports what it reports on a machine without accessibility.
#include <string>
#include <vector>

#include "platform/linux/machine.h"
#include "window-capture/winscribe.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  platform::Machine machine;
  return winscribe::run(args,
                        {machine.accessibility(), machine.workspace(), machine.clock(),
                         platform::Machine::ACCESSIBILITY_PERMISSION_STEP},
                        machine.streams());
}
