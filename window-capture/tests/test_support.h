// Shared test bench of winscribe: a fake desktop, virtual time and captured output.
#pragma once

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fake/fake_desktop.h"
#include "platform/fake/virtual_clock.h"
#include "platform/streams.h"
#include "window-capture/state.h"

namespace winscribe {

// Readable blocks in failure messages: heading(2) "Title".
void PrintTo(const Block& block, std::ostream* out);

}  // namespace winscribe

namespace winscribe::testing {

// One program run's surroundings. The fakes come first so the logic under test never
// outlives them.
struct Bench {
  platform::fake::VirtualClock clock;
  platform::fake::FakeDesktop desktop{&clock};
  platform::StringSink out;
  platform::StringSink err;
  platform::Streams io{out, err};

  // A running application with a registered application element (front to back in the order
  // added); the builder of that element.
  platform::fake::ElementBuilder addApp(pid_t pid, std::optional<std::string> name,
                                        std::optional<std::string> bundleId = std::nullopt);
  // A window, made the application's focused window.
  platform::fake::ElementBuilder addFocusedWindow(pid_t pid);

  // Runs the program in-process with these arguments (program path left out).
  int run(const std::vector<std::string>& args);
};

// The blocks of a walk over the window's children, as the run does it.
std::vector<Block> walkWindow(platform::Accessibility& ax, State& state,
                              const platform::Element& window);

}  // namespace winscribe::testing
