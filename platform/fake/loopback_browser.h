// Test support for the private desktop: Chromium on a page served in a loopback-only namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace platform::fake {

inline constexpr const char* CHROMIUM_PATH = "/usr/bin/chromium";

// True inside the private desktop of scripts/with-desktop, the only place where tests may start
// applications and post input.
bool insidePrivateDesktop();

// Polls `check` every 50 ms until it holds or `limit` has passed; true when it held.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit);

struct LoopbackPage {
  std::string port;  // on 127.0.0.1
  std::string path;  // absolute, e.g. "/meeting/room.html"
  std::string html;
  std::string url() const { return "http://127.0.0.1:" + port + path; }
};

// Where the browser started for `page` by startLoopbackChromium writes its output (and the
// namespace's own complaints), appended run after run.
std::filesystem::path browserLog(const std::filesystem::path& folder, const LoopbackPage& page);

// The last `bytes` bytes of a file (all of a shorter one, nothing of a missing one).
std::string tailOf(const std::filesystem::path& file, std::size_t bytes);

// Writes the page under `folder`, then starts, in a network namespace with nothing but its own
// loopback, a server for it on 127.0.0.1 and Chromium (fresh profile, no background traffic) on
// its address. Both share a new process group whose id is the returned pid; -1 on failure.
pid_t startLoopbackChromium(const std::filesystem::path& folder, const LoopbackPage& page);

// Ends the process group (SIGTERM, then SIGKILL after `limit`) and reaps its leader.
void stopProcessGroup(pid_t pid, std::chrono::milliseconds limit);

}  // namespace platform::fake
