// glidepoint and glidepoint-ease: the build switch GLIDEPOINT_EASE picks the variant.
#include <string>
#include <vector>

#include "cursor-glide/glide.h"
#include "platform/linux/machine.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // XTest on the X display; without a display or the extension, a machine without input events.
  platform::Machine machine;
  const auto build = GLIDEPOINT_EASE ? glide::GlideBuild::eased : glide::GlideBuild::even;
  return glide::run(args, {build, machine.input(), machine.clock()}, machine.streams());
}
