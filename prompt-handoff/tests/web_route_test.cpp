// The web route: resolving the default browser, opening the new-chat page and pasting into
// the first composer of the browser's tree, in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prompt-handoff/relay.h"
#include "prompt-handoff/tests/relay_bench.h"

namespace handoff::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The expected steps are compared as whole strings and in sequence, so a changed argument fails a
// test just as a changed order does. The default browser is looked up with the origin, while the
// page opened is the new-chat address.
const std::string ASK_DEFAULT = "urlForApplicationToOpen https://claude.ai";
const std::string ASK_BUNDLE = "bundleIdentifierOfApplication " + BROWSER_URL;
const std::string OPEN_PAGE = "open https://claude.ai/new with " + BROWSER_URL + " activating";
const std::string LIST_BROWSER = "runningApplicationsByBundleId " + BROWSER_ID;
// Activation comes first, then the application element is made from the process id, then the two
// accessibility switches are set on it. This follows the end of runWebMode, so reordering those
// calls there breaks this list.
const std::vector<std::string> FRONT_BROWSER = {"activate 600 options 2", "application 600",
                                                "set AXManualAccessibility on app 600",
                                                "set AXEnhancedUserInterface on app 600"};

// Flattens the groups in the order given, so that a shared run of steps such as FRONT_BROWSER can
// stand in the middle of an expected sequence.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The bench is a base class, so a test with one run calls its helpers directly. Tests that run the
// route several times make a local RelayBench per run, which keeps the recorded steps, output and
// virtual time of one run out of the next.
class WebRouteTest : public ::testing::Test, protected RelayBench {};

TEST_F(WebRouteTest, OpensTheNewChatPageInTheDefaultBrowserAndPastes) {
  installBrowser();
  appWithWindow(BROWSER_PID, {composer()});
  EXPECT_EQ(runWith({"web"}), 0);
  EXPECT_EQ(out(), WEB_SUCCESS);
  EXPECT_EQ(err(), "");
  EXPECT_THAT(steps(),
              ElementsAreArray(concat({{ASK_DEFAULT, ASK_BUNDLE, OPEN_PAGE, LIST_BROWSER},
                                       FRONT_BROWSER,
                                       {"set AXFocused on composer", "AXPress on composer"}})));
  // No pause after fronting the browser: the paste follows the composer search at once.
  EXPECT_THAT(clock.waits(), ElementsAre(12));
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.25, 0.35));
  // The argument is in milliseconds and equals the first sleep, 0.25 s. The 12 in the waits is the
  // time-out asked for, not time spent: an answered request lets the paste begin at 250 ms.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(250)));
}

TEST_F(WebRouteTest, NonewchatHasNoEffectOnTheWebRoute) {
  // This local hides the fixture's steps(), so each recording is read through its own bench.
  std::vector<std::vector<std::string>> steps;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"web"}, std::vector<std::string>{"nonewchat", "web"}}) {
    RelayBench bench;
    bench.installBrowser();
    // Buttons the desktop route would look for are ignored here.
    bench.appWithWindow(BROWSER_PID, {bench.button("New"), bench.button("New chat"),
                                      bench.radio("Cowork"), bench.composer()});
    EXPECT_EQ(bench.runWith(words), 0);
    EXPECT_EQ(bench.out(), WEB_SUCCESS);
    EXPECT_EQ(bench.err(), "");
    EXPECT_THAT(bench.clock.sleeps(), ElementsAre(0.25, 0.35));
    // A single search from the application element means the composer was found at the first
    // attempt and no extra search was made for the buttons.
    EXPECT_EQ(bench.searchesFrom(bench.appElement(BROWSER_PID)), 1u);
    steps.push_back(bench.steps());
  }
  EXPECT_EQ(steps[0], steps[1]);
}

// The first composer lies deeper (window, tab group, web area) than the second, which is a direct
// child of its window. A search going level by level would reach the second one first, so the test
// tells depth-first order from breadth-first. The "Search" text area ahead of it shows that the
// role alone does not make a composer.
TEST_F(WebRouteTest, TheFirstComposerInDocumentOrderOfTheWholeBrowserIsUsed) {
  installBrowser();
  ElementBuilder first = composer("composer in first window");
  ElementBuilder second = composer("composer in second window");
  ElementBuilder firstWindow =
      desktop.element()
          .role("AXWindow")
          .children(
              {desktop.element()
                   .role("AXTabGroup")
                   .children(
                       {desktop.element()
                            .role("AXWebArea")
                            .children({desktop.element().role("AXTextArea").description("Search"),
                                       first})})});
  ElementBuilder secondWindow = desktop.element().role("AXWindow").children({second});
  desktop.application(BROWSER_PID)
      .role("AXApplication")
      .label("app 600")
      .children({firstWindow, secondWindow});
  EXPECT_EQ(runWith({"web"}), 0);
  EXPECT_THAT(desktop.actions(first), ElementsAre("AXPress"));
  EXPECT_THAT(desktop.writes(first), ElementsAre("AXFocused"));
  EXPECT_THAT(desktop.calls(CallKind::performAction).size(), 1u);
  // Not one attribute of the second composer is read, so the search must stop at its first match
  // instead of gathering candidates and choosing later.
  EXPECT_THAT(desktop.reads(second), IsEmpty());
}

// Each case pairs an error code with the steps taken before it, which shows how far the route got.
// With both addresses bad the step list is empty, because the origin is checked before the
// workspace is asked anything.
TEST_F(WebRouteTest, TheBrowserIsResolvedBeforeThePageAddressIsChecked) {
  struct Case {
    const char* name;
    WebAddresses web;
    bool hasDefault;
    // Installing the application is what ties the browser's URL to a bundle identifier here;
    // without it the second lookup finds nothing.
    bool hasBundleId;
    std::string code;
    std::vector<std::string> steps;
  };
  const std::string bad = "https://claude ai";
  const std::vector<Case> cases = {
      {"both addresses invalid", {bad, bad + "/new"}, true, true, "no_default_browser", {}},
      {"empty origin", {"", "/new"}, true, true, "no_default_browser", {}},
      {"no default application",
       {ORIGIN, NEW_CHAT},
       false,
       true,
       "no_default_browser",
       {ASK_DEFAULT}},
      {"no bundle identifier",
       {ORIGIN, NEW_CHAT},
       true,
       false,
       "no_default_browser",
       {ASK_DEFAULT, ASK_BUNDLE}},
      {"invalid page address",
       {ORIGIN, ORIGIN + "/new chat"},
       true,
       true,
       "bad_url",
       {ASK_DEFAULT, ASK_BUNDLE}},
      {"no browser at all and an invalid page",
       {ORIGIN, ORIGIN + "/new chat"},
       false,
       false,
       "no_default_browser",
       {ASK_DEFAULT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelayBench bench;
    if (c.hasDefault) bench.desktop.setDefaultApplication("https", BROWSER_URL);
    if (c.hasBundleId) bench.desktop.installApplication(BROWSER_ID, BROWSER_URL);
    // The browser is already running in every case, so none of these failures can come from the
    // later check for a running browser.
    bench.desktop.addRunningApplication(RelayBench::browserApp());
    EXPECT_EQ(bench.runWith({"web"}, c.web), 1);
    EXPECT_EQ(bench.out(), errorLine(c.code));
    EXPECT_EQ(bench.err(), errorLog(c.code));
    EXPECT_THAT(bench.steps(), ElementsAreArray(c.steps));
    // An empty list shows that the route returned before openPage, the step that waits.
    EXPECT_THAT(bench.clock.waits(), IsEmpty());
  }
}

// With no answer to the request the wait lasts its full 12 s, and the running applications are
// listed once after it. A browser appearing at 11,900 or exactly 12,000 ms is therefore seen, and
// one at 12,100 ms is too late.
TEST_F(WebRouteTest, TheBrowserMustBeRunningTwelveSecondsAfterTheRequest) {
  struct Case {
    double appearsAfterMs;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {11'900, 0, WEB_SUCCESS},
      {12'000, 0, WEB_SUCCESS},
      {12'100, 1, errorLine("browser_not_running")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appearsAfterMs);
    RelayBench bench;
    bench.desktop.installApplication(BROWSER_ID, BROWSER_URL);
    bench.desktop.setDefaultApplication("https", BROWSER_URL);
    // The request is never answered; the browser starts on its own time.
    bench.desktop.respondToOpen(BROWSER_URL, OpenResponse{.mode = CompletionMode::never});
    bench.clock.schedule(c.appearsAfterMs, [&bench] {
      bench.desktop.addRunningApplication(RelayBench::browserApp());
    });
    // The element tree is there from the start, so only the browser's entry among the running
    // applications decides the outcome.
    bench.appWithWindow(BROWSER_PID, {bench.composer()});
    EXPECT_EQ(bench.runWith({"web"}), c.status);
    EXPECT_EQ(bench.out(), c.out);
    EXPECT_THAT(bench.clock.waits(), ElementsAre(12));
    if (c.status == 1) {
      EXPECT_EQ(bench.err(), errorLog("browser_not_running"));
      // Exactly 12 s means the route does not look again after the first empty list.
      EXPECT_DOUBLE_EQ(bench.elapsedSeconds(), 12);
      EXPECT_EQ(bench.desktop.count(CallKind::activate), 0u);
    }
  }
}

TEST_F(WebRouteTest, WithoutAComposerTheRouteEndsAfterAHundredAttempts) {
  // The worst case: the request is never answered and the page never shows a composer.
  installBrowser(CompletionMode::never);
  appWithWindow(BROWSER_PID, {desktop.element().role("AXTextArea").description("Address")});
  EXPECT_EQ(runWith({"web"}), 1);
  EXPECT_EQ(out(), errorLine("textarea_not_found"));
  EXPECT_EQ(err(), errorLog("textarea_not_found"));
  // There is a pause after each failed attempt, the last included: 100 searches and 100 pauses.
  EXPECT_THAT(clock.sleeps(), ElementsAreArray(std::vector<double>(100, 0.15)));
  // secondsSlept() also counts the 12 s spent waiting for the request, which sleeps() does not
  // list. The total is 12 + 100 × 0.15 = 27 s, compared with a tolerance because 0.15 has no exact
  // binary form.
  EXPECT_NEAR(clock.secondsSlept(), 12 + 15, 1e-9);
  EXPECT_EQ(searchesFrom(appElement(BROWSER_PID)), 100u);
  EXPECT_THAT(keys(), IsEmpty());
}

TEST_F(WebRouteTest, AComposerThatShowsLateIsStillFound) {
  installBrowser();
  ElementBuilder window = appWithWindow(BROWSER_PID, {});
  // Attempts fall at 0, 150, 300 ms and so on. The 14th, at 1950 ms, comes before the composer is
  // added at 2000 ms; the 15th, at 2100 ms, finds it, and the keys follow 250 ms later.
  clock.schedule(2000, [this, window]() mutable { window.addChild(composer()); });
  EXPECT_EQ(runWith({"web"}), 0);
  EXPECT_EQ(out(), WEB_SUCCESS);
  // Found at the 15th attempt, after 14 pauses.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(14 * 150 + 250)));
}

TEST_F(WebRouteTest, NosendPastesWithoutReturnAndStillSucceeds) {
  installBrowser();
  appWithWindow(BROWSER_PID, {composer()});
  EXPECT_EQ(runWith({"nosend", "web"}), 0);
  EXPECT_EQ(out(), WEB_SUCCESS);
  // The false leaves Return out of the expected keys; the success line is the same as for a sent
  // prompt.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(250, false)));
}

TEST_F(WebRouteTest, TheDebugDumpFollowsTheWebAccessibilitySwitches) {
  installBrowser();
  appWithWindow(BROWSER_PID, {composer()});
  EXPECT_EQ(runWith({"web", "debug"}), 0);
  EXPECT_EQ(out(), WEB_SUCCESS);
  // The dump goes to the error stream, so standard output still holds nothing but the success
  // line.
  EXPECT_EQ(err(),
            "AXApplication title=App desc=\n"
            "  AXWindow title=Window desc=\n"
            "    AXTextArea title= desc=" +
                COMPOSER_DESCRIPTION + "\n");
  // The switches are written before the first read of the dump.
  const std::vector<DesktopCall> calls = desktop.calls();
  size_t lastSwitch = 0;
  // The size of the log stands for "no read seen yet", which lets the loop keep the first read and
  // ignore later ones.
  size_t firstRead = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    // This switch is the second of the two that are set, so its position marks the end of both.
    if (calls[i].kind == CallKind::setAttribute && calls[i].name == "AXEnhancedUserInterface") {
      lastSwitch = i;
    }
    if (calls[i].kind == CallKind::copyAttribute && firstRead == calls.size()) firstRead = i;
  }
  EXPECT_LT(lastSwitch, firstRead);
}

TEST_F(WebRouteTest, ACompletionOnAnotherThreadIsHarmlessBeforeAndAfterTheRunEnds) {
  // Thread timing differs from run to run, so the race is tried ten times. Completions are joined
  // while the bench they belong to still exists.
  for (int round = 0; round < 10; ++round) {
    RelayBench bench;
    bench.installBrowser(CompletionMode::onAnotherThread);
    bench.appWithWindow(BROWSER_PID, {bench.composer()});
    EXPECT_EQ(bench.runWith({"web"}), 0);
    bench.desktop.joinCompletions();
  }
  RelayBench bench;
  GatedWorkspace gated(bench.desktop);
  // Only the workspace is replaced by the gated one; accessibility, input and clock stay the
  // bench's own. That is why run() is called directly below, with the program name as first
  // argument.
  RelayPlatform gatedServices{bench.desktop, gated, bench.input, bench.clock};
  bench.installBrowser(CompletionMode::onAnotherThread);
  bench.appWithWindow(BROWSER_PID, {bench.composer()});
  const std::vector<std::string> args = {"promptrelay", "web"};
  EXPECT_EQ(run(args, gatedServices, bench.io, {ORIGIN, NEW_CHAT}), 0);
  EXPECT_DOUBLE_EQ(bench.clock.waits().at(0), 12);
  // The gate opens only after run() has returned, so the completion arrives late. It can still
  // raise its signal because the callback made in openPage shares ownership of it and refers to
  // nothing else from the finished run.
  gated.open();
  bench.desktop.joinCompletions();
  EXPECT_EQ(bench.out(), WEB_SUCCESS);
}

}  // namespace
}  // namespace handoff::testing
