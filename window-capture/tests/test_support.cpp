// Shared test bench of winscribe: a fake desktop, virtual time and captured output.
#include "window-capture/tests/test_support.h"

#include <variant>

#include "platform/ax_routines.h"
#include "window-capture/walk.h"
#include "window-capture/winscribe.h"

namespace winscribe {

// Sets up one in-process run of the program against fakes. Tests fill the bench's desktop through
// the element builders, then either run the whole program or walk a single window. Both routes use
// the fake desktop in place of the system, and a run writes to the bench's sinks. The block
// printer names the kind first, so a failed comparison shows kind and text together.
void PrintTo(const Block& block, std::ostream* out) {
  if (const auto* heading = std::get_if<Heading>(&block.kind)) {
    *out << "heading(" << heading->level << ")";
  } else if (const auto* item = std::get_if<ListItem>(&block.kind)) {
    *out << "listItem(" << item->depth << ")";
  } else if (std::holds_alternative<Paragraph>(block.kind)) {
    *out << "paragraph";
  } else {
    *out << "label";
  }
  *out << " \"" << block.text << "\"";
}

}  // namespace winscribe

namespace winscribe::testing {

platform::fake::ElementBuilder Bench::addApp(pid_t pid, std::optional<std::string> name,
                                             std::optional<std::string> bundleId) {
  desktop.addRunningApplication(platform::RunningApplication{
      .pid = pid, .bundleIdentifier = std::move(bundleId), .localizedName = std::move(name)});
  return desktop.application(pid).role("AXApplication");
}

platform::fake::ElementBuilder Bench::addFocusedWindow(pid_t pid) {
  platform::fake::ElementBuilder window = desktop.element().role("AXWindow");
  // The link is stored on the application element, so a later call for the same pid points the
  // attribute at the newer window.
  desktop.application(pid).attribute("AXFocusedWindow", window.element());
  return window;
}

int Bench::run(const std::vector<std::string>& args) {
  std::vector<std::string> commandLine{"winscribe"};
  commandLine.insert(commandLine.end(), args.begin(), args.end());
  // The same desktop fills two of the three dependencies, so both see one state.
  return winscribe::run(commandLine, {desktop, desktop, clock}, io);
}

std::vector<Block> walkWindow(platform::Accessibility& ax, State& state,
                              const platform::Element& window) {
  std::vector<Block> blocks;
  walkWindowChildren(ax, state, window, blocks);
  return blocks;
}

}  // namespace winscribe::testing
