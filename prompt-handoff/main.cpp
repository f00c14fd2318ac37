// promptrelay: wires the platform services of this machine to the program. On a Linux desktop
// the real adapters serve it; where a service is missing the unsupported one stands in, so the
// program answers as on a machine without accessibility.
#include <string>
#include <vector>

#include "platform/linux/machine.h"
#include "prompt-handoff/relay.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  platform::Machine machine;
  handoff::RelayPlatform services{machine.accessibility(), machine.workspace(), machine.input(),
                                  machine.clock()};
  return handoff::run(args, services, machine.streams());
}
