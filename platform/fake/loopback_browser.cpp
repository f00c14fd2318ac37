// Test support for the private desktop: Chromium on a page served in a loopback-only namespace.
#include "platform/fake/loopback_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <variant>

#include "platform/ax_routines.h"
#include "platform/testing/desktop.h"

extern char** environ;

namespace platform::fake {
namespace {

using test_support::eventually;

// Brings up loopback, serves the folder on 127.0.0.1, waits until the server answers (for 10 s at
// most, saying so in the log when it never did), then becomes Chromium on the page (the pid stays
// the group leader's).
constexpr const char* NAMESPACE_SCRIPT =
    "ip link set lo up || exit 1\n"
    "python3 -m http.server --bind 127.0.0.1 --directory \"$1\" \"$2\" &\n"
    "for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/\"$2\") 2>/dev/null && break; "
    "sleep 0.05; done\n"
    "(exec 3<>/dev/tcp/127.0.0.1/\"$2\") 2>/dev/null || echo \"the page's server never answered\"\n"
    "shift 2\n"
    "exec \"$@\"\n";

// Where the browser started for `page` writes its output (and the namespace its complaints),
// appended start after start.
std::filesystem::path browserLog(const std::filesystem::path& folder, const LoopbackPage& page) {
  return folder / ("chromium-" + page.port + ".log");
}

// The last `bytes` bytes of a file (all of a shorter one, nothing of a missing one).
std::string tailOf(const std::filesystem::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// Starts of a browser that never shows its page, before the caller gives up.
constexpr int BROWSER_STARTS = 2;
// What a failure message quotes of the browser's log.
constexpr std::size_t LOG_TAIL_BYTES = 4000;
// Beyond any web page's nesting in the tests' pages.
constexpr int MAX_DEPTH = 60;

void describeWebAreasBelow(Accessibility& ax, const Element& root, int depth, std::string& seen) {
  if (axString(ax, root, "AXRole") == "AXWebArea") {
    const std::optional<AXValue> url = ax.copyAttributeValue(root, "AXURL").value;
    const auto* address = url ? std::get_if<Url>(&*url) : nullptr;
    seen += " the web area \"" + axString(ax, root, "AXTitle").value_or("") + "\" at <" +
            (address ? address->address : std::string()) + ">";
  }
  if (depth > MAX_DEPTH) return;
  for (const Element& child : axChildren(ax, root))
    describeWebAreasBelow(ax, child, depth + 1, seen);
}

}  // namespace

pid_t startLoopbackChromium(const std::filesystem::path& folder, const LoopbackPage& page) {
  const std::filesystem::path site = folder / ("site-" + page.port);
  const std::filesystem::path file = site / std::filesystem::path(page.path).relative_path();
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << page.html;
  const std::string profile = "--user-data-dir=" + (folder / ("profile-" + page.port)).string();
  const std::string url = page.url();
  return startInLoopbackNamespace(
      site, page.port,
      {CHROMIUM_PATH, "--no-first-run", "--no-default-browser-check",
       "--disable-background-networking", "--disable-sync", "--disable-component-update",
       "--no-sandbox", "--password-store=basic", profile, url},
      browserLog(folder, page));
}

pid_t startInLoopbackNamespace(const std::filesystem::path& site, const std::string& port,
                               const std::vector<std::string>& browser,
                               const std::filesystem::path& log) {
  std::vector<std::string> words{"unshare",        "-n",        "bash",        "-c",
                                 NAMESPACE_SCRIPT, "namespace", site.string(), port};
  words.insert(words.end(), browser.begin(), browser.end());
  std::vector<char*> args;
  for (std::string& word : words)
    args.push_back(word.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // A process group of its own, so that the server goes with the browser.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "unshare", &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

void stopProcessGroup(pid_t pid, std::chrono::milliseconds limit) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  const bool ended = eventually(
      [pid] {
        waitpid(pid, nullptr, WNOHANG);
        return kill(-pid, 0) != 0 && errno == ESRCH;
      },
      limit);
  if (!ended) kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

ShownBrowser startShownChromium(const std::filesystem::path& folder, const LoopbackPage& page,
                                const std::function<bool(pid_t)>& shown,
                                const std::function<std::string(pid_t)>& describe,
                                std::chrono::milliseconds limit,
                                std::chrono::milliseconds stopLimit) {
  ShownBrowser browser;
  for (int start = 1; start <= BROWSER_STARTS; ++start) {
    if (start > 1) stopProcessGroup(browser.pid, stopLimit);
    browser.pid = startLoopbackChromium(folder, page);
    if (browser.pid <= 0) return browser;
    browser.shown = eventually([&] { return shown(browser.pid); }, limit);
    if (browser.shown) return browser;
    const bool exited = waitpid(browser.pid, nullptr, WNOHANG) == browser.pid;
    browser.whatWasSeen += "start " + std::to_string(start) + ": chromium " +
                           (exited ? "has exited" : "runs") + "; " + describe(browser.pid) + "\n";
  }
  return browser;
}

std::string neverShown(const std::filesystem::path& folder, const LoopbackPage& page,
                       const ShownBrowser& browser) {
  return "chromium never showed " + page.url() + "\n" + browser.whatWasSeen +
         "its log ends with:\n" + tailOf(browserLog(folder, page), LOG_TAIL_BYTES);
}

std::string describeWebAreas(Accessibility& ax, pid_t pid) {
  const Element app = ax.createApplication(pid);
  const std::optional<std::string> title = axString(ax, app, "AXTitle");
  if (!title) return "the accessibility bus has no application of its pid";
  std::string seen = "its application \"" + *title + "\" shows";
  const std::size_t before = seen.size();
  describeWebAreasBelow(ax, app, 0, seen);
  return seen.size() == before ? seen + " no web area" : seen;
}

}  // namespace platform::fake
