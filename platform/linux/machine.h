// The platform of this machine, as a program's main wires it: each desktop service is the real
// Linux adapter where it works here (an accessibility bus, an X display, the extension) and the
// unsupported one where it does not, so a program answers as on a machine without the service;
// real time; the standard streams. For main.cpp files only.
#pragma once

#include <memory>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/input_events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/streams.h"
#include "platform/unsupported/unsupported.h"
#include "platform/workspace.h"

namespace platform {

// Each service is made when first asked for, so a program connects only to what it uses.
// Single-threaded: main asks for the services before it runs the program.
class Machine {
 public:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Accessibility& accessibility() {
    return orUnsupported(accessibility_, makeLinuxAccessibility, makeUnsupportedAccessibility);
  }
  Workspace& workspace() {
    return orUnsupported(workspace_, makeLinuxWorkspace, makeUnsupportedWorkspace);
  }
  InputEvents& input() {
    return orUnsupported(input_, makeLinuxInputEvents, makeUnsupportedInputEvents);
  }
  Clock& clock() { return clock_; }
  // What a user does here to let programs read other applications' trees: the bus exists for
  // applications only when the desktop's accessibility switch was on as they started.
  static constexpr std::string_view ACCESSIBILITY_PERMISSION_STEP =
      "switch the accessibility bus on (gsettings set org.gnome.desktop.interface "
      "toolkit-accessibility true) and restart the application.";
  Streams& streams() { return streams_; }

 private:
  template <typename Service>
  static Service& orUnsupported(std::unique_ptr<Service>& service,
                                std::unique_ptr<Service> (*makeReal)(),
                                std::unique_ptr<Service> (*makeUnsupported)()) {
    if (!service) service = makeReal();
    if (!service) service = makeUnsupported();
    return *service;
  }

  std::unique_ptr<Accessibility> accessibility_;
  std::unique_ptr<Workspace> workspace_;
  std::unique_ptr<InputEvents> input_;
  RealClock clock_;
  FdSink out_{1};
  FdSink err_{2};
  Streams streams_{out_, err_};
};

}  // namespace platform
