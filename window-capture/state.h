// The program-wide state of one winscribe run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "window-capture/blocks.h"

namespace winscribe {

// A rectangle in the accessibility service's screen coordinates (points).
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Everything one run works out, in the order the run sets it. A fresh instance per run.
struct State {
  // All zero until the window is found; stays zero when its geometry cannot be read.
  Rect windowFrame{};
  bool debug = false;
  bool visibleOnly = false;
  // Elements the walk entered.
  int64_t visited = 0;
  // The identities of the elements the walk entered, and of the window, so that an element
  // met again through a loop or a shared child is not walked twice.
  std::unordered_set<platform::ElementIdentity> entered{};
  // The command-line arguments without the program's own path.
  std::vector<std::string> args{};
  bool wantBlocksJSON = false;
  bool wantMarkdown = false;
  std::optional<std::string> appNameArg{};
  std::optional<platform::RunningApplication> targetApp{};
  std::string appName{};
  platform::Element appEl{};
  std::string windowTitle{};
  std::string url{};
  std::vector<Block> blocks{};
};

}  // namespace winscribe
