// The built winscribe on Firefox ESR: the shape page of the browser tests reads as the same
// Markdown as in Chromium, and the pages of background tabs (another page, the preloaded New
// Tab page) are not part of the capture, with or without "--visible-only". Firefox runs in a
// network namespace of its own with nothing but loopback, together with the pages' server.
// Run under scripts/with-desktop; anywhere else the tests skip.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake/loopback_browser.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"
#include "window-capture/tests/shape_page.h"

namespace {

using namespace std::chrono_literals;
using platform::fake::stopProcessGroup;
using platform::test_support::eventually;
using platform::test_support::insidePrivateDesktop;
using platform::test_support::privateDesktopFolder;
using platform::test_support::ProgramResult;
using platform::test_support::runProgram;
using shape_page::sectionOf;
using shape_page::SHAPE_CASES;
using shape_page::ShapeCase;

constexpr const char* FIREFOX_PATH = "/usr/bin/firefox-esr";
// The name users type for it; the workspace knows it by its desktop file.
constexpr const char* FIREFOX_APP = "firefox-esr";
constexpr const char* PORT = "8785";
constexpr const char* SHAPE_PATH = "/shape/page.html";
constexpr const char* OTHER_PATH = "/shape/other.html";
constexpr const char* OTHER_TAB_TEXT = "Text of the tab behind";
constexpr auto BROWSER_START_LIMIT = 60s;
constexpr auto STOP_LIMIT = 10s;

// A fresh profile that asks for no first-run pages and sends nothing anywhere.
constexpr const char* USER_PREFERENCES =
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
    "user_pref(\"datareporting.healthreport.uploadEnabled\", false);\n"
    "user_pref(\"toolkit.telemetry.enabled\", false);\n"
    "user_pref(\"app.update.enabled\", false);\n"
    "user_pref(\"network.captive-portal-service.enabled\", false);\n"
    "user_pref(\"network.connectivity-service.enabled\", false);\n"
    "user_pref(\"extensions.pocket.enabled\", false);\n"
    "user_pref(\"browser.safebrowsing.malware.enabled\", false);\n"
    "user_pref(\"browser.safebrowsing.phishing.enabled\", false);\n";

std::string urlOf(const char* path) {
  return std::string("http://127.0.0.1:") + PORT + path;
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Starts Firefox in a loopback-only namespace on the shape page, with a second page in a tab
// behind it. Its output goes to firefox.log in `folder`. The pid leads a new process group.
pid_t startLoopbackFirefox(const std::filesystem::path& folder) {
  const std::filesystem::path site = folder / "firefox-site";
  writeFile(site / std::filesystem::path(SHAPE_PATH).relative_path(),
            shape_page::pageHtml("Shape Page"));
  writeFile(site / std::filesystem::path(OTHER_PATH).relative_path(),
            std::string("<!doctype html><html><head><title>Other</title></head><body><p>") +
                OTHER_TAB_TEXT + "</p></body></html>");
  const std::filesystem::path profile = folder / "firefox-profile";
  writeFile(profile / "user.js", USER_PREFERENCES);
  return platform::fake::startInLoopbackNamespace(
      site, PORT,
      {FIREFOX_PATH, "--no-remote", "--profile", profile.string(), urlOf(SHAPE_PATH),
       urlOf(OTHER_PATH)},
      folder / "firefox.log");
}

ProgramResult winscribe(std::vector<std::string> args) {
  return runProgram({.path = WINSCRIBE_PATH, .args = std::move(args), .timeoutSeconds = 30});
}

std::string capturedMarkdown(bool visibleOnly) {
  std::vector<std::string> args{"--markdown", "--app", FIREFOX_APP};
  if (visibleOnly) args.push_back("--visible-only");
  return winscribe(std::move(args)).out;
}

// One Firefox serves every test of the file: started by the first test that needs it, stopped
// when all tests have run.
class FirefoxCapture : public testing::Test {
 protected:
  static void startOnce() {
    if (started) return;
    started = true;
    firefox = startLoopbackFirefox(privateDesktopFolder());
    if (firefox <= 0) return;
    // The last section shows once the page has loaded and its tree is exported.
    const char* lastHeading = SHAPE_CASES[std::size(SHAPE_CASES) - 1].heading;
    shown = eventually([&] { return !sectionOf(capturedMarkdown(false), lastHeading).empty(); },
                       BROWSER_START_LIMIT);
    if (!shown) return;
    markdown = capturedMarkdown(false);
    visibleMarkdown = capturedMarkdown(true);
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    if (!std::filesystem::exists(FIREFOX_PATH)) GTEST_SKIP() << FIREFOX_PATH << " is not installed";
    startOnce();
    ASSERT_GT(firefox, 0) << "firefox did not start";
    ASSERT_TRUE(shown) << "the page never showed; winscribe printed " << capturedMarkdown(false);
  }

  static inline bool started = false;
  static inline bool shown = false;
  // One capture of each kind serves every case: the pages do not change.
  static inline std::string markdown;
  static inline std::string visibleMarkdown;

 public:
  static inline pid_t firefox = -1;
};

class StopFirefox : public testing::Environment {
 public:
  void TearDown() override {
    stopProcessGroup(FirefoxCapture::firefox, STOP_LIMIT);
    FirefoxCapture::firefox = -1;
  }
};
[[maybe_unused]] testing::Environment* const STOP_FIREFOX =
    testing::AddGlobalTestEnvironment(new StopFirefox);

class FirefoxShapeTest : public FirefoxCapture, public testing::WithParamInterface<ShapeCase> {};

TEST_P(FirefoxShapeTest, TheSectionReadsAsItsMarkdown) {
  EXPECT_EQ(sectionOf(markdown, GetParam().heading), GetParam().markdown) << "the whole capture:\n"
                                                                          << markdown;
}

INSTANTIATE_TEST_SUITE_P(Pages, FirefoxShapeTest, testing::ValuesIn(SHAPE_CASES),
                         [](const testing::TestParamInfo<ShapeCase>& param) {
                           return std::string(param.param.name);
                         });

using FirefoxTabsTest = FirefoxCapture;

// The tab behind and the preloaded New Tab page (whose search button reads "Search the web")
// are in Firefox's tree, in frames that are not showing.
TEST_F(FirefoxTabsTest, BackgroundTabsAreNotCaptured) {
  for (const std::string* capture : {&markdown, &visibleMarkdown}) {
    EXPECT_EQ(capture->find(OTHER_TAB_TEXT), std::string::npos) << *capture;
    EXPECT_EQ(capture->find("Search the web"), std::string::npos) << *capture;
    EXPECT_NE(capture->find("## Nested lists"), std::string::npos) << *capture;
  }
}

}  // namespace
