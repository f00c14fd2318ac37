// promptrelay's entry: the words, the trust check, the route choice and the result lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt-handoff/relay.h"
#include "prompt-handoff/tests/relay_bench.h"

namespace handoff::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Holds the relay's entry to its exact words, addresses, output lines and exit codes, partly
// through single calls and partly through whole runs on a fake desktop. Whole runs go through
// RelayBench::runWith, which puts the program name in front of the given words. Every test that
// writes output makes its own bench, per row where there is a table, so call logs and captured
// text start empty. Standard output and standard error are captured apart, so a line sent to the
// wrong one fails.
TEST(WordsTest, EachWordCountsOnlyAsAWholeExactArgumentAnywhere) {
  struct Case {
    std::vector<std::string> args;
    Words expected;
  };
  // Flags not named in a row stay false, so each row also checks that no other word was switched
  // on. In the row with "--nosend", "NoSend" and "nosend" only the third sets the flag; a repeated
  // "web" or unknown words beside it do no harm.
  const std::vector<Case> cases = {
      {{"promptrelay"}, {}},
      {{"promptrelay", "web"}, {.web = true}},
      {{"promptrelay", "--web"}, {}},
      {{"promptrelay", "Web"}, {}},
      {{"promptrelay", "WEB"}, {}},
      {{"promptrelay", " web"}, {}},
      {{"promptrelay", "web "}, {}},
      {{"promptrelay", "webnosend"}, {}},
      {{"promptrelay", "web=1"}, {}},
      {{"promptrelay", "x", "y", "web", "web"}, {.web = true}},
      {{"promptrelay", "debug"}, {.debug = true}},
      {{"promptrelay", "--nosend", "NoSend", "nosend"}, {.nosend = true}},
      {{"promptrelay", "nonewchat"}, {.nonewchat = true}},
      {{"promptrelay", "nonewchat", "nosend", "debug", "web"},
       {.web = true, .debug = true, .nosend = true, .nonewchat = true}},
  };
  for (const Case& c : cases) {
    const Words words = parseWords(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(words.web, c.expected.web);
    EXPECT_EQ(words.debug, c.expected.debug);
    EXPECT_EQ(words.nosend, c.expected.nosend);
    EXPECT_EQ(words.nonewchat, c.expected.nonewchat);
  }
}

TEST(WebAddressesTest, TheNewChatPageIsTheOriginFollowedByNew) {
  const WebAddresses web = webAddressesFor("https://example.org");
  EXPECT_EQ(web.origin, "https://example.org");
  EXPECT_EQ(web.newChat, "https://example.org/new");
  const WebAddresses builtIn = builtInWebAddresses();
  EXPECT_EQ(builtIn.origin, PROMPTRELAY_WEB_ORIGIN);
  // The origin is wrapped in std::string because two string literals cannot be joined with +.
  EXPECT_EQ(builtIn.newChat, std::string(PROMPTRELAY_WEB_ORIGIN) + "/new");
}

TEST(EntryTest, WithoutTrustOnlyTheErrorIsWrittenAndNothingIsOpenedOrFronted) {
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"web"}, {"web", "debug", "nosend", "nonewchat"}, {"debug"}};
  for (const auto& words : commandLines) {
    SCOPED_TRACE(::testing::PrintToString(words));
    RelayBench bench;
    // Claude, a browser and a window with a composer are all in place, so a missing application
    // cannot be the cause of the failure.
    bench.installClaude();
    bench.installBrowser();
    bench.appWithWindow(CLAUDE_PID, {bench.composer()});
    bench.desktop.setTrusted(false);
    EXPECT_EQ(bench.runWith(words), 1);
    EXPECT_EQ(bench.out(), "{\"ok\":false,\"error\":\"not_ax_trusted\"}\n");
    EXPECT_EQ(bench.err(), "[promptrelay] ERROR: not_ax_trusted\n");
    // The trust query is the only call: no lookup, open, activation or read.
    const std::vector<DesktopCall> calls = bench.desktop.calls();
    // An assertion rather than an expectation, because the next line indexes the log and would
    // read past the end of an empty one.
    ASSERT_EQ(calls.size(), 1u) << bench.desktop.callLogText();
    EXPECT_EQ(calls[0].kind, CallKind::trusted);
    EXPECT_THAT(bench.input.calls(), IsEmpty());
    EXPECT_THAT(bench.clock.sleeps(), IsEmpty());
    EXPECT_THAT(bench.clock.waits(), IsEmpty());
  }
}

TEST(EntryTest, OnlyTheExactWordWebTakesTheWebRoute) {
  // Nothing is installed: the desktop route ends with "claude_not_found", the web route with
  // "no_default_browser", so the error tells which route ran.
  struct Case {
    std::vector<std::string> words;
    std::string code;
  };
  // All rows end with status 1, so the code alone separates the routes. "web" also counts when it
  // is not the first word.
  const std::vector<Case> cases = {
      {{}, "claude_not_found"},
      {{"--web"}, "claude_not_found"},
      {{"Web"}, "claude_not_found"},
      {{"WEB"}, "claude_not_found"},
      {{"nosend", "debug", "nonewchat"}, "claude_not_found"},
      {{"web"}, "no_default_browser"},
      {{"nosend", "web"}, "no_default_browser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    RelayBench bench;
    EXPECT_EQ(bench.runWith(c.words), 1);
    EXPECT_EQ(bench.out(), errorLine(c.code));
    EXPECT_EQ(bench.err(), errorLog(c.code));
  }
}

TEST(EntryTest, FailWritesTheDiagnosticThenTheErrorLineAndGivesStatusOne) {
  // Each literal is copied into a std::string so that the + below joins text.
  for (const std::string code :
       {"not_ax_trusted", "claude_not_found", "could_not_enter_cowork", "textarea_not_found",
        "no_default_browser", "bad_url", "browser_not_running"}) {
    RelayBench bench;
    Relay relay{.platform = bench.services, .io = bench.io, .words = {}, .web = {}};
    EXPECT_EQ(fail(relay, code), 1);
    // The line is spelled out here instead of built with errorLine, which keeps the format fixed
    // independently of that helper.
    EXPECT_EQ(bench.out(), "{\"ok\":false,\"error\":\"" + code + "\"}\n");
    EXPECT_EQ(bench.err(), "[promptrelay] ERROR: " + code + "\n");
  }
}

TEST(EntryTest, SuccessLinesAreCompactJsonWithStatusZero) {
  RelayBench bench;
  Relay relay{.platform = bench.services, .io = bench.io, .words = {}, .web = {}};
  EXPECT_EQ(succeed(relay, "desktop"), 0);
  EXPECT_EQ(succeed(relay, "web"), 0);
  // Both calls write to the same sink, so the text holds the two lines in call order.
  EXPECT_EQ(bench.out(), "{\"ok\":true,\"route\":\"desktop\"}\n{\"ok\":true,\"route\":\"web\"}\n");
  EXPECT_EQ(bench.err(), "");
}

TEST(EntryTest, LogAppendsANewlineAndKeepsTheTextAsItIs) {
  RelayBench bench;
  Relay relay{.platform = bench.services, .io = bench.io, .words = {}, .web = {}};
  // The bytes are UTF-8 for an accented letter and a dash. They and the quotes must come out
  // unescaped, unlike in a JSON line, and no "[promptrelay]" prefix is added.
  log(relay, "caf\xC3\xA9 \xE2\x80\x94 \"x\"");
  // An empty text still gives its newline, hence the two newlines at the end of the expected
  // output.
  log(relay, "");
  EXPECT_EQ(bench.err(), "caf\xC3\xA9 \xE2\x80\x94 \"x\"\n\n");
  EXPECT_EQ(bench.out(), "");
}

}  // namespace
}  // namespace handoff::testing
