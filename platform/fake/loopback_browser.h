// Test support for the private desktop: Chromium on a page served in a loopback-only namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace platform::fake {

inline constexpr const char* CHROMIUM_PATH = "/usr/bin/chromium";

struct LoopbackPage {
  std::string port;  // on 127.0.0.1
  std::string path;  // absolute, e.g. "/meeting/room.html"
  std::string html;
  std::string url() const { return "http://127.0.0.1:" + port + path; }
};

// Writes the page under `folder`, then starts, in a network namespace with nothing but its own
// loopback, a server for it on 127.0.0.1 and Chromium (fresh profile, no background traffic) on
// its address. Both share a new process group whose id is the returned pid; -1 on failure. Their
// output goes to chromium-PORT.log in `folder`.
pid_t startLoopbackChromium(const std::filesystem::path& folder, const LoopbackPage& page);

// Starts `browser` (its path, then its arguments) in a network namespace with nothing but its
// own loopback, once a server for the `site` folder answers on 127.0.0.1:`port` there. Both share
// a new process group whose id is the returned pid; -1 on failure. Their output is appended to
// `log`.
pid_t startInLoopbackNamespace(const std::filesystem::path& site, const std::string& port,
                               const std::vector<std::string>& browser,
                               const std::filesystem::path& log);

// Ends the process group (SIGTERM, then SIGKILL after `limit`) and reaps its leader.
void stopProcessGroup(pid_t pid, std::chrono::milliseconds limit);

// A browser started by startShownChromium.
struct ShownBrowser {
  pid_t pid = -1;           // as startLoopbackChromium returns it
  bool shown = false;       // whether the page was shown in time
  std::string whatWasSeen;  // otherwise what each start showed instead, a line each
};

// Starts Chromium on the page (see startLoopbackChromium) and waits, for `limit`, until
// shown(pid) holds. Now and then a start never shows the page: such a browser is described by
// describe(pid), stopped (within stopLimit) and started once more.
ShownBrowser startShownChromium(const std::filesystem::path& folder, const LoopbackPage& page,
                                const std::function<bool(pid_t)>& shown,
                                const std::function<std::string(pid_t)>& describe,
                                std::chrono::milliseconds limit,
                                std::chrono::milliseconds stopLimit);

// The failure message for a browser that never showed the page: what each start showed, and the
// end of the browser's log.
std::string neverShown(const std::filesystem::path& folder, const LoopbackPage& page,
                       const ShownBrowser& browser);

// What the accessibility service shows of the application of `pid`: its title, and every web
// area's title and address.
std::string describeWebAreas(Accessibility& ax, pid_t pid);

}  // namespace platform::fake
