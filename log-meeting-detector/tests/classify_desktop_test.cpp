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
#include "platform/fake/loopback_browser.h"
#include "platform/linux/linux_desktop.h"
#include "platform/posix/posix_processes.h"
#include "platform/serial_queue.h"
#include "platform/streams.h"
#include "platform/testing/desktop.h"
#include "platform/workspace.h"

// GLib, GIO, libatspi and Xlib keep process-wide allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libatspi.so\nleak:libdbus-1.so\nleak:libX11.so\n";
}

namespace earshot {
namespace {

using namespace std::chrono_literals;
using platform::fake::CHROMIUM_PATH;
using platform::fake::describeWebAreas;
using platform::fake::neverShown;
using platform::fake::startShownChromium;
using platform::fake::stopProcessGroup;
using platform::test_support::insidePrivateDesktop;
using platform::test_support::privateDesktopFolder;

constexpr const char* PAGE_TITLE = "Loopback Meeting Room";
constexpr const char* PAGE_PATH = "/meeting/room.html";
constexpr const char* PORT = "8765";
constexpr const char* PLATFORM_NAME = "Loopback Meeting";
constexpr auto BROWSER_START_LIMIT = 40s;
constexpr auto STOP_LIMIT = 10s;

platform::fake::LoopbackPage page() {
  return {.port = PORT,
          .path = PAGE_PATH,
          .html = std::string("<!doctype html><html><head><title>") + PAGE_TITLE +
                  "</title></head><body><h1>Meeting room</h1></body></html>"};
}

std::string pageUrl() {
  return page().url();
}

struct Browser {
  std::unique_ptr<platform::Accessibility> ax;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::Processes> processes;
  // Its pid is also the id of the process group the browser and the server share.
  platform::fake::ShownBrowser chromium;
};

Browser* browser = nullptr;

class ClassifyDesktopTest : public testing::Test {
 protected:
  // The browser is started, and its page awaited, once for all tests.
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop() || !std::filesystem::exists(CHROMIUM_PATH)) return;
    browser = new Browser;
    browser->ax = platform::makeLinuxAccessibility();
    browser->workspace = platform::makeLinuxWorkspace();
    browser->processes = platform::makePosixProcesses();
    if (browser->ax == nullptr || browser->workspace == nullptr) return;
    browser->chromium = startShownChromium(
        privateDesktopFolder(), page(), pageIsShown,
        [](pid_t pid) { return describeWebAreas(*browser->ax, pid); }, BROWSER_START_LIMIT,
        STOP_LIMIT);
  }

  static void TearDownTestSuite() {
    if (browser == nullptr) return;
    stopProcessGroup(browser->chromium.pid, STOP_LIMIT);
    delete browser;
    browser = nullptr;
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    if (browser == nullptr) GTEST_SKIP() << CHROMIUM_PATH << " is not installed";
    ASSERT_NE(browser->ax, nullptr) << "no accessibility bus";
    ASSERT_NE(browser->workspace, nullptr) << "no display";
    ASSERT_GT(browser->chromium.pid, 0) << "chromium did not start";
    ASSERT_TRUE(browser->chromium.shown)
        << neverShown(privateDesktopFolder(), page(), browser->chromium);
  }

  // Whether the browser's window is up and its page is exported with its address. Waiting for
  // it first leaves classify nothing to wait for but what it would meet in use.
  static bool pageIsShown(pid_t pid) {
    platform::Accessibility& ax = *browser->ax;
    const platform::Element app = ax.createApplication(pid);
    platform::enableWebAccessibility(ax, app);
    const std::optional<platform::Element> area = webArea(ax, app, 0);
    return area && ax.copyAttributeValue(*area, "AXURL").value ==
                       platform::AXValue(platform::Url{pageUrl()});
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
  EXPECT_EQ(classifyWith(config, browser->chromium.pid),
            (Classification{PLATFORM_NAME, "com.google.Chrome"}))
      << diagnostics_;
  EXPECT_NE(diagnostics_.find("active url=" + pageUrl()), std::string::npos) << diagnostics_;
}

// The address is read, but no pattern of the default table matches it: no meeting.
TEST_F(ClassifyDesktopTest, ATabThatMatchesNoPatternIsNoMeeting) {
  EXPECT_EQ(classifyWith(defaultConfig(), browser->chromium.pid), std::nullopt) << diagnostics_;
  EXPECT_NE(diagnostics_.find("active url=" + pageUrl()), std::string::npos) << diagnostics_;
}

// A browser with a meeting application's bundle identifier counts as that application.
TEST_F(ClassifyDesktopTest, TheApplicationTableComesFirst) {
  Config config = defaultConfig();
  config.apps.emplace("com.google.Chrome", "Chrome Meetings");
  EXPECT_EQ(classifyWith(config, browser->chromium.pid),
            (Classification{"Chrome Meetings", "com.google.Chrome"}));
}

}  // namespace
}  // namespace earshot
