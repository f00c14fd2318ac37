// Browser classification with the real Linux adapters: Chromium shows a page served on
// 127.0.0.1, and classify of the Chromium process reads the active tab's address over the
// accessibility bus and gives the platform of the matching configured pattern. Chromium runs in
// a network namespace of its own with nothing but loopback, together with the page's server.
// Run under scripts/with-desktop; anywhere else the tests skip.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "log-meeting-detector/classify.h"
#include "log-meeting-detector/config.h"
#include "log-meeting-detector/detector.h"
#include "platform/accessibility.h"
#include "platform/ax_routines.h"
#include "platform/clock.h"
#include "platform/linux/linux_desktop.h"
#include "platform/posix/posix_processes.h"
#include "platform/serial_queue.h"
#include "platform/streams.h"
#include "platform/workspace.h"

// GLib, GIO, libatspi and Xlib keep process-wide allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libatspi.so\nleak:libdbus-1.so\nleak:libX11.so\n";
}

namespace earshot {
namespace {

using namespace std::chrono_literals;

constexpr const char* CHROMIUM = "/usr/bin/chromium";
constexpr const char* PAGE_TITLE = "Loopback Meeting Room";
constexpr const char* PAGE_PATH = "/meeting/room.html";
constexpr const char* PORT = "8765";
constexpr const char* PLATFORM_NAME = "Loopback Meeting";
constexpr auto BROWSER_START_LIMIT = 40s;
constexpr auto STOP_LIMIT = 10s;

bool insidePrivateDesktop() {
  const char* display = std::getenv("DISPLAY");
  const char* marker = std::getenv("SUITE_PRIVATE_DESKTOP");
  return display != nullptr && *display != '\0' && marker != nullptr && *marker != '\0';
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string pageUrl() {
  return std::string("http://127.0.0.1:") + PORT + PAGE_PATH;
}

// Brings up loopback, serves the folder on 127.0.0.1, waits until the server answers, then
// becomes Chromium on the page (the pid stays the browser's).
constexpr const char* NAMESPACE_SCRIPT =
    "ip link set lo up || exit 1\n"
    "python3 -m http.server --bind 127.0.0.1 --directory \"$1\" \"$2\" >/dev/null 2>&1 &\n"
    "for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/\"$2\") 2>/dev/null && break; "
    "sleep 0.05; done\n"
    "shift 2\n"
    "exec \"$@\"\n";

struct Browser {
  std::unique_ptr<platform::Accessibility> ax;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::Processes> processes;
  pid_t pid = -1;  // the browser's, and the id of the process group it and the server share
};

Browser* browser = nullptr;

pid_t startBrowser(const std::filesystem::path& folder) {
  const std::filesystem::path site = folder / "site";
  std::filesystem::create_directories(site / "meeting");
  std::ofstream(site / "meeting" / "room.html")
      << "<!doctype html><html><head><title>" << PAGE_TITLE
      << "</title></head><body><h1>Meeting room</h1></body></html>";
  const std::string profile = "--user-data-dir=" + (folder / "chromium-classify-profile").string();
  const std::string siteFolder = site.string();
  const std::string url = pageUrl();
  const char* args[] = {"unshare",
                        "-n",
                        "bash",
                        "-c",
                        NAMESPACE_SCRIPT,
                        "namespace",
                        siteFolder.c_str(),
                        PORT,
                        CHROMIUM,
                        "--no-first-run",
                        "--no-default-browser-check",
                        "--disable-background-networking",
                        "--disable-sync",
                        "--disable-component-update",
                        "--no-sandbox",
                        "--password-store=basic",
                        profile.c_str(),
                        url.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own, so that the server goes with the browser.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, "unshare", &actions, &attributes, const_cast<char* const*>(args), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Ends the browser's process group and waits until every member is gone.
void stopBrowser(pid_t pid) {
  kill(-pid, SIGTERM);
  const bool ended = eventually(
      [pid] {
        waitpid(pid, nullptr, WNOHANG);
        return kill(-pid, 0) != 0 && errno == ESRCH;
      },
      STOP_LIMIT);
  if (!ended) kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

class ClassifyDesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop() || !std::filesystem::exists(CHROMIUM)) return;
    browser = new Browser;
    browser->pid = startBrowser(std::getenv("SUITE_PRIVATE_DESKTOP"));
    browser->ax = platform::makeLinuxAccessibility();
    browser->workspace = platform::makeLinuxWorkspace();
    browser->processes = platform::makePosixProcesses();
  }

  static void TearDownTestSuite() {
    if (browser == nullptr) return;
    if (browser->pid > 0) stopBrowser(browser->pid);
    delete browser;
    browser = nullptr;
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    if (browser == nullptr) GTEST_SKIP() << CHROMIUM << " is not installed";
    ASSERT_GT(browser->pid, 0) << "chromium did not start";
    ASSERT_NE(browser->ax, nullptr) << "no accessibility bus";
    ASSERT_NE(browser->workspace, nullptr) << "no display";
    ASSERT_TRUE(pageIsShown()) << "chromium never showed " << pageUrl();
  }

  // Whether the browser's window is up and its page is exported with its address. Waiting for
  // it first leaves classify nothing to wait for but what it would meet in use.
  static bool pageIsShown() {
    platform::Accessibility& ax = *browser->ax;
    return eventually(
        [&ax] {
          const platform::Element app = ax.createApplication(browser->pid);
          platform::enableWebAccessibility(ax, app);
          const std::optional<platform::Element> area = webArea(ax, app, 0);
          return area && ax.copyAttributeValue(*area, "AXURL").value ==
                             platform::AXValue(platform::Url{pageUrl()});
        },
        BROWSER_START_LIMIT);
  }

  static std::optional<platform::Element> webArea(platform::Accessibility& ax,
                                                  const platform::Element& root, int depth) {
    if (platform::axString(ax, root, "AXRole") == "AXWebArea" &&
        platform::axString(ax, root, "AXTitle") == PAGE_TITLE) {
      return root;
    }
    if (depth > MAX_WEB_AREA_DEPTH) return std::nullopt;
    for (const platform::Element& child : platform::axChildren(ax, root)) {
      if (auto found = webArea(ax, child, depth + 1)) return found;
    }
    return std::nullopt;
  }

  // classify of the pid by a fresh detector with this configuration on the real adapters.
  std::optional<Classification> classifyWith(const Config& config, pid_t pid) {
    platform::RealClock clock;
    const std::unique_ptr<platform::SerialQueue> queue = platform::makeThreadSerialQueue();
    platform::StringSink out;
    platform::StringSink err;
    Detector detector(config, true,
                      Services{*browser->ax, *browser->workspace, *browser->processes, clock,
                               *queue, platform::Streams{out, err}});
    std::optional<Classification> result = classify(detector, pid);
    diagnostics_ = err.text();
    return result;
  }

  std::string diagnostics_;
};

TEST_F(ClassifyDesktopTest, TheActiveTabMatchesAConfiguredPattern) {
  const Config config = loadConfig(R"({"urlPatterns": [
      {"host": "meet.google.com", "platform": "Google Meet", "requirePath": true},
      {"host": "127.0.0.1", "platform": "Loopback Meeting", "requirePath": true}]})");
  EXPECT_EQ(classifyWith(config, browser->pid),
            (Classification{PLATFORM_NAME, "com.google.Chrome"}))
      << diagnostics_;
  EXPECT_NE(diagnostics_.find("active url=" + pageUrl()), std::string::npos) << diagnostics_;
}

// The address is read, but no pattern of the default table matches it: no meeting.
TEST_F(ClassifyDesktopTest, ATabThatMatchesNoPatternIsNoMeeting) {
  EXPECT_EQ(classifyWith(defaultConfig(), browser->pid), std::nullopt) << diagnostics_;
  EXPECT_NE(diagnostics_.find("active url=" + pageUrl()), std::string::npos) << diagnostics_;
}

// A browser with a meeting application's bundle identifier counts as that application.
TEST_F(ClassifyDesktopTest, TheApplicationTableComesFirst) {
  Config config = defaultConfig();
  config.apps.emplace("com.google.Chrome", "Chrome Meetings");
  EXPECT_EQ(classifyWith(config, browser->pid),
            (Classification{"Chrome Meetings", "com.google.Chrome"}));
}

}  // namespace
}  // namespace earshot
