// The built winscribe on Chromium pages whose accessibility tree repeats or splits text: a
// heading whose text runs are also children, nested lists with their bullets, table cells with
// code and links, list items made of paragraphs, words cut apart by inline markup. Each case
// is one section of a page and its exact Markdown. Chromium runs in a network namespace of its
// own with nothing but loopback, together with the page's server. Run under
// scripts/with-desktop; anywhere else the tests skip.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake/loopback_browser.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"
#include "window-capture/tests/shape_page.h"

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
using shape_page::sectionOf;
using shape_page::SHAPE_CASES;
using shape_page::ShapeCase;

// The bundle identifier the Linux workspace gives Chromium.
constexpr const char* CHROMIUM_APP = "com.google.Chrome";
constexpr const char* PORT = "8784";
constexpr auto BROWSER_START_LIMIT = 40s;
constexpr auto STOP_LIMIT = 10s;

platform::fake::LoopbackPage page() {
  return {.port = PORT, .path = "/shape/page.html", .html = shape_page::pageHtml("Shape Page")};
}

ProgramResult winscribe(std::vector<std::string> args) {
  return runProgram({.path = WINSCRIBE_PATH, .args = std::move(args), .timeoutSeconds = 30});
}

std::string capturedMarkdown() {
  return winscribe({"--markdown", "--app", CHROMIUM_APP}).out;
}

platform::fake::ShownBrowser chromium;

// Its first run switches on Chromium's web accessibility, and the page tree is exported a
// moment later: so the browser's start is awaited by capturing again until the page shows.
bool pageIsShown() {
  return !sectionOf(capturedMarkdown(), "Heading with a link in it").empty();
}

class ChromiumShapeTest : public testing::TestWithParam<ShapeCase> {
 protected:
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop() || !std::filesystem::exists(CHROMIUM_PATH)) return;
    chromium = startShownChromium(
        privateDesktopFolder(), page(), [](pid_t /*pid*/) { return pageIsShown(); },
        [](pid_t /*pid*/) { return "winscribe printed " + capturedMarkdown(); },
        BROWSER_START_LIMIT, STOP_LIMIT);
    if (chromium.shown) markdown = capturedMarkdown();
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

  // One capture serves every case: the page does not change.
  static inline std::string markdown;
};

TEST_P(ChromiumShapeTest, TheSectionReadsAsItsMarkdown) {
  EXPECT_EQ(sectionOf(markdown, GetParam().heading), GetParam().markdown) << "the whole capture:\n"
                                                                          << markdown;
}

INSTANTIATE_TEST_SUITE_P(Pages, ChromiumShapeTest, testing::ValuesIn(SHAPE_CASES),
                         [](const testing::TestParamInfo<ShapeCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
