// The desktop route: opening Claude, the Cowork flow, the older chat flow and their failures,
// in virtual time.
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

// These texts are compared whole with the recorded steps, so both their wording and their order in
// an expectation matter.
const std::string FIND_CLAUDE = "urlForApplication com.anthropic.claudefordesktop";
const std::string OPEN_CLAUDE = "open file:///Applications/Claude.app/ activating";
// Expected only where the open request handed over no application within the wait, which makes the
// route ask for the running ones.
const std::string LIST_CLAUDE = "runningApplicationsByBundleId com.anthropic.claudefordesktop";
const std::string PRESS_NEW = "AXPress on AXButton \"New\"";
const std::string PRESS_COWORK = "AXPress on AXRadioButton \"Cowork\"";
const std::string PRESS_CHAT = "AXPress on Chat button";
const std::string PRESS_NEW_CHAT = "AXPress on AXButton \"New chat\"";
// Only the accessibility half of the paste is listed here. The key events are recorded apart from
// the steps and checked through keys().
const std::vector<std::string> PASTE = {"set AXFocused on composer", "AXPress on composer"};

// Opening, fronting and switching on web accessibility of the application with the pid.
std::vector<std::string> frontApp(pid_t pid = CLAUDE_PID) {
  // For pid 777 the steps start with "activate 777 options 2" and end with two attribute writes on
  // "app 777".
  const std::string app = "app " + std::to_string(pid);
  return {"activate " + std::to_string(pid) + " options 2", "application " + std::to_string(pid),
          "set AXManualAccessibility on " + app, "set AXEnhancedUserInterface on " + app};
}

// Joins groups of steps in order; an empty group adds nothing, which lets a case with no presses
// share an expectation with one that has some.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// n pauses of the search interval.
std::vector<double> waitsOf(int n) {
  // The value equals WAIT_INTERVAL_SECONDS but is written out, so a change of that constant makes
  // these tests fail instead of passing along with it.
  return std::vector<double>(static_cast<size_t>(n), 0.15);
}

// The counterpart of concat for pauses: {0.6}, waitsOf(2), {0.35} gives 0.6, 0.15, 0.15, 0.35.
std::vector<double> sleepsOf(std::initializer_list<std::vector<double>> parts) {
  std::vector<double> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// GoogleTest builds a new fixture for every test, so each starts with its own bench. Tests that
// loop over cases make a separate RelayBench per case for the same reason.
class DesktopRouteTest : public ::testing::Test, protected RelayBench {};

TEST_F(DesktopRouteTest, NewInterfacePressesNewThenCoworkAndNeverLooksForNewChat) {
  installClaude();
  // "New chat" is on show as well, so its absence from the expected steps proves that the Cowork
  // flow leaves it alone.
  appWithWindow(CLAUDE_PID, {button("New"), radio("Cowork"), composer(), button("New chat")});
  EXPECT_EQ(runWith({}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  EXPECT_EQ(err(), "");
  EXPECT_THAT(steps(),
              ElementsAreArray(concat(
                  {{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), {PRESS_NEW, PRESS_COWORK}, PASTE})));
  // Interface ready, New, Cowork, composer: no fifth search for "New chat".
  EXPECT_EQ(searchesFrom(appElement()), 4u);
  // The wait for the opened application may last up to 10 seconds, but the completion comes at
  // once and the wait adds nothing to the key times below.
  EXPECT_THAT(clock.waits(), ElementsAre(10));
  // After the opening pause of 0.6 come 0.5 for New and 0.35 for Cowork; the last two belong to
  // focusPasteSubmit.
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.6, 0.5, 0.35, 0.25, 0.35));
  // Command-V falls at 0.6 + 0.5 + 0.35 + 0.25 = 1.7 seconds, hence 1700 ms.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(1700)));
}

TEST_F(DesktopRouteTest, NonewchatKeepsTheConversationInTheNewInterface) {
  installClaude();
  appWithWindow(CLAUDE_PID, {button("New"), radio("Cowork"), composer()});
  EXPECT_EQ(runWith({"nonewchat"}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  EXPECT_EQ(err(), "");
  EXPECT_THAT(
      steps(),
      ElementsAreArray(concat({{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), {PRESS_COWORK}, PASTE})));
  // The search for New is gone, leaving ready, Cowork and composer; its 0.5 second pause is
  // missing from the sleeps below too.
  EXPECT_EQ(searchesFrom(appElement()), 3u);
  EXPECT_THAT(clock.sleeps(), ElementsAre(0.6, 0.35, 0.25, 0.35));
}

TEST_F(DesktopRouteTest, AMissingNewButtonIsLoggedAndTheRouteGoesOn) {
  installClaude();
  // The Cowork radio button is there from the start, so the interface is ready without a wait and
  // only the search for New runs dry.
  appWithWindow(CLAUDE_PID, {radio("Cowork"), composer()});
  EXPECT_EQ(runWith({}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  EXPECT_EQ(err(), NEW_MISSING_LINE);
  EXPECT_THAT(
      steps(),
      ElementsAreArray(concat({{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), {PRESS_COWORK}, PASTE})));
  // The 20 failed attempts for New cost 3 seconds, and no 0.5 pause follows because nothing was
  // pressed.
  EXPECT_THAT(clock.sleeps(), ElementsAreArray(sleepsOf({{0.6}, waitsOf(20), {0.35, 0.25, 0.35}})));
}

TEST_F(DesktopRouteTest, OlderInterfaceOpensTheChatViewThenPressesNewChat) {
  installClaude();
  // The window starts out empty because the Chat button's action has to capture it before the
  // button itself can be put inside.
  ElementBuilder window = appWithWindow(CLAUDE_PID, {});
  // The chat view shows its "New chat" button once the Chat button has been pressed.
  ElementBuilder newChat = button("New chat");
  // The action works on copies of the builders, so a copy must stand for the same element: the
  // button added through it has to show up in the tree the route searches.
  ElementBuilder chat =
      chatButton().action("AXPress", [window, newChat]() mutable { window.addChild(newChat); });
  window.children({chat, composer()});
  EXPECT_EQ(runWith({}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  EXPECT_EQ(err(), NEW_MISSING_LINE + COWORK_MISSING_LINE);
  EXPECT_THAT(steps(),
              ElementsAreArray(concat(
                  {{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), {PRESS_CHAT, PRESS_NEW_CHAT}, PASTE})));
  // Ready, 20 × New, 30 × Cowork, New chat, one pass (Chat, New chat), New chat, composer.
  EXPECT_EQ(searchesFrom(appElement()), 56u);
  // The pass that presses Chat finds "New chat" at its first attempt, so it adds no interval; the
  // 0.4 pause follows the press of "New chat".
  EXPECT_THAT(clock.sleeps(),
              ElementsAreArray(sleepsOf({{0.6}, waitsOf(20), waitsOf(30), {0.4, 0.25, 0.35}})));
  // The 50 failed attempts for New and Cowork make 7.5 seconds, which puts Command-V at 8750 ms.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(1000 * (0.6 + 7.5 + 0.4 + 0.25))));
}

// With "New chat" already visible the Chat button, though present, must stay unpressed in both
// cases.
TEST_F(DesktopRouteTest, OlderInterfaceAlreadyShowingNewChatPressesNoChatButton) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
    std::vector<std::string> presses;
    std::vector<double> sleeps;
  };
  // With "nonewchat" three things drop out together: the 20 attempts for New with their log line,
  // the press of "New chat", and the 0.4 pause after it.
  const std::vector<Case> cases = {
      {{},
       NEW_MISSING_LINE + COWORK_MISSING_LINE,
       {PRESS_NEW_CHAT},
       sleepsOf({{0.6}, waitsOf(20), waitsOf(30), {0.4, 0.25, 0.35}})},
      {{"nonewchat"}, COWORK_MISSING_LINE, {}, sleepsOf({{0.6}, waitsOf(30), {0.25, 0.35}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    RelayBench bench;
    bench.installClaude();
    bench.appWithWindow(CLAUDE_PID,
                        {bench.chatButton(), bench.button("New chat"), bench.composer()});
    EXPECT_EQ(bench.runWith(c.words), 0);
    EXPECT_EQ(bench.out(), DESKTOP_SUCCESS);
    EXPECT_EQ(bench.err(), c.err);
    EXPECT_THAT(
        bench.steps(),
        ElementsAreArray(concat({{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), c.presses, PASTE})));
    EXPECT_THAT(bench.clock.sleeps(), ElementsAreArray(c.sleeps));
  }
}

// Here "New chat" only serves as the sign that the chat view is open. The Chat button is pressed
// to bring it up, but the conversation is kept.
TEST_F(DesktopRouteTest, NonewchatInTheOlderInterfaceStillNeedsTheNewChatButtonButLeavesIt) {
  installClaude();
  ElementBuilder window = appWithWindow(CLAUDE_PID, {});
  ElementBuilder newChat = button("New chat");
  ElementBuilder chat =
      chatButton().action("AXPress", [window, newChat]() mutable { window.addChild(newChat); });
  window.children({chat, composer()});
  EXPECT_EQ(runWith({"nonewchat"}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  // No "New" search and no line about it.
  EXPECT_EQ(err(), COWORK_MISSING_LINE);
  EXPECT_THAT(steps(), ElementsAreArray(
                           concat({{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), {PRESS_CHAT}, PASTE})));
  // No 0.4 pause appears, since "New chat" is found but not pressed.
  EXPECT_THAT(clock.sleeps(), ElementsAreArray(sleepsOf({{0.6}, waitsOf(30), {0.25, 0.35}})));
}

TEST_F(DesktopRouteTest, WithoutCoworkOrNewChatTheRouteEndsAfterTwelvePasses) {
  struct Case {
    std::vector<std::string> words;
    std::string logLines;
    int newSearches;
  };
  // Only the attempts for New differ between the cases, so newSearches feeds the search count, the
  // list of sleeps and the total time alike.
  const std::vector<Case> cases = {
      {{}, NEW_MISSING_LINE + COWORK_MISSING_LINE, 20},
      {{"nonewchat"}, COWORK_MISSING_LINE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    RelayBench bench;
    bench.installClaude();
    // The empty window makes every search run through all its attempts, which exposes the full
    // limits of the route.
    bench.appWithWindow(CLAUDE_PID, {});
    EXPECT_EQ(bench.runWith(c.words), 1);
    EXPECT_EQ(bench.out(), errorLine("could_not_enter_cowork"));
    EXPECT_EQ(bench.err(), c.logLines + errorLog("could_not_enter_cowork"));
    EXPECT_THAT(bench.steps(), ElementsAreArray(concat({{FIND_CLAUDE, OPEN_CLAUDE}, frontApp()})));
    // Ready 40, New, Cowork 30, one "New chat" search, then 12 passes of a Chat search and
    // 6 "New chat" attempts.
    EXPECT_EQ(bench.searchesFrom(bench.appElement()),
              static_cast<size_t>(40 + c.newSearches + 30 + 1 + 12 * 7));
    // The Chat search of a pass is a single look without a pause, so each pass has seven searches
    // but only six intervals.
    EXPECT_THAT(bench.clock.sleeps(),
                ElementsAreArray(sleepsOf(
                    {{0.6}, waitsOf(40), waitsOf(c.newSearches), waitsOf(30), waitsOf(12 * 6)})));
    // With New searched for, this comes to 0.6 + 6 + 3 + 4.5 + 10.8 = 24.9 seconds, and to 21.9
    // with "nonewchat". The sum of many fractions is compared with a tolerance.
    EXPECT_NEAR(bench.clock.secondsSlept(), 0.6 + 6 + 0.15 * c.newSearches + 4.5 + 10.8, 1e-9);
    EXPECT_THAT(bench.keys(), IsEmpty());
  }
}

TEST_F(DesktopRouteTest, AChatButtonThatNeverLeadsToNewChatIsPressedInEveryPass) {
  installClaude();
  ElementBuilder chat = chatButton();
  appWithWindow(CLAUDE_PID, {chat});
  EXPECT_EQ(runWith({}), 1);
  EXPECT_EQ(out(), errorLine("could_not_enter_cowork"));
  // One press is expected for each of the 12 passes; an earlier press that led nowhere does not
  // stop the next one.
  EXPECT_THAT(desktop.actions(chat), ElementsAreArray(std::vector<std::string>(12, "AXPress")));
  // The Chat button makes the interface ready at once.
  EXPECT_NEAR(clock.secondsSlept(), 0.6 + 3 + 4.5 + 10.8, 1e-9);
}

TEST_F(DesktopRouteTest, TheWholeWorstCaseRunsInVirtualTime) {
  // The application never announces itself but is listed, its interface never gets ready,
  // there is no New, no Cowork, no Chat, the "New chat" button shows at the very last attempt
  // of the last pass, and no composer ever appears.
  installClaude(CompletionMode::never);
  desktop.addRunningApplication(claudeApp());
  ElementBuilder window = appWithWindow(CLAUDE_PID, {});
  // The terms are the application wait, the opening pause, 40 ready attempts, 20 for New, 30 for
  // Cowork, eleven full passes, and the five intervals before the sixth attempt of the twelfth
  // pass: 34.75 seconds.
  const double lastAttemptSeconds = 10 + 0.6 + 6 + 3 + 4.5 + 11 * 0.9 + 5 * 0.15;
  // The button appears 50 ms before that attempt, inside the interval leading up to it, so the
  // attempt before it still misses the button.
  clock.schedule(1000 * (lastAttemptSeconds - 0.05),
                 [this, window]() mutable { window.addChild(button("New chat")); });
  EXPECT_EQ(runWith({}), 1);
  EXPECT_EQ(out(), errorLine("textarea_not_found"));
  EXPECT_EQ(err(), NEW_MISSING_LINE + COWORK_MISSING_LINE + errorLog("textarea_not_found"));
  EXPECT_THAT(steps(),
              ElementsAreArray(
                  concat({{FIND_CLAUDE, OPEN_CLAUDE, LIST_CLAUDE}, frontApp(), {PRESS_NEW_CHAT}})));
  EXPECT_THAT(clock.waits(), ElementsAre(10));
  // The last pass contributes five intervals, not six, because its final attempt succeeds. The
  // press of "New chat" adds 0.4, and the composer wait uses up all 30 attempts.
  EXPECT_THAT(
      clock.sleeps(),
      ElementsAreArray(sleepsOf({{0.6}, waitsOf(40 + 20 + 30 + 11 * 6 + 5), {0.4}, waitsOf(30)})));
  EXPECT_NEAR(clock.secondsSlept(), lastAttemptSeconds + 0.4 + 4.5, 1e-9);
  // The bound counts the twelfth pass in full, 10.8 instead of 10.65 seconds, and so allows 39.8
  // seconds against the 39.65 of this run.
  EXPECT_LE(clock.secondsSlept(), 10 + 0.6 + 6 + 3 + 4.5 + 10.8 + 0.4 + 4.5);
}

TEST_F(DesktopRouteTest, AnUninstalledApplicationIsNotFoundAndNothingIsOpened) {
  EXPECT_EQ(runWith({}), 1);
  EXPECT_EQ(out(), errorLine("claude_not_found"));
  EXPECT_EQ(err(), errorLog("claude_not_found"));
  // The lookup is the only step: when it finds no application the route neither opens anything nor
  // asks for running applications, and the list of waits stays empty.
  EXPECT_THAT(steps(), ElementsAre(FIND_CLAUDE));
  EXPECT_THAT(clock.waits(), IsEmpty());
}

TEST_F(DesktopRouteTest, AnApplicationThatAnnouncesItselfTooLateIsNotFound) {
  desktop.installApplication(std::string(CLAUDE_BUNDLE_ID), CLAUDE_URL);
  // The completion is due at 10.5 seconds, half a second after the wait has given up.
  desktop.respondToOpen(
      CLAUDE_URL,
      OpenResponse{.mode = CompletionMode::afterDelay, .delayMs = 10'500, .delivers = claudeApp()});
  // The application joins the running list at 10.2 seconds, also too late: the list is asked once,
  // right at 10 seconds, and is still empty.
  clock.schedule(10'200, [this] { desktop.addRunningApplication(claudeApp()); });
  appWithWindow(CLAUDE_PID, {radio("Cowork"), composer()});
  EXPECT_EQ(runWith({}), 1);
  EXPECT_EQ(out(), errorLine("claude_not_found"));
  EXPECT_EQ(err(), errorLog("claude_not_found"));
  EXPECT_THAT(steps(), ElementsAre(FIND_CLAUDE, OPEN_CLAUDE, LIST_CLAUDE));
  EXPECT_THAT(clock.waits(), ElementsAre(10));
  // The run gives up when the wait ends and spends no pause or search afterwards.
  EXPECT_DOUBLE_EQ(elapsedSeconds(), 10);
  // The late completion still arrives, into a holder nobody reads any more.
  clock.advanceMs(1000);
  EXPECT_EQ(out(), errorLine("claude_not_found"));
  // The late application must not be fronted, nor may a second result line appear.
  EXPECT_EQ(desktop.count(CallKind::activate), 0u);
}

TEST_F(DesktopRouteTest, TheWaitEndsWhenTheCompletionArrives) {
  // The completion comes after 3 of the 10 seconds allowed.
  installClaude(CompletionMode::afterDelay, 3000);
  appWithWindow(CLAUDE_PID, {radio("Cowork"), composer(), button("New")});
  EXPECT_EQ(runWith({}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  EXPECT_THAT(steps(),
              ElementsAreArray(concat(
                  {{FIND_CLAUDE, OPEN_CLAUDE}, frontApp(), {PRESS_NEW, PRESS_COWORK}, PASTE})));
  // The usual 1700 ms are counted from the completion, not from the end of the 10 second limit, so
  // Command-V falls at 4700 ms.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(3000 + 1700)));
}

TEST_F(DesktopRouteTest, TheDeliveredApplicationWinsOverTheRunningList) {
  struct Case {
    const char* name;
    CompletionMode mode;
    std::optional<RunningApplication> delivers;
    std::vector<pid_t> listed;
    bool listAsked;
    pid_t fronted;
  };
  // In the first case the delivered application is used although the list holds another. In the
  // other two nothing is delivered in time, and the first one listed, 777, is fronted even where
  // CLAUDE_PID is listed too.
  const std::vector<Case> cases = {
      {"delivered", CompletionMode::immediately, RelayBench::claudeApp(), {777}, false, CLAUDE_PID},
      {"delivered none", CompletionMode::immediately, std::nullopt, {777, CLAUDE_PID}, true, 777},
      {"never delivered", CompletionMode::never, RelayBench::claudeApp(), {777}, true, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelayBench bench;
    bench.desktop.installApplication(std::string(CLAUDE_BUNDLE_ID), CLAUDE_URL);
    bench.desktop.respondToOpen(CLAUDE_URL, OpenResponse{.mode = c.mode, .delivers = c.delivers});
    for (pid_t pid : c.listed)
      bench.desktop.addRunningApplication(RelayBench::claudeApp(pid));
    // Both processes get a working interface, so the run succeeds whichever is chosen and only the
    // recorded steps tell them apart.
    for (pid_t pid : {CLAUDE_PID, pid_t{777}}) {
      bench.appWithWindow(pid, {bench.radio("Cowork"), bench.composer()});
    }
    EXPECT_EQ(bench.runWith({"nonewchat"}), 0);
    EXPECT_EQ(bench.out(), DESKTOP_SUCCESS);
    std::vector<std::string> opening = {FIND_CLAUDE, OPEN_CLAUDE};
    // Asking for the list is itself a recorded step, so the first case also proves that a
    // delivered application makes the query unnecessary.
    if (c.listAsked) opening.push_back(LIST_CLAUDE);
    EXPECT_THAT(bench.steps(),
                ElementsAreArray(concat({opening, frontApp(c.fronted), {PRESS_COWORK}, PASTE})));
  }
}

TEST_F(DesktopRouteTest, WithoutAComposerTheRouteEndsWithTextareaNotFound) {
  installClaude();
  // The text area has the right role, but its description lacks COMPOSER_PHRASE, so the role alone
  // must not be enough.
  appWithWindow(CLAUDE_PID, {button("New"), radio("Cowork"),
                             desktop.element().role("AXTextArea").description("Search chats")});
  EXPECT_EQ(runWith({}), 1);
  EXPECT_EQ(out(), errorLine("textarea_not_found"));
  EXPECT_EQ(err(), errorLog("textarea_not_found"));
  // The 30 failed composer attempts add 4.5 seconds. The pauses of 0.25 and 0.35 are missing
  // because focusPasteSubmit is never reached.
  EXPECT_THAT(clock.sleeps(), ElementsAreArray(sleepsOf({{0.6, 0.5, 0.35}, waitsOf(30)})));
  EXPECT_THAT(keys(), IsEmpty());
}

TEST_F(DesktopRouteTest, NosendPastesWithoutReturnAndStillSucceeds) {
  installClaude();
  appWithWindow(CLAUDE_PID, {button("New"), radio("Cowork"), composer()});
  EXPECT_EQ(runWith({"nosend"}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  // The false leaves Return out of the expected events, while Command-V keeps its time of 1700 ms.
  EXPECT_THAT(keys(), ElementsAreArray(pasteKeys(1700, false)));
}

TEST_F(DesktopRouteTest, FailedPressesWritesAndKeyEventsDoNotChangeTheOutcome) {
  installClaude();
  const platform::AXError refused = platform::AX_CANNOT_COMPLETE;
  // Both attributes the route writes when fronting the application are refused, as are the two
  // presses and the focus further down.
  desktop.application(CLAUDE_PID)
      .setResult("AXManualAccessibility", refused)
      .setResult("AXEnhancedUserInterface", refused);
  appWithWindow(CLAUDE_PID, {button("New").action("AXPress", {}, refused),
                             radio("Cowork").action("AXPress", {}, refused),
                             composer().setResult("AXFocused", refused)});
  // No key event can be made either, so nothing is pasted, yet the route reports success: its
  // result tells that the composer was found and the steps were taken.
  input.setCanMakeKeyEvents(false);
  EXPECT_EQ(runWith({}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  EXPECT_EQ(err(), "");
}

TEST_F(DesktopRouteTest, TheDebugDumpFollowsTheReadyWaitAndPrecedesTheNewSearch) {
  installClaude();
  appWithWindow(CLAUDE_PID, {radio("Cowork"), composer()});
  EXPECT_EQ(runWith({"debug"}), 0);
  EXPECT_EQ(out(), DESKTOP_SUCCESS);
  // The dump begins at the application element, and the line about the missing New button comes
  // after it, which shows that the dump precedes that search.
  EXPECT_EQ(err(),
            "AXApplication title=App desc=\n"
            "  AXWindow title=Window desc=\n"
            "    AXRadioButton title=Cowork desc=\n"
            "    AXTextArea title= desc=" +
                COMPOSER_DESCRIPTION + "\n" + NEW_MISSING_LINE);
  const std::vector<std::string> reads = desktop.reads(appElement());
  // This must stop the test when it fails, since the range below would otherwise run past the end
  // of the reads.
  ASSERT_GE(reads.size(), 8u);
  // The ready search, the dump's reads, then the first New search.
  EXPECT_THAT(std::vector<std::string>(reads.begin(), reads.begin() + 8),
              ElementsAre("AXRole", "AXChildren", "AXRole", "AXTitle", "AXDescription",
                          "AXChildren", "AXRole", "AXChildren"));
}

TEST_F(DesktopRouteTest, ACompletionOnAnotherThreadNeverRacesTheHolder) {
  // The completion thread and the read after the (virtual, so instant) wait run at the same
  // time; the run's outcome is the same whichever comes first.
  for (int round = 0; round < 25; ++round) {
    // Each round needs a new bench, because the order of the two threads is settled anew in every
    // run.
    RelayBench bench;
    bench.installClaude(CompletionMode::onAnotherThread);
    bench.appWithWindow(CLAUDE_PID, {bench.radio("Cowork"), bench.composer()});
    EXPECT_EQ(bench.runWith({"nonewchat"}), 0);
    EXPECT_EQ(bench.out(), DESKTOP_SUCCESS);
    // The completion thread has to be joined before the bench it works on is destroyed at the end
    // of the round.
    bench.desktop.joinCompletions();
  }
}

TEST_F(DesktopRouteTest, ACompletionAfterTheRunHasEndedIsHarmless) {
  struct Case {
    bool listed;
    std::string out;
  };
  // While the completion is held back, the outcome rests on the running list alone: listed gives
  // success, not listed gives claude_not_found.
  for (const Case& c : {Case{true, DESKTOP_SUCCESS}, Case{false, errorLine("claude_not_found")}}) {
    RelayBench bench;
    GatedWorkspace gated(bench.desktop);
    // Only the workspace is replaced by the gated one; accessibility, input and clock remain those
    // of the bench.
    RelayPlatform gatedServices{bench.desktop, gated, bench.input, bench.clock};
    bench.desktop.installApplication(std::string(CLAUDE_BUNDLE_ID), CLAUDE_URL);
    bench.desktop.respondToOpen(CLAUDE_URL, OpenResponse{.mode = CompletionMode::onAnotherThread,
                                                         .delivers = RelayBench::claudeApp()});
    if (c.listed) bench.desktop.addRunningApplication(RelayBench::claudeApp());
    bench.appWithWindow(CLAUDE_PID, {bench.radio("Cowork"), bench.composer()});
    const std::vector<std::string> args = {"promptrelay", "nonewchat"};
    {
      // The run is called directly, since it has to use these services with the gated workspace.
      // It returns while the completion is still held back.
      const int status = run(args, gatedServices, bench.io, {ORIGIN, NEW_CHAT});
      EXPECT_EQ(status, c.listed ? 0 : 1);
    }
    // From here the completion can arrive, when everything local to the run is already gone.
    // Joining makes sure it has finished before the output is checked.
    gated.open();
    bench.desktop.joinCompletions();
    // The output is compared as a whole, so a second result line caused by the late completion
    // would fail the test.
    EXPECT_EQ(bench.out(), c.out);
  }
}

}  // namespace
}  // namespace handoff::testing
