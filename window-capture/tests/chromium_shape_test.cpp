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
#include <ostream>
#include <string>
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
constexpr const char* PORT = "8784";
constexpr auto BROWSER_START_LIMIT = 40s;
constexpr auto STOP_LIMIT = 10s;

// Every section begins with a second-level heading; the last one only closes the one before.
constexpr const char* PAGE_BODY =
    "<h2>Heading with a <a href=\"#h\">link</a> in it</h2>"
    "<p>A paragraph after it.</p>"
    "<h2>Nested lists</h2>"
    "<ul><li>Outer one<ul><li>Inner one</li><li>Inner two</li></ul></li><li>Outer two</li></ul>"
    "<ol><li>Numbered</li></ol>"
    "<h2>Table with code and links</h2>"
    "<table border=\"1\"><tr><th>Name</th><th>Value</th></tr>"
    "<tr><td><code>ls -l</code></td><td><a href=\"#t\">a link</a></td></tr>"
    "<tr><td>plain</td><td>text</td></tr></table>"
    "<h2>Items made of paragraphs</h2>"
    "<ul><li><p>Para in item</p><p>Second para</p></li></ul>"
    "<h2>Words in markup</h2>"
    "<div>Definition <code>code</code>-text and <b>bo</b>ld</div>"
    "<h2>Table inside an anchor</h2>"
    "<div><a id=\"anchor\"><p>Table 1. Caption</p><table border=\"1\"><tr><th>Head</th></tr>"
    "<tr><td><a href=\"#c\">cell link</a></td></tr></table></a></div>"
    "<h2>End</h2>";

platform::fake::LoopbackPage page() {
  return {.port = PORT,
          .path = "/shape/page.html",
          .html = std::string("<!doctype html><html><head><title>Shape Page</title></head><body>") +
                  PAGE_BODY + "</body></html>"};
}

ProgramResult winscribe(std::vector<std::string> args) {
  return runProgram({.path = WINSCRIBE_PATH, .args = std::move(args), .timeoutSeconds = 30});
}

std::string capturedMarkdown() {
  return winscribe({"--markdown", "--app", CHROMIUM_APP}).out;
}

// The Markdown from the line of the section's heading up to the next section's heading.
std::string sectionOf(const std::string& markdown, const std::string& heading) {
  const std::string start = "\n## " + heading + "\n";
  const size_t begin = markdown.find(start);
  if (begin == std::string::npos) return "";
  const size_t end = markdown.find("\n## ", begin + start.size());
  return markdown.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin);
}

platform::fake::ShownBrowser chromium;

// Its first run switches on Chromium's web accessibility, and the page tree is exported a
// moment later: so the browser's start is awaited by capturing again until the page shows.
bool pageIsShown() {
  return !sectionOf(capturedMarkdown(), "Heading with a link in it").empty();
}

struct ShapeCase {
  const char* name;
  const char* heading;
  const char* markdown;  // of the section, its heading line included
};

void PrintTo(const ShapeCase& shape, std::ostream* out) {
  *out << shape.name;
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

// A heading's text once, not again at the start of the paragraph after it; a list item's text
// once and without its bullet, a nested item on a line of its own; a cell's text once, code
// and link included; an item headed by its first paragraph; words whole across inline markup.
const ShapeCase SHAPE_CASES[] = {
    {"HeadingTextOnce", "Heading with a link in it",
     "## Heading with a link in it\n\nA paragraph after it.\n\n"},
    {"NestedListsWithoutBullets", "Nested lists",
     "## Nested lists\n\n- Outer one\n  - Inner one\n  - Inner two\n- Outer two\n- Numbered\n"},
    {"TableCellsOnceWithCodeAndLinks", "Table with code and links",
     "## Table with code and links\n\n- Name\n- Value\n- ls -l\n- a link\n- plain\n- text\n"},
    {"ItemHeadedByItsFirstParagraph", "Items made of paragraphs",
     "## Items made of paragraphs\n\n- Para in item\nSecond para\n\n"},
    {"WordsWholeAcrossInlineMarkup", "Words in markup",
     "## Words in markup\n\nDefinition code-text and bold\n\n"},
    // An anchor around a block (<a id="..."/> in a page's XHTML opens one) is no inline text.
    {"TableInsideAnInlineAnchor", "Table inside an anchor",
     "## Table inside an anchor\n\nTable 1. Caption\n\n- Head\n- cell link\n"},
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
