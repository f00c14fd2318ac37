// Tests of what the fake desktop guarantees to the tests built on it.
#include "platform/fake/fake_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fake/virtual_clock.h"

namespace platform::fake {
namespace {

using Names = std::vector<std::string>;

const RunningApplication BROWSER{101, "com.example.browser", "Browser",
                                 "/Applications/Browser.app"};
const RunningApplication EDITOR{202, "com.example.editor", "Editor", "/Applications/Editor.app"};
// The bundle path of BROWSER as a file URL with a trailing slash. Open requests and the responses
// scripted for them are matched by this text, so both sides use the one constant.
const std::string BROWSER_URL = "file:///Applications/Browser.app/";

// Collects what an open request's completion delivered, from whichever thread.
struct CompletionRecord {
  // Guards the three fields below, since a completion may run on another thread. Tests read
  // application and thread without it, which is sound only once the completion has run on the
  // test's own thread or its thread has been joined.
  std::mutex mutex;
  int calls = 0;
  std::optional<RunningApplication> application;
  std::thread::id thread;

  // The returned function keeps a pointer to this record, so the record must outlive any call of
  // it. Repeated calls add up in calls and overwrite the other two fields, so tests check the
  // count as well as the result.
  OpenCompletion completion() {
    return [this](std::optional<RunningApplication> delivered) {
      const std::lock_guard lock(mutex);
      ++calls;
      application = std::move(delivered);
      thread = std::this_thread::get_id();
    };
  }
  int callCount() {
    const std::lock_guard lock(mutex);
    return calls;
  }
};

// ---- Accessibility ----

TEST(FakeDesktopTest, ReadsGiveTheBuiltValues) {
  FakeDesktop desktop;
  auto link = desktop.element().role("AXLink").url("https://example.com/a").hidden(false);
  auto heading = desktop.element().role("AXHeading").headingLevel(3).frame(1, 2, 30, 40);
  auto field = desktop.element()
                   .role("AXTextField")
                   .subrole("AXSearchField")
                   .value(AttributedText{"query"})
                   .placeholder("Search")
                   .help("Type here")
                   .description("search box")
                   .attribute("AXCustom", Number{5});

  // The comparisons cover the type held in the AXValue as well as its content: a Url, a Number or
  // an AttributedText must come back as such and not as a plain string. A single frame(1, 2, 30,
  // 40) is read back as two attributes, AXPosition and AXSize.
  EXPECT_EQ(desktop.copyAttributeValue(link, "AXURL").value, AXValue{Url{"https://example.com/a"}});
  EXPECT_EQ(desktop.copyAttributeValue(link, "AXHidden").value, AXValue{false});
  EXPECT_EQ(desktop.copyAttributeValue(heading, "AXHeadingLevel").value, AXValue{Number{3}});
  EXPECT_EQ(desktop.copyAttributeValue(heading, "AXPosition").value, AXValue{(Point{1, 2})});
  EXPECT_EQ(desktop.copyAttributeValue(heading, "AXSize").value, AXValue{(Size{30, 40})});
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXValue").value, AXValue{AttributedText{"query"}});
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXSubrole").value,
            AXValue{std::string("AXSearchField")});
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXPlaceholderValue").value,
            AXValue{std::string("Search")});
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXHelp").value, AXValue{std::string("Type here")});
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXCustom").value, AXValue{Number{5}});
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXCustom").error, AX_SUCCESS);
}

TEST(FakeDesktopTest, FailingAndMissingReads) {
  FakeDesktop desktop;
  // Both failures are laid over attributes that have a value. For AXTitle the scripted result is
  // AX_SUCCESS, which stands for a read that succeeds but delivers nothing, even though the title
  // is set after the value's failure was scripted.
  auto field = desktop.element()
                   .role("AXTextField")
                   .value("secret")
                   .failRead("AXValue", AX_CANNOT_COMPLETE)
                   .title("Password")
                   .failRead("AXTitle", AX_SUCCESS);

  AXCopyResult failed = desktop.copyAttributeValue(field, "AXValue");
  EXPECT_EQ(failed.error, AX_CANNOT_COMPLETE);
  EXPECT_FALSE(failed.value);

  AXCopyResult empty = desktop.copyAttributeValue(field, "AXTitle");
  EXPECT_EQ(empty.error, AX_SUCCESS);
  EXPECT_FALSE(empty.value);

  // An attribute that was not set and an empty Element give different errors, so code under test
  // can tell "no such attribute" from "no element".
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXHelp").error, AX_ATTRIBUTE_UNSUPPORTED);
  EXPECT_EQ(desktop.copyAttributeValue(Element{}, "AXRole").error, AX_ILLEGAL_ARGUMENT);

  // The failure only hid the value: once it is lifted, "secret" can be read again.
  field.unfailRead("AXValue");
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXValue").value, AXValue{std::string("secret")});
  // Invalidating applies to the element as a whole, so even the role, which had no scripted
  // failure, can no longer be read.
  field.invalidate();
  EXPECT_EQ(desktop.copyAttributeValue(field, "AXRole").error, AX_INVALID_ELEMENT);
}

TEST(FakeDesktopTest, WithoutTrustEverythingIsDisabledButStillLogged) {
  FakeDesktop desktop;
  bool pressed = false;
  auto button =
      desktop.element().role("AXButton").title("OK").action("AXPress", [&] { pressed = true; });
  // Trust is withdrawn after the button is built, so the refusals below come from the missing
  // trust and not from a missing attribute or action.
  desktop.setTrusted(false);

  EXPECT_FALSE(desktop.isProcessTrusted());
  AXCopyResult read = desktop.copyAttributeValue(button, "AXRole");
  EXPECT_EQ(read.error, AX_API_DISABLED);
  EXPECT_FALSE(read.value);
  EXPECT_EQ(desktop.setAttributeValue(button, "AXFocused"), AX_API_DISABLED);
  // The action must be refused before its hook runs, otherwise pressed would become true although
  // the caller was told it failed.
  EXPECT_EQ(desktop.performAction(button, "AXPress"), AX_API_DISABLED);
  EXPECT_FALSE(pressed);

  desktop.setTrusted(true);
  EXPECT_EQ(desktop.copyAttributeValue(button, "AXFocused").error, AX_ATTRIBUTE_UNSUPPORTED)
      << "a refused write changes nothing";
  EXPECT_EQ(desktop.count(CallKind::trusted), 1u);
  // The refused read of AXRole is listed along with the later one of AXFocused. The refused write
  // of AXFocused does not count as a read.
  EXPECT_EQ(desktop.reads(button), (Names{"AXRole", "AXFocused"}));
}

TEST(FakeDesktopTest, ApplicationElementsPerPid) {
  FakeDesktop desktop;
  auto app = desktop.application(42).role("AXApplication").title("Editor");

  // Asking for the same pid gives an element equal to the one the test built, so attributes set
  // through the builder are seen by code that creates the element from the pid.
  EXPECT_TRUE(desktop.createApplication(42) == app.element());
  EXPECT_EQ(desktop.copyAttributeValue(desktop.createApplication(42), "AXTitle").value,
            AXValue{std::string("Editor")});

  // An unknown pid gives an element on which every read fails, until the pid gets its
  // application; the element made before then works from that moment on.
  Element early = desktop.createApplication(77);
  EXPECT_TRUE(early);
  EXPECT_EQ(desktop.copyAttributeValue(early, "AXRole").error, AX_INVALID_ELEMENT);
  desktop.application(77).role("AXApplication");
  EXPECT_EQ(desktop.copyAttributeValue(early, "AXRole").error, AX_SUCCESS);

  // Unregistering also breaks handles obtained earlier: app still refers to its element, but reads
  // on it now fail as invalid.
  desktop.unregisterApplication(42);
  EXPECT_EQ(desktop.copyAttributeValue(app, "AXTitle").error, AX_INVALID_ELEMENT);

  const std::vector<DesktopCall> creations = desktop.calls(CallKind::createApplication);
  // Two creations for pid 42 and one for 77. Building with desktop.application() is set-up by the
  // test and is not logged, so index 2 is the call for 77.
  ASSERT_EQ(creations.size(), 3u);
  EXPECT_EQ(creations[2].pid, 77);
}

TEST(FakeDesktopTest, WritesAndActionsRunTheirHooks) {
  FakeDesktop desktop;
  auto composer = desktop.element().role("AXTextArea");
  auto app = desktop.application(42).role("AXApplication");
  auto newButton = desktop.element().role("AXButton").title("New");
  // The hook is added in a separate statement and captures by reference, so app and composer must
  // stay alive as long as the button may be pressed.
  newButton.action("AXPress", [&] { app.children({composer}); });
  // Two ways to script a write: setResult makes it return an error, while onSet lets it succeed
  // and then changes the tree, as an application does when it builds its accessibility tree on
  // demand.
  app.children({newButton})
      .setResult("AXEnhancedUserInterface", AX_ATTRIBUTE_UNSUPPORTED)
      .onSet("AXManualAccessibility", [&] { app.addChild(desktop.element().role("AXWebArea")); });

  EXPECT_EQ(desktop.performAction(newButton, "AXPress"), AX_SUCCESS);
  EXPECT_EQ(desktop.copyAttributeValue(app, "AXChildren").value,
            AXValue{std::vector<Element>{composer.element()}});

  // No value is passed, and the attribute reads back as true afterwards.
  EXPECT_EQ(desktop.setAttributeValue(app, "AXManualAccessibility"), AX_SUCCESS);
  EXPECT_EQ(desktop.copyAttributeValue(app, "AXManualAccessibility").value, AXValue{true});
  auto children =
      std::get<std::vector<Element>>(*desktop.copyAttributeValue(app, "AXChildren").value);
  // The press replaced the button with the composer, and the write then added the web area: 1 + 1
  // = 2.
  EXPECT_EQ(children.size(), 2u);

  // A write with a scripted error stores nothing, so the read below finds no attribute. The
  // attempt still appears in writes(), in the order it was made.
  EXPECT_EQ(desktop.setAttributeValue(app, "AXEnhancedUserInterface"), AX_ATTRIBUTE_UNSUPPORTED);
  EXPECT_EQ(desktop.copyAttributeValue(app, "AXEnhancedUserInterface").error,
            AX_ATTRIBUTE_UNSUPPORTED);

  // An action may have an empty hook and just an error to return, for a button that cannot be
  // pressed.
  auto stuck = desktop.element().role("AXButton").action("AXPress", {}, AX_CANNOT_COMPLETE);
  EXPECT_EQ(desktop.performAction(stuck, "AXPress"), AX_CANNOT_COMPLETE);

  EXPECT_EQ(desktop.actions(newButton), Names{"AXPress"});
  EXPECT_EQ(desktop.writes(app), (Names{"AXManualAccessibility", "AXEnhancedUserInterface"}));
}

TEST(FakeDesktopTest, CallLogNamesElementsReadably) {
  FakeDesktop desktop;
  auto button = desktop.element().role("AXButton").title("New");
  auto unnamed = desktop.element();
  auto labelled = desktop.element().role("AXGroup").label("sidebar");
  // Logged as call 0, while the builder calls above leave no entry.
  Element app = desktop.createApplication(9);

  desktop.copyAttributeValue(button, "AXTitle");
  desktop.copyAttributeValue(unnamed, "AXRole");
  desktop.performAction(labelled, "AXPress");
  desktop.copyAttributeValue(app, "AXRole");

  // The text in brackets is the label if one was set, otherwise the role with the title in quotes,
  // and "?" where no role is known. The number after the arrow is the error code, so 0 is success.
  // The last two codes differ because one element merely lacks the attribute and the other has no
  // application behind it.
  EXPECT_EQ(desktop.callLogText(),
            "0: createApplication [app pid 9 ?] pid 9\n"
            "1: copyAttribute [AXButton \"New\"] AXTitle -> 0\n"
            "2: copyAttribute [?] AXRole -> -25205\n"
            "3: performAction [sidebar] AXPress -> 0\n"
            "4: copyAttribute [app pid 9 ?] AXRole -> -25202\n");
  EXPECT_TRUE(desktop.wasRead(button, "AXTitle"));
  EXPECT_FALSE(desktop.wasRead(button, "AXRole"));

  desktop.clearCalls();
  EXPECT_TRUE(desktop.calls().empty());
}

TEST(FakeDesktopTest, ForbiddenCallsAreViolations) {
  // Created before the desktop makes any forbidden call, so that the reports are collected here
  // and do not fail this test.
  const ExpectForbiddenCalls expected;
  FakeDesktop desktop;
  auto secure = desktop.element().role("AXTextField").value("hunter2");
  auto other = desktop.element().role("AXTextField").value("visible");
  desktop.forbidRead(secure, "AXValue");
  desktop.forbid(CallKind::openApplication);

  // Neither the same attribute on another element nor another attribute on the same element may
  // trip the ban.
  desktop.copyAttributeValue(other, "AXValue");
  desktop.copyAttributeValue(secure, "AXRole");
  EXPECT_TRUE(desktop.violations().empty());

  desktop.copyAttributeValue(secure, "AXValue");
  EXPECT_EQ(expected.reported(), Names{"forbidden read of AXValue on [AXTextField]"});
  desktop.openApplication(BROWSER_URL, true, nullptr);
  // The reporter and the desktop must hold the same texts in the same order. A report is made at
  // the moment of the call, and violations() keeps it for later.
  EXPECT_EQ(expected.reported(), desktop.violations());
  EXPECT_EQ(
      desktop.violations(),
      (Names{"forbidden read of AXValue on [AXTextField]",
             "forbidden call: openApplication file:///Applications/Browser.app/ activating"}));
}

TEST(FakeDesktopTest, WithoutTheCallLogReadsWorkAndViolationsAreStillFound) {
  const ExpectForbiddenCalls expected;
  FakeDesktop desktop;
  auto text = desktop.element().role("AXStaticText").value("kept");
  desktop.forbidRead(text, "AXValue");
  desktop.forbid(CallKind::performAction);
  desktop.copyAttributeValue(text, "AXRole");
  desktop.setCallLog(false);
  // A forbidden read still returns its value, so the code under test carries on as usual and the
  // violation is the only trace.
  EXPECT_EQ(desktop.copyAttributeValue(text, "AXValue").value, AXValue{std::string("kept")});
  desktop.performAction(text, "AXPress");
  // Turning the log off does not erase it: the AXRole read from before remains and the AXValue
  // read is missing. Violations are kept separately, which is why both are still counted.
  EXPECT_EQ(desktop.reads(text), Names{"AXRole"});
  EXPECT_EQ(desktop.violations().size(), 2u);
  EXPECT_EQ(expected.reported().size(), 2u);
  desktop.setCallLog(true);
  desktop.copyAttributeValue(text, "AXTitle");
  EXPECT_EQ(desktop.reads(text), (Names{"AXRole", "AXTitle"}));
}

TEST(FakeDesktopTest, ElementsThatReferToEachOtherAreReleased) {
  // Run under LeakSanitizer, a leak here fails the build's sanitizer job.
  FakeDesktop desktop;
  auto app = desktop.application(5).role("AXApplication");
  // Builds references in circles: the window points to its parent, the application to the window
  // as child and as focused window. Plain shared ownership would keep them alive for good.
  auto window = desktop.element().role("AXWindow").attribute("AXParent", app.element());
  app.children({window}).attribute("AXFocusedWindow", window.element());
  // The hook captures the window by value, so the window's own action holds a handle to the
  // window, a circle of length one.
  window.action("AXRaise", [window] { (void)window; });
  EXPECT_EQ(desktop.copyAttributeValue(window, "AXParent").value, AXValue{app.element()});
}

TEST(FakeDesktopTest, AnElementReachedTwiceHasOneIdentity) {
  FakeDesktop desktop;
  auto shared = desktop.element().role("AXGroup");
  auto left = desktop.element().children({shared});
  auto right = desktop.element().children({shared, desktop.element()});
  const auto childrenOf = [&desktop](const Element& element) {
    // Dereferences the value without a check, so it may only be used on elements that were given
    // children.
    return std::get<std::vector<Element>>(*desktop.copyAttributeValue(element, "AXChildren").value);
  };
  const std::vector<Element> fromRight = childrenOf(right);
  // One element reached through two parents must compare as the same, while a sibling with no
  // attributes must not be mistaken for it. Code that walks the tree can rely on this to skip what
  // it has visited.
  EXPECT_EQ(childrenOf(left).front().identity(), fromRight.front().identity());
  EXPECT_NE(fromRight.front().identity(), fromRight.back().identity());
}

// ---- Workspace ----

TEST(FakeDesktopTest, RunningApplicationsKeepTheirOrder) {
  FakeDesktop desktop;
  // Shares the bundle identifier of the browser but has another pid and neither name nor path, so
  // a lookup by bundle identifier must return both, in the order they were added.
  const RunningApplication helper{303, "com.example.browser", std::nullopt, std::nullopt};
  desktop.addRunningApplication(EDITOR);
  desktop.addRunningApplication(BROWSER);
  desktop.addRunningApplication(helper);

  EXPECT_EQ(desktop.runningApplications(), (std::vector{EDITOR, BROWSER, helper}));
  EXPECT_EQ(desktop.runningApplications("com.example.browser"), (std::vector{BROWSER, helper}));
  // Running applications are looked up by exact bundle identifier, upper and lower case included.
  EXPECT_TRUE(desktop.runningApplications("COM.EXAMPLE.BROWSER").empty());
  EXPECT_EQ(desktop.runningApplication(202), EDITOR);
  EXPECT_EQ(desktop.runningApplication(404), std::nullopt);
  EXPECT_EQ(desktop.frontmostApplication(), std::nullopt);

  desktop.setFrontmost(101);
  EXPECT_EQ(desktop.frontmostApplication(), BROWSER);
  desktop.activate(EDITOR, ACTIVATE_IGNORING_OTHER_APPS);
  EXPECT_EQ(desktop.frontmostApplication(), EDITOR);
  // Removing the frontmost application leaves none in front; the browser, which was in front
  // before, does not move up again.
  desktop.removeRunningApplication(202);
  EXPECT_EQ(desktop.frontmostApplication(), std::nullopt);

  const std::vector<DesktopCall> activations = desktop.calls(CallKind::activate);
  // Only activate() is logged as an activation. The change made through setFrontmost is set-up by
  // the test and leaves no entry of this kind.
  ASSERT_EQ(activations.size(), 1u);
  EXPECT_EQ(activations[0].pid, 202);
  EXPECT_EQ(activations[0].options, ACTIVATE_IGNORING_OTHER_APPS);
  EXPECT_EQ(desktop.calls(CallKind::runningApplicationsByBundleId)[0].name, "com.example.browser");
}

TEST(FakeDesktopTest, InstalledAndDefaultApplications) {
  FakeDesktop desktop;
  desktop.installApplication("com.example.browser", BROWSER_URL);
  desktop.setDefaultApplication("https", BROWSER_URL);
  // A default can be set for a scheme or for one complete URL. The complete URL wins, so this
  // address goes to the other application although its scheme is https.
  desktop.setDefaultApplication("https://special.example/", "file:///Applications/Other.app/");

  EXPECT_EQ(desktop.urlForApplication("com.example.browser"), BROWSER_URL);
  EXPECT_EQ(desktop.urlForApplication("com.example.missing"), std::nullopt);
  EXPECT_EQ(desktop.bundleIdentifierOfApplication(BROWSER_URL), "com.example.browser");
  // Being a default application is not the same as being installed: this URL was only given as a
  // default, so no bundle identifier is known for it.
  EXPECT_EQ(desktop.bundleIdentifierOfApplication("file:///Applications/Other.app/"), std::nullopt);

  EXPECT_EQ(desktop.urlForApplicationToOpen("https://example.com"), BROWSER_URL);
  // Schemes are compared without regard to case, unlike the bundle identifiers of running
  // applications.
  EXPECT_EQ(desktop.urlForApplicationToOpen("HTTPS://example.com"), BROWSER_URL);
  EXPECT_EQ(desktop.urlForApplicationToOpen("https://special.example/"),
            "file:///Applications/Other.app/");
  EXPECT_EQ(desktop.urlForApplicationToOpen("mailto:someone@example.com"), std::nullopt);
  EXPECT_EQ(desktop.urlForApplicationToOpen("no scheme"), std::nullopt);
}

TEST(FakeDesktopTest, OpenCompletesAtOnceByDefault) {
  FakeDesktop desktop;
  CompletionRecord record;

  desktop.openApplication(BROWSER_URL, true, record.completion());

  // Without a scripted response the completion runs inside openApplication, on the calling thread
  // and without an application. Code under test must therefore cope with a completion that arrives
  // before the open call returns.
  EXPECT_EQ(record.callCount(), 1);
  EXPECT_EQ(record.application, std::nullopt);
  EXPECT_EQ(record.thread, std::this_thread::get_id());
}

TEST(FakeDesktopTest, OpenRequestRunsItsHookBeforeTheCompletion) {
  FakeDesktop desktop;
  CompletionRecord record;
  std::vector<std::string> order;
  // The hook adds the browser to the running applications before the completion delivers it, so a
  // completion that looks the application up will find it.
  desktop.respondToOpen(BROWSER_URL, OpenResponse{.delivers = BROWSER, .onRequest = [&] {
                                                    order.push_back("launched");
                                                    desktop.addRunningApplication(BROWSER);
                                                  }});

  desktop.openUrl("https://example.com/new", BROWSER_URL, true,
                  [&](std::optional<RunningApplication> app) {
                    order.push_back("completed");
                    record.completion()(std::move(app));
                  });

  EXPECT_EQ(order, (Names{"launched", "completed"}));
  EXPECT_EQ(record.application, BROWSER);
  EXPECT_EQ(desktop.runningApplications("com.example.browser").size(), 1u);
  const DesktopCall open = desktop.calls(CallKind::openUrl).at(0);
  EXPECT_EQ(open.name, "https://example.com/new");
  EXPECT_EQ(open.applicationUrl, BROWSER_URL);
  EXPECT_TRUE(open.activates);
}

TEST(FakeDesktopTest, DelayedCompletionArrivesInVirtualTime) {
  VirtualClock clock;
  FakeDesktop desktop(&clock);
  CompletionRecord record;
  desktop.respondToOpen(
      BROWSER_URL,
      OpenResponse{.mode = CompletionMode::afterDelay, .delayMs = 3000, .delivers = BROWSER});
  const double startMs = clock.nowMs();

  desktop.openApplication(BROWSER_URL, true, record.completion());
  EXPECT_EQ(record.callCount(), 0);
  // Stops 1 ms short of the 3000 ms delay and then goes the last step, so a completion that is
  // early or late by a single millisecond is caught.
  clock.advanceMs(2999);
  EXPECT_EQ(record.callCount(), 0);
  clock.advanceMs(1);
  EXPECT_EQ(record.callCount(), 1);
  EXPECT_EQ(record.application, BROWSER);
  EXPECT_EQ(clock.nowMs() - startMs, 3000);
}

TEST(FakeDesktopTest, AWaitWithTimeOutMeetsADelayedCompletion) {
  struct Case {
    double delayMs;
    bool arrivesInTime;
  };
  // The wait below lasts 10 s: a delay of 2000 ms ends it in time, while one of 12000 ms lies
  // beyond it and the wait times out first.
  for (const Case& c : {Case{2000, true}, Case{12000, false}}) {
    SCOPED_TRACE(c.delayMs);
    VirtualClock clock;
    FakeDesktop desktop(&clock);
    desktop.setDefaultOpenResponse(
        OpenResponse{.mode = CompletionMode::afterDelay, .delayMs = c.delayMs});
    CountingSignal signal;

    // Raises the signal whatever is delivered, as this response names no application. The
    // completion refers to the local signal, so the clock must not be advanced to a pending one
    // after the signal is gone.
    desktop.openApplication(BROWSER_URL, true, [&](auto) { signal.raise(); });

    EXPECT_EQ(clock.wait(signal, 10), c.arrivesInTime);
  }
}

TEST(FakeDesktopTest, DelayedCompletionWithoutAClockIsAViolation) {
  const ExpectForbiddenCalls expected;
  FakeDesktop desktop;
  CompletionRecord record;
  desktop.setDefaultOpenResponse(OpenResponse{.mode = CompletionMode::afterDelay});

  // With no clock there is no time in which the delay could pass. The request is reported as a
  // violation and its completion is not called, so the mistake in the test's set-up does not look
  // like a slow application.
  desktop.openApplication(BROWSER_URL, true, record.completion());

  EXPECT_EQ(record.callCount(), 0);
  EXPECT_EQ(desktop.violations().size(), 1u);
  EXPECT_EQ(expected.reported(), desktop.violations());
}

TEST(FakeDesktopTest, CompletionOnAnotherThread) {
  FakeDesktop desktop;
  CompletionRecord record;
  std::atomic<bool> sawRunning = false;
  desktop.addRunningApplication(BROWSER);
  desktop.setDefaultOpenResponse(
      OpenResponse{.mode = CompletionMode::onAnotherThread, .delivers = BROWSER});

  desktop.openApplication(BROWSER_URL, true, [&](std::optional<RunningApplication> app) {
    // A completion may call back into the fake while the test thread uses it too.
    sawRunning = desktop.runningApplication(BROWSER.pid).has_value();
    record.completion()(std::move(app));
  });
  // Meant to overlap with the completion's own call into the fake, so that a thread checker can
  // see both at once. The result is not needed.
  desktop.runningApplications();
  // Has to come before the checks: after the join the fields of record can be read without its
  // mutex.
  desktop.joinCompletions();

  EXPECT_EQ(record.callCount(), 1);
  EXPECT_EQ(record.application, BROWSER);
  EXPECT_NE(record.thread, std::this_thread::get_id());
  EXPECT_TRUE(sawRunning);
  // Counts the lookup made from the completion's thread, so calls from other threads are logged
  // too. The call on the test thread above is of another kind.
  EXPECT_EQ(desktop.count(CallKind::runningApplicationByPid), 1u);
}

TEST(FakeDesktopTest, CompletionThreadsAreJoinedByTheDestructor) {
  // Declared outside the block so that it outlives the desktop, whose destructor waits for threads
  // that still write to it. Without that wait the count could be below 3.
  CompletionRecord record;
  {
    FakeDesktop desktop;
    desktop.setDefaultOpenResponse(OpenResponse{.mode = CompletionMode::onAnotherThread});
    for (int i = 0; i < 3; ++i)
      desktop.openApplication(BROWSER_URL, true, record.completion());
  }
  EXPECT_EQ(record.callCount(), 3);
}

TEST(FakeDesktopTest, NeverCompletingRequest) {
  VirtualClock clock;
  FakeDesktop desktop(&clock);
  CompletionRecord record;
  desktop.setDefaultOpenResponse(OpenResponse{.mode = CompletionMode::never, .delivers = BROWSER});

  desktop.openApplication(BROWSER_URL, true, record.completion());
  // A minute of virtual time and a join together rule out both a delayed completion and one on
  // another thread. The response names an application, but that has no effect in this mode, and
  // the request itself is still logged.
  clock.advanceMs(60'000);
  desktop.joinCompletions();

  EXPECT_EQ(record.callCount(), 0);
  EXPECT_EQ(desktop.count(CallKind::openApplication), 1u);
}

}  // namespace
}  // namespace platform::fake
