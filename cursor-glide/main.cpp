// glidepoint and glidepoint-ease: the build switch GLIDEPOINT_EASE picks the variant.
#include <memory>
#include <string>
#include <vector>

#include "cursor-glide/glide.h"
#include "platform/linux/linux_desktop.h"
#include "platform/unsupported/unsupported.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // XTest on the X display; without a display or the extension, a machine without input events.
  std::unique_ptr<platform::InputEvents> input = platform::makeLinuxInputEvents();
  if (!input) input = platform::makeUnsupportedInputEvents();
  platform::RealClock clock;
  platform::FdSink out(1);
  platform::FdSink err(2);
  platform::Streams io{out, err};
  const auto build = GLIDEPOINT_EASE ? glide::GlideBuild::eased : glide::GlideBuild::even;
  return glide::run(args, build, *input, clock, io);
}
