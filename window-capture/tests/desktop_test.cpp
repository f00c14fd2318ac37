// The built winscribe on a private desktop: it captures the window of a GTK3 application of
// ours through the real accessibility bus. Run under scripts/with-desktop; anywhere else every
// test skips.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/child.h"
#include "platform/testing/desktop.h"
#include "platform/testing/run_program.h"

namespace {

using namespace std::chrono_literals;
using platform::test_support::Child;
using platform::test_support::ChildOutput;
using platform::test_support::insidePrivateDesktop;
using platform::test_support::ProgramResult;
using platform::test_support::runProgram;
using ::testing::AnyOf;
using ::testing::Eq;

// envelope() and BLOCKS spell this name out again, and two tests use it in other letter cases, so
// renaming the application means changing those texts too.
constexpr const char* APP_NAME = "capture_test_app";
constexpr const char* SECRET = "hunter2-secret";
// Checked between captures, so a capture that is already running when it passes can still take its
// own 30 seconds.
constexpr auto APP_START_LIMIT = 20s;

// The doubled backslashes stand for the two characters backslash and n, as the raw JSON output
// holds them. The \x bytes are UTF-8 for the « and » that BLOCKS writes directly.
const std::string CONTENT_SHOWN =
    "## Capture Heading\\n\\nFirst paragraph of text. Second paragraph. entry text "
    "\xC2\xAB"
    "secure field\xC2\xBB Save Cancel 1\\n\\n- Alpha\\n- Beta\\n- Gamma";
// Begins with a single escaped line break because text that follows a list item goes on the next
// line, without an empty line between.
const std::string OFF_WINDOW = "\\nFar away text";

// Inserts content as it stands, so callers pass text that is already JSON-escaped. The line break
// at the end is part of the program's output.
std::string envelope(const std::string& content) {
  return "{\"success\":true,\"app\":\"capture_test_app\",\"windowTitle\":\"Capture Test "
         "Window\",\"url\":\"\",\"content\":\"" +
         content + "\"}\n";
}

// The count of 12 is one heading, four paragraphs from the top of the window, three labels, three
// list items and the off-window paragraph. The raw string ends in a line break, as the output
// does.
const std::string BLOCKS = R"({
  "success" : true,
  "app" : "capture_test_app",
  "windowTitle" : "Capture Test Window",
  "blockCount" : 12,
  "blocks" : [
    {
      "text" : "Capture Heading",
      "type" : "heading",
      "level" : 2
    },
    {
      "text" : "First paragraph of text.",
      "type" : "paragraph"
    },
    {
      "text" : "Second paragraph.",
      "type" : "paragraph"
    },
    {
      "text" : "entry text",
      "type" : "paragraph"
    },
    {
      "text" : "«secure field»",
      "type" : "paragraph"
    },
    {
      "text" : "Save",
      "type" : "label"
    },
    {
      "text" : "Cancel",
      "type" : "label"
    },
    {
      "text" : "1",
      "type" : "label"
    },
    {
      "text" : "Alpha",
      "type" : "listItem",
      "depth" : 0
    },
    {
      "text" : "Beta",
      "type" : "listItem",
      "depth" : 0
    },
    {
      "text" : "Gamma",
      "type" : "listItem",
      "depth" : 0
    },
    {
      "text" : "Far away text",
      "type" : "paragraph"
    }
  ]
}
)";

ProgramResult winscribe(std::vector<std::string> args) {
  return runProgram({.path = WINSCRIBE_PATH, .args = std::move(args), .timeoutSeconds = 30});
}

// The test application, with its output discarded.
std::unique_ptr<Child> app;

// All tests share the one application, so a test that changes its state has to put it back before
// it ends.
class WinscribeDesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returns quietly here; SetUp() does the skipping, once for each test.
    if (!insidePrivateDesktop()) return;
    app = Child::start({CAPTURE_TEST_APP}, ChildOutput::discard);
    // Ready once its window's whole text can be captured.
    const auto deadline = std::chrono::steady_clock::now() + APP_START_LIMIT;
    // The null check comes first, so a failed start ends the loop at once. Running out of time
    // raises no failure here: the tests still run, and their comparisons fail.
    while (app && std::chrono::steady_clock::now() < deadline &&
           winscribe({"--app", APP_NAME}).out.find("Far away text") == std::string::npos) {
      std::this_thread::sleep_for(100ms);
    }
  }

  static void TearDownTestSuite() { app.reset(); }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    // A fatal failure in SetUp() keeps the test body from running, so the bodies can use app
    // without a check of their own.
    ASSERT_TRUE(app) << "the test application did not start";
  }
};

TEST_F(WinscribeDesktopTest, CapturesTheWindowAsMarkdown) {
  const ProgramResult result = winscribe({"--app", APP_NAME});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, envelope(CONTENT_SHOWN + OFF_WINDOW));
  EXPECT_EQ(result.err, "");

  // The name is given bare this time, without --app. Markdown goes out unescaped, with real line
  // breaks, under a heading line that joins application and window title with an em dash.
  const ProgramResult markdown = winscribe({"--markdown", APP_NAME});
  EXPECT_EQ(markdown.exitStatus, 0);
  EXPECT_EQ(markdown.out,
            "# capture_test_app \xE2\x80\x94 Capture Test Window\n\n## Capture Heading\n\n"
            "First paragraph of text. Second paragraph. entry text \xC2\xAB"
            "secure field\xC2\xBB Save Cancel 1\n\n- Alpha\n- Beta\n- Gamma\nFar away text\n");
}

TEST_F(WinscribeDesktopTest, JsonListsTheBlocks) {
  const ProgramResult result = winscribe({"--app", APP_NAME, "--json"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, BLOCKS);
}

TEST_F(WinscribeDesktopTest, VisibleOnlyDropsTheOffWindowText) {
  const ProgramResult result = winscribe({"--visible-only", "--app", APP_NAME});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, envelope(CONTENT_SHOWN));
}

TEST_F(WinscribeDesktopTest, ThePasswordNeverAppearsInAnyOutput) {
  // The empty command line captures whatever application is in front.
  const std::vector<std::vector<std::string>> commandLines = {
      {"--app", APP_NAME},
      {"--app", APP_NAME, "--json"},
      {"--app", APP_NAME, "--markdown", "--debug"},
      {"--visible-only", "--json", "--debug", APP_NAME},
      {}};
  for (const auto& args : commandLines) {
    const ProgramResult result = winscribe(args);
    // Without this check a run that failed and printed no capture would pass for one that kept the
    // password out.
    EXPECT_EQ(result.exitStatus, 0) << testing::PrintToString(args);
    EXPECT_EQ(result.out.find(SECRET), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find(SECRET), std::string::npos) << result.err;
  }
}

TEST_F(WinscribeDesktopTest, TheExecutableNameFindsTheApplicationIgnoringCase) {
  const ProgramResult result = winscribe({"--app", "Capture_Test_App"});
  EXPECT_EQ(result.exitStatus, 0);
  // The envelope carries the application's own name, not the spelling typed on the command line.
  EXPECT_EQ(result.out, envelope(CONTENT_SHOWN + OFF_WINDOW));
}

// A stopped application answers nothing: the capture gives up within its limit and the
// per-call time-out, well inside the run's own time-out, with one envelope. Its name on the bus
// is not answered either, so the workspace names it by its window class, and --app finds it by
// its executable's name.
TEST_F(WinscribeDesktopTest, AStoppedApplicationIsGivenUpOn) {
  ASSERT_TRUE(app->signal(SIGSTOP));
  const ProgramResult result =
      runProgram({.path = WINSCRIBE_PATH, .args = {"--app", APP_NAME}, .timeoutSeconds = 15});
  // Sent before the results are checked, so that a failed assertion on them cannot leave the
  // shared application stopped for later tests.
  ASSERT_TRUE(app->signal(SIGCONT));
  EXPECT_EQ(result.exitStatus, 1);
  // Zero means that the program ended by itself and was not killed by a signal at the 15-second
  // time-out.
  EXPECT_EQ(result.termSignal, 0);
  // A stopped application cannot give its own name: the workspace names it from its window's
  // class ("Capture_test_app") or its executable ("capture_test_app"), whichever answers first.
  const std::string unanswered = " did not answer the accessibility requests in time.\"}\n";
  EXPECT_THAT(result.out,
              AnyOf(Eq("{\"success\":false,\"error\":\"Capture_test_app" + unanswered),
                    Eq("{\"success\":false,\"error\":\"capture_test_app" + unanswered)));
  EXPECT_EQ(result.err, "");
}

TEST_F(WinscribeDesktopTest, AnApplicationThatIsNotRunningIsNotFound) {
  const ProgramResult result = winscribe({"--app", "NoSuchApp"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out,
            "{\"success\":false,\"error\":\"Could not find target application 'NoSuchApp'\"}\n");
}

}  // namespace
