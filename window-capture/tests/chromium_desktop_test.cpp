// The built winscribe on Chromium: Chromium shows a page served on 127.0.0.1, and winscribe's
// content JSON carries the page's address and text. Chromium runs in a network namespace of its
// own with nothing but loopback, together with the page's server. Run under
// scripts/with-desktop; anywhere else the test skips.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/loopback_browser.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"

namespace {

using namespace std::chrono_literals;
using platform::fake::CHROMIUM_PATH;
using platform::fake::neverShown;
using platform::fake::startShownChromium;
using platform::fake::stopProcessGroup;
using platform::test_support::insidePrivateDesktop;
using platform::test_support::privateDesktopFolder;
using platform::test_support::ProgramResult;
using platform::test_support::runProgram;

// The bundle identifier the Linux workspace gives Chromium.
constexpr const char* CHROMIUM_APP = "com.google.Chrome";
constexpr const char* PAGE_TITLE = "Loopback Capture Page";
constexpr const char* PAGE_HEADING = "Loopback capture heading";
constexpr const char* PAGE_PATH = "/capture/page.html";
constexpr const char* PORT = "8766";
constexpr auto BROWSER_START_LIMIT = 40s;
constexpr auto STOP_LIMIT = 10s;

platform::fake::LoopbackPage page() {
  return {.port = PORT,
          .path = PAGE_PATH,
          .html = std::string("<!doctype html><html><head><title>") + PAGE_TITLE +
                  "</title></head><body><h1>" + PAGE_HEADING +
                  "</h1><p>A paragraph served on loopback.</p></body></html>"};
}

std::string pageUrl() {
  return page().url();
}

ProgramResult winscribe(std::vector<std::string> args) {
  return runProgram({.path = WINSCRIBE_PATH, .args = std::move(args), .timeoutSeconds = 30});
}

// The content JSON of one run, or a discarded value when stdout is not JSON.
nlohmann::json contentJson(const ProgramResult& result) {
  return nlohmann::json::parse(result.out, nullptr, false);
}

std::string urlOf(const nlohmann::json& json) {
  if (!json.is_object() || !json.contains("url") || !json["url"].is_string()) return "";
  return json["url"].get<std::string>();
}

platform::fake::ShownBrowser chromium;

// Whether winscribe's content JSON carries the page's address. Its first run switches on
// Chromium's web accessibility, and the page tree is exported a moment later: so the browser's
// start is awaited by running it again until the address shows.
bool pageIsShown() {
  return urlOf(contentJson(winscribe({"--app", CHROMIUM_APP}))) == pageUrl();
}

std::string whatWinscribePrints() {
  const ProgramResult result = winscribe({"--app", CHROMIUM_APP});
  return "winscribe printed " + result.out + result.err;
}

class ChromiumDesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop() || !std::filesystem::exists(CHROMIUM_PATH)) return;
    chromium = startShownChromium(
        privateDesktopFolder(), page(), [](pid_t /*pid*/) { return pageIsShown(); },
        [](pid_t /*pid*/) { return whatWinscribePrints(); }, BROWSER_START_LIMIT, STOP_LIMIT);
  }

  static void TearDownTestSuite() {
    stopProcessGroup(chromium.pid, STOP_LIMIT);
    chromium = {};
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    if (!std::filesystem::exists(CHROMIUM_PATH))
      GTEST_SKIP() << CHROMIUM_PATH << " is not installed";
    ASSERT_GT(chromium.pid, 0) << "chromium did not start";
    ASSERT_TRUE(chromium.shown) << neverShown(privateDesktopFolder(), page(), chromium);
  }
};

TEST_F(ChromiumDesktopTest, TheContentJsonCarriesThePageAddressAndText) {
  const ProgramResult result = winscribe({"--app", CHROMIUM_APP});
  const nlohmann::json json = contentJson(result);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(urlOf(json), pageUrl()) << result.out << result.err;
  EXPECT_EQ(json.value("success", false), true) << result.out;
  const std::string content = json.value("content", std::string());
  EXPECT_NE(content.find(PAGE_HEADING), std::string::npos) << result.out;
}

}  // namespace
