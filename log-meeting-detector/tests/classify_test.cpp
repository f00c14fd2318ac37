// Tests of meeting classification against the fake desktop: native applications, browser
// families, the active tab's address, and the searches' limits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/classify.h"
#include "log-meeting-detector/tests/test_support.h"

namespace earshot {
namespace {

using platform::Element;
using platform::fake::CallKind;
using testing::DetectorBench;
using Lines = std::vector<std::string>;

constexpr platform::Pid HELPER_PID = 600;  // a Chrome renderer, which is no application
constexpr platform::Pid CHROME_PID = 500;  // Chrome's main process
// Bundle identifiers are compared with case: tests below use "com.google.chrome" as one that must
// not match.
const std::string CHROME = "com.google.Chrome";
const std::string MEET_URL = "https://meet.google.com/abc-defg-hij";

// The process table holds a helper whose parent is Chrome's main process, but Chrome is not yet a
// running application: a test that needs its window calls runChromeWith or registers it itself.
// Most tests classify the helper, so they also cover the way from a helper process to the
// browser's main application.
class Classify : public ::testing::Test {
 protected:
  explicit Classify(Config config = defaultConfig()) : bench(std::move(config), true) {
    bench.processes.addProcess(HELPER_PID, CHROME_PID, "Google Chrome Helper (Renderer)");
    bench.processes.addProcess(CHROME_PID, 1, "Google Chrome");
  }

  // Chrome runs as an application with a focused window holding `content`.
  platform::fake::ElementBuilder runChromeWith(const std::vector<Element>& content) {
    // Without this entry mainAppPID finds no process for the bundle, and classify would stop at
    // browser-level support before reading any window.
    bench.desktop.addRunningApplication({CHROME_PID, CHROME, "Google Chrome", {}});
    auto window = bench.desktop.element().role("AXWindow").children(content);
    // The builder is returned so that a test can change the application's answers or check which
    // attributes were read and written.
    return bench.desktop.application(CHROME_PID)
        .role("AXApplication")
        .attribute("AXFocusedWindow", Element(window));
  }
  // Gives AXURL as a URL value; a plain text value is tried separately in
  // AxUrlTakesAUrlOrATextAndNothingElse.
  Element webArea(const std::string& address) {
    return bench.desktop.element().role("AXWebArea").url(address);
  }
  Element group(const std::vector<Element>& children) {
    return bench.desktop.element().role("AXGroup").children(children);
  }

  DetectorBench bench;
};

// Pid 42 is only in the list of running applications, not in the process table, so its identity
// comes from there. The counts show that a match in the application table returns before the trust
// check.
TEST_F(Classify, ANativeMeetingApplicationNeedsNoAccessibility) {
  bench.desktop.addRunningApplication({42, "us.zoom.xos", "zoom.us", {}});
  EXPECT_EQ(classify(bench.detector, 42), (Classification{"Zoom", "us.zoom.xos"}));
  EXPECT_EQ(bench.desktop.count(CallKind::trusted), 0u);
  EXPECT_EQ(bench.desktop.count(CallKind::createApplication), 0u);
  EXPECT_EQ(bench.err.text(), "");
}

// Pid 43 is a child of the real Zoom application, 44, and still gives nothing: ancestors are
// searched for browser families, not for native meeting applications.
TEST_F(Classify, ApplicationKeysAreCaseSensitiveAndOnlyTheOwnerCounts) {
  bench.desktop.addRunningApplication({42, "US.ZOOM.XOS", "zoom.us", {}});
  bench.processes.addProcess(43, 44, "zoom helper");
  bench.desktop.addRunningApplication({44, "us.zoom.xos", "zoom.us", {}});
  EXPECT_EQ(classify(bench.detector, 42), std::nullopt);
  EXPECT_EQ(classify(bench.detector, 43), std::nullopt);
}

// Trust is checked before the main application is looked up, hence the zero count of
// runningApplications. The diagnostic is the same as when the main application is missing.
TEST_F(Classify, WithoutTrustABrowserIsAMeetingOfItsOwn) {
  bench.desktop.setTrusted(false);
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Chrome", CHROME}));
  EXPECT_EQ(bench.errLines(),
            Lines{"[classify] no AX / main pid for com.google.Chrome — browser-level support"});
  EXPECT_EQ(bench.desktop.count(CallKind::runningApplications), 0u);
  EXPECT_EQ(bench.desktop.count(CallKind::createApplication), 0u);
}

// Trust is given here, and the only candidate differs from the wanted bundle in case alone, so the
// lookup fails and no application element is created.
TEST_F(Classify, WithoutTheBrowsersMainApplicationABrowserIsAMeetingOfItsOwn) {
  bench.desktop.addRunningApplication({700, "com.google.chrome", "Lower-case Chrome", {}});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Chrome", CHROME}));
  EXPECT_EQ(bench.errLines(),
            Lines{"[classify] no AX / main pid for com.google.Chrome — browser-level support"});
  EXPECT_EQ(bench.desktop.count(CallKind::createApplication), 0u);
}

// The full path: helper 600 leads to the Chrome family, the bundle to main process 500, and its
// focused window through a group to the web area. The address is found at the first attempt, so
// nothing sleeps.
TEST_F(Classify, AMeetingPageInTheActiveTab) {
  const auto application = runChromeWith({group({webArea(MEET_URL)})});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Google Meet", CHROME}));
  EXPECT_EQ(bench.errLines(), Lines{"[classify] browser com.google.Chrome active url=" + MEET_URL});
  EXPECT_EQ(bench.desktop.writes(application), Lines{"AXManualAccessibility"});
  EXPECT_TRUE(bench.clock.sleeps().empty());
}

// The host fits Google Meet but the path is only "/". An address that was read and matches no
// pattern gives no meeting; browser-level support is kept for addresses that cannot be read.
TEST_F(Classify, APageThatIsNoMeetingIsNoMeeting) {
  runChromeWith({webArea("https://meet.google.com/")});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), std::nullopt);
  EXPECT_EQ(bench.errLines(),
            Lines{"[classify] browser com.google.Chrome active url=https://meet.google.com/"});
}

// The address counts as read even though it has no host to match, so there is no fall back to a
// browser meeting.
TEST_F(Classify, AnAddressWithoutHostIsNoMeeting) {
  runChromeWith({webArea("about:blank")});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), std::nullopt);
}

// The window holds a group but no web area, so each attempt fails.
TEST_F(Classify, AnUnreadableAddressAfterThreeAttemptsIsABrowserMeeting) {
  const auto application = runChromeWith({group({})});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Chrome", CHROME}));
  EXPECT_EQ(bench.errLines(), Lines{"[classify] browser com.google.Chrome url unresolvable — "
                                    "browser-level support"});
  // One sleep follows each failed attempt, the last included, which makes three. The accessibility
  // switch is written once, before the attempts, and not again for each of them.
  EXPECT_EQ(bench.clock.sleeps(), (std::vector<double>{0.2, 0.2, 0.2}));
  EXPECT_EQ(bench.desktop.writes(application), Lines{"AXManualAccessibility"});
  EXPECT_EQ(bench.desktop.reads(application),
            (Lines{"AXFocusedWindow", "AXFocusedWindow", "AXFocusedWindow"}));
}

// Processes 500 and 501 share the bundle, and list order decides between them. The application
// element has no windows, so the classification itself is of no interest and its result is
// ignored.
TEST_F(Classify, TheFirstRunningApplicationWithTheBundleIsTheMainOne) {
  bench.desktop.addRunningApplication({CHROME_PID, CHROME, "Google Chrome", {}});
  bench.desktop.addRunningApplication({501, CHROME, "Google Chrome", {}});
  bench.desktop.application(CHROME_PID);
  classify(bench.detector, HELPER_PID);
  const auto created = bench.desktop.calls(CallKind::createApplication);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].pid, CHROME_PID);
  EXPECT_EQ(mainAppPID(bench.detector, CHROME), CHROME_PID);
  EXPECT_EQ(mainAppPID(bench.detector, "com.google.chrome"), std::nullopt);
}

// The second attribute is a fallback: AMeetingPageInTheActiveTab shows that it is not written when
// the first one is accepted.
TEST_F(Classify, AnApplicationRefusingManualAccessibilityGetsTheEnhancedInterface) {
  auto application = runChromeWith({webArea(MEET_URL)});
  application.setResult("AXManualAccessibility", platform::AX_ATTRIBUTE_UNSUPPORTED);
  classify(bench.detector, HELPER_PID);
  EXPECT_EQ(bench.desktop.writes(application),
            (Lines{"AXManualAccessibility", "AXEnhancedUserInterface"}));
}

// The focused window has no value, so each attempt goes on to the window list. The windows are
// empty, so each has its role read once per attempt: 3 windows in 3 attempts give 9 reads, in list
// order.
TEST_F(Classify, WithoutAFocusedWindowEveryWindowIsSearchedInEachAttempt) {
  bench.desktop.addRunningApplication({CHROME_PID, CHROME, "Google Chrome", {}});
  const auto first = bench.desktop.element().role("AXWindow").label("first");
  const auto second = bench.desktop.element().role("AXWindow").label("second");
  const auto third = bench.desktop.element().role("AXWindow").label("third");
  const auto application = bench.desktop.application(CHROME_PID)
                               .failRead("AXFocusedWindow", platform::AX_NO_VALUE)
                               .attribute("AXWindows", std::vector<Element>{first, second, third});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Chrome", CHROME}));
  std::vector<std::string> windowsRead;
  for (const auto& call : bench.desktop.calls(CallKind::copyAttribute)) {
    if (call.name == "AXRole") windowsRead.push_back(bench.desktop.labelOf(call.element));
  }
  EXPECT_EQ(windowsRead, (Lines{"first", "second", "third", "first", "second", "third", "first",
                                "second", "third"}));
  EXPECT_EQ(bench.desktop.reads(application),
            (Lines{"AXFocusedWindow", "AXWindows", "AXFocusedWindow", "AXWindows",
                   "AXFocusedWindow", "AXWindows"}));
}

// AXFocusedWindow is not set at all here, which leads to the window list just as the explicit
// failure does in the test above.
TEST_F(Classify, AWebAreaInTheThirdWindowIsFound) {
  bench.desktop.addRunningApplication({CHROME_PID, CHROME, "Google Chrome", {}});
  const auto first = bench.desktop.element().role("AXWindow");
  const auto second = bench.desktop.element().role("AXWindow");
  const auto third = bench.desktop.element().role("AXWindow").children({webArea(MEET_URL)});
  bench.desktop.application(CHROME_PID)
      .attribute("AXWindows", std::vector<Element>{first, second, third});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Google Meet", CHROME}));
}

// Only a failed read of AXFocusedWindow leads to the window list. Here the read succeeds with a
// text, so the meeting page in AXWindows is never reached and the browser itself counts as the
// meeting.
TEST_F(Classify, AFocusedWindowThatIsNoElementHidesTheWindowList) {
  bench.desktop.addRunningApplication({CHROME_PID, CHROME, "Google Chrome", {}});
  const auto window = bench.desktop.element().role("AXWindow").children({webArea(MEET_URL)});
  const auto application = bench.desktop.application(CHROME_PID)
                               .attribute("AXFocusedWindow", "not an element")
                               .attribute("AXWindows", std::vector<Element>{window});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Chrome", CHROME}));
  EXPECT_FALSE(bench.desktop.wasRead(application, "AXWindows"));
}

// A web area ends the search only when it has an address; the outer one has none, so its children
// are searched like those of other elements.
TEST_F(Classify, AWebAreaWithoutAnAddressIsSearchedBelow) {
  const auto outer = bench.desktop.element().role("AXWebArea").children({webArea(MEET_URL)});
  runChromeWith({outer});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Google Meet", CHROME}));
}

// The Zoom page lies three levels below the window and the Meet page two. A search by levels would
// find Meet first; going depth first finds Zoom.
TEST_F(Classify, TheFirstWebAreaInPreOrderWins) {
  runChromeWith({group({group({webArea("https://zoom.us/j/1")}), webArea(MEET_URL)})});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Zoom", CHROME}));
}

// A window whose only web area sits `depth` levels below it.
class WebAreaDepth : public Classify, public ::testing::WithParamInterface<int> {};

TEST_P(WebAreaDepth, IsFoundUpToDepthSixty) {
  Element below = webArea(MEET_URL);
  // Wraps the web area in one group fewer than the depth, as the window is level 0. For 60 the
  // loop adds 59 groups and the area sits at level 60; for 1 it adds none.
  for (int level = GetParam() - 1; level >= 1; --level)
    below = group({below});
  runChromeWith({below});
  const auto result = classify(bench.detector, HELPER_PID);
  if (GetParam() <= MAX_WEB_AREA_DEPTH) {
    EXPECT_EQ(result, (Classification{"Google Meet", CHROME}));
  } else {
    // A web area below the limit is the same as none: the address counts as unreadable, which
    // gives a browser meeting and not an empty result.
    EXPECT_EQ(result, (Classification{"Chrome", CHROME}));
  }
}

// The shallowest case, then the values on both sides of the limit: 60 is the last depth found and
// 61 the first one missed.
INSTANTIATE_TEST_SUITE_P(Depths, WebAreaDepth, ::testing::Values(1, 59, 60, 61));

TEST_F(Classify, AxUrlTakesAUrlOrATextAndNothingElse) {
  const auto url = bench.desktop.element().url("https://a.example/x");
  const auto text = bench.desktop.element().attribute("AXURL", "https://b.example/y");
  const auto number = bench.desktop.element().attribute("AXURL", platform::Number{3});
  // This element does hold an address, but the read reports an error, and the error decides.
  const auto failing = bench.desktop.element().url("https://c.example/").failRead("AXURL");
  const auto missing = bench.desktop.element();
  EXPECT_EQ(axURL(bench.detector, url), "https://a.example/x");
  EXPECT_EQ(axURL(bench.detector, text), "https://b.example/y");
  EXPECT_EQ(axURL(bench.detector, number), std::nullopt);
  EXPECT_EQ(axURL(bench.detector, failing), std::nullopt);
  EXPECT_EQ(axURL(bench.detector, missing), std::nullopt);
}

// The parent is process 1, below the lowest pid that ppidOf returns, so the search for a browser
// ends at the process itself. With no family found, classify returns before the trust check and
// writes no diagnostic.
TEST_F(Classify, NothingOfABrowserForAnUnknownProcess) {
  bench.processes.addProcess(900, 1, "/usr/libexec/some daemon");
  EXPECT_EQ(classify(bench.detector, 900), std::nullopt);
  EXPECT_EQ(bench.desktop.count(CallKind::trusted), 0u);
  EXPECT_EQ(bench.err.text(), "");
}

// Clears the browser names and the address patterns but keeps the application table. The
// configuration is built in a lambda because the base class needs it complete when it constructs
// the bench.
class ClassifyWithoutBrowserNames : public Classify {
 protected:
  ClassifyWithoutBrowserNames()
      : Classify([] {
          Config config = defaultConfig();
          config.browsers.clear();
          config.urlPatterns.clear();
          return config;
        }()) {}
};

// With the default configuration the same process gives "Chrome", which comes from the browser
// table; without an entry there, the name of the recognised family is used.
TEST_F(ClassifyWithoutBrowserNames, TheFamilyNameStandsIn) {
  bench.desktop.setTrusted(false);
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Google Chrome", CHROME}));
}

// The same address gives "Google Meet" under the default patterns. An empty table does not turn
// matching off: a readable address then matches nothing.
TEST_F(ClassifyWithoutBrowserNames, WithoutPatternsEveryReadableAddressIsNoMeeting) {
  runChromeWith({webArea(MEET_URL)});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), std::nullopt);
}

// The window is empty, so no address is ever compared and the missing patterns make no difference.
TEST_F(ClassifyWithoutBrowserNames, WithoutPatternsAnUnreadableAddressIsStillABrowserMeeting) {
  runChromeWith({});
  EXPECT_EQ(classify(bench.detector, HELPER_PID), (Classification{"Google Chrome", CHROME}));
}

}  // namespace
}  // namespace earshot
