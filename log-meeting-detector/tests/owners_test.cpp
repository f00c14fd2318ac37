// Tests of owner resolution: the identity cache, the workspace and "/bin/ps" sources, the
// browser-family rules, and the ancestor walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/interpret.h"
#include "log-meeting-detector/owners.h"
#include "log-meeting-detector/state_machine.h"
#include "log-meeting-detector/tests/test_support.h"

namespace earshot {
namespace {

using platform::fake::CallKind;
using platform::fake::ProcessCallKind;
using testing::DetectorBench;

// These tests drive resolve, browserIdentity, ppidOf and browserForPID on a DetectorBench, whose
// desktop and process table are fakes that count the calls made to them. An identity is looked for
// in the pidInfo cache first, then among the running applications, then in the process table, and
// last becomes "pid N". The browser rules work on the resolved name and bundle, and the ancestor
// walk repeats them up the parent chain. The call counts matter as much as the results, since they
// show whether an answer came from the cache and where a walk stopped. The last group checks when
// cached identities are dropped.
TEST(Resolve, APrivacyServiceIdentityIsUsedWithoutAskingTheSystem) {
  DetectorBench bench;
  // The desktop knows the same pid under a different identity, so a lookup that passed over the
  // cached entry would return "Other" and fail.
  bench.desktop.addRunningApplication({1234, "other.bundle", "Other", {}});
  handle(bench.detector, testing::privacyMessage("us.zoom.xos", "1234", "/A/zoom.us"));
  EXPECT_EQ(resolve(bench.detector, 1234), (AppInfo{"zoom.us", "us.zoom.xos", "/A/zoom.us"}));
  EXPECT_EQ(bench.desktop.count(CallKind::runningApplicationByPid), 0u);
  EXPECT_EQ(bench.processes.count(ProcessCallKind::executableName), 0u);
}

TEST(Resolve, ARunningApplicationIsAskedOnceAndCached) {
  DetectorBench bench;
  bench.desktop.addRunningApplication(
      {50, "com.example.app", "Example", "/Applications/Example.app"});
  const AppInfo expected{"Example", "com.example.app", "/Applications/Example.app"};
  EXPECT_EQ(resolve(bench.detector, 50), expected);
  EXPECT_EQ(bench.detector.pidInfo.at(50), expected);
  // With the application gone, the second resolve can give the same answer only from pidInfo.
  bench.desktop.removeRunningApplication(50);
  EXPECT_EQ(resolve(bench.detector, 50), expected);
  EXPECT_EQ(bench.desktop.count(CallKind::runningApplicationByPid), 1u);
}

TEST(Resolve, MissingApplicationPropertiesAreAbsentAndTheNameFallsBackToThePid) {
  DetectorBench bench;
  // The application exists but has no properties, and the process table has no pid 51 either, so
  // the name can come only from the number.
  bench.desktop.addRunningApplication({51, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(resolve(bench.detector, 51), (AppInfo{"pid 51", std::nullopt, std::nullopt}));
}

TEST(Resolve, AProcessThatIsNoApplicationIsNamedByPsAndNotCached) {
  DetectorBench bench;
  const std::string path =
      "/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/"
      "Helpers/Google Chrome Helper.app/Contents/MacOS/Google Chrome Helper";
  bench.processes.addProcess(60, 1, path);
  // The name is what follows the last slash of the path, and the whole path is kept as well. A
  // process found this way has no bundle.
  const AppInfo expected{"Google Chrome Helper", std::nullopt, path};
  EXPECT_EQ(resolve(bench.detector, 60), expected);
  EXPECT_EQ(resolve(bench.detector, 60), expected);
  EXPECT_TRUE(bench.detector.pidInfo.empty());
  // Two resolves made two process lookups, which confirms that a name from the process table is
  // asked for again on each call.
  EXPECT_EQ(bench.processes.count(ProcessCallKind::executableName), 2u);
  // The helper's own name is mapped to the browser it belongs to. This stands after the count
  // check so that its lookup does not disturb the expected 2.
  EXPECT_EQ(browserIdentity(bench.detector, 60),
            (BrowserIdentity{"Google Chrome", "com.google.Chrome"}));
}

// With no slash to cut at, the whole text serves as both the name and the path.
TEST(Resolve, APsNameWithoutSlashIsItsOwnName) {
  DetectorBench bench;
  bench.processes.addProcess(61, 1, "launchd");
  EXPECT_EQ(resolve(bench.detector, 61), (AppInfo{"launchd", std::nullopt, "launchd"}));
}

TEST(Resolve, AProcessThatHasGoneIsNamedByItsPid) {
  DetectorBench bench;
  EXPECT_EQ(resolve(bench.detector, 62), (AppInfo{"pid 62", std::nullopt, std::nullopt}));
  // The "pid 62" fallback is not stored, so it cannot hide a real identity that is found later.
  EXPECT_TRUE(bench.detector.pidInfo.empty());
}

struct IdentityCase {
  const char* name;
  std::optional<std::string> appName;  // a running application's name, else a ps name
  // Its presence also picks the source: with a bundle the case becomes a running application,
  // without one a bare process.
  std::optional<std::string> bundle;
  // No value means that no rule may fit.
  std::optional<BrowserIdentity> identity;
};

class BrowserRules : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(BrowserRules, TheFirstFittingRuleGivesTheFamily) {
  DetectorBench bench;
  if (GetParam().bundle) {
    bench.desktop.addRunningApplication({70, GetParam().bundle, GetParam().appName, {}});
  } else {
    // The name goes in as an executable path without a slash, so it comes out of resolve unchanged
    // and the rule sees exactly this text.
    bench.processes.addProcess(70, 1, GetParam().appName);
  }
  EXPECT_EQ(browserIdentity(bench.detector, 70), GetParam().identity);
}

// These are the identities reported for a whole family. A helper with the bundle
// com.google.Chrome.helper still yields com.google.Chrome.
const BrowserIdentity SAFARI{"Safari", "com.apple.Safari"};
const BrowserIdentity CHROME{"Google Chrome", "com.google.Chrome"};
const BrowserIdentity CHROMIUM{"Chromium", "org.chromium.Chromium"};
const BrowserIdentity BRAVE{"Brave Browser", "com.brave.Browser"};
const BrowserIdentity EDGE{"Microsoft Edge", "com.microsoft.edgemac"};
const BrowserIdentity VIVALDI{"Vivaldi", "com.vivaldi.Vivaldi"};
const BrowserIdentity OPERA{"Opera", "com.operasoftware.Opera"};
const BrowserIdentity ARC{"Arc", "company.thebrowser.Browser"};
const BrowserIdentity FIREFOX{"Firefox", "org.mozilla.firefox"};

// Names match anywhere and without regard to case, bundles only from their start. Rule order
// decides overlaps: "Search" contains "arc", so "Google Chrome Search" is Chrome and "Opera
// Search" is Opera because those rules come before Arc, while "Safari Search" is Arc because the
// Safari name rule comes after it. The Vivaldi bundle ending in U+0130 needs Unicode lower-casing,
// which turns that letter into an i followed by a combining dot, so the prefix still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserRules,
    ::testing::Values(
        IdentityCase{"webContentBundle", "Safari Web Content", "com.apple.WebKit.WebContent",
                     SAFARI},
        IdentityCase{"webkitName", "com.apple.WebKit.GPU", std::nullopt, SAFARI},
        IdentityCase{"chromeHelperName", "Google Chrome Helper (Renderer)", std::nullopt, CHROME},
        IdentityCase{"chromeBundle", "Chrome", "com.google.Chrome.helper", CHROME},
        IdentityCase{"chromeNameInCapitals", "GOOGLE CHROME", std::nullopt, CHROME},
        IdentityCase{"chromium", "Chromium Helper", std::nullopt, CHROMIUM},
        IdentityCase{"chromiumBundle", "X", "org.chromium.Chromium", CHROMIUM},
        IdentityCase{"brave", "Brave Browser Helper", std::nullopt, BRAVE},
        IdentityCase{"braveBundle", "X", "com.brave.Browser.helper", BRAVE},
        IdentityCase{"edge", "Microsoft Edge Helper", std::nullopt, EDGE},
        IdentityCase{"edgeBundle", "X", "com.microsoft.edgemac.helper", EDGE},
        IdentityCase{"vivaldi", "Vivaldi Helper", std::nullopt, VIVALDI},
        IdentityCase{"vivaldiBundleWithDottedI", "X", "COM.VIVALD\u0130", VIVALDI},
        IdentityCase{"opera", "Opera Helper", std::nullopt, OPERA},
        IdentityCase{"operaBundle", "X", "com.operasoftware.OperaGX", OPERA},
        IdentityCase{"archiveUtilityIsArc", "Archive Utility", std::nullopt, ARC},
        IdentityCase{"diaIsArc", "Dia", "company.thebrowser.dia", ARC},
        IdentityCase{"safariName", "Safari", std::nullopt, SAFARI},
        IdentityCase{"safariBundle", "X", "com.apple.Safari", SAFARI},
        IdentityCase{"firefox", "firefox", std::nullopt, FIREFOX},
        IdentityCase{"firefoxBundle", "X", "org.mozilla.nightly", FIREFOX},
        IdentityCase{"webkitBeforeOpera", "WebKit Opera", std::nullopt, SAFARI},
        IdentityCase{"chromeBeforeArc", "Google Chrome Search", std::nullopt, CHROME},
        IdentityCase{"operaBeforeArc", "Opera Search", std::nullopt, OPERA},
        IdentityCase{"arcBeforeSafari", "Safari Search", std::nullopt, ARC},
        IdentityCase{"cometNotRecognised", "Comet", "ai.perplexity.comet", std::nullopt},
        IdentityCase{"zenNotRecognised", "Zen", "app.zen-browser.zen", std::nullopt},
        IdentityCase{"bundlePrefixOnlyAtTheStart", "X", "org.example.com.google.chrome",
                     std::nullopt},
        IdentityCase{"zoom", "zoom.us", "us.zoom.xos", std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Process 1 adopts orphans and is an ancestor of ordinary processes, so it says nothing about who
// owns a helper. Parents 1 and 0 therefore give the same empty result as an unreadable parent.
TEST(PpidOf, ParentsBelowTwoAreNoParents) {
  DetectorBench bench;
  bench.processes.addProcess(80, 57, std::nullopt);
  bench.processes.addProcess(81, 1, std::nullopt);
  bench.processes.addProcess(82, 0, std::nullopt);
  bench.processes.addProcess(83, std::nullopt, std::nullopt);
  EXPECT_EQ(ppidOf(bench.detector, 80), 57);
  EXPECT_EQ(ppidOf(bench.detector, 81), std::nullopt);
  EXPECT_EQ(ppidOf(bench.detector, 82), std::nullopt);
  EXPECT_EQ(ppidOf(bench.detector, 83), std::nullopt);
  // Pid 84 was not added to the process table at all, unlike 83, which is there without a parent.
  EXPECT_EQ(ppidOf(bench.detector, 84), std::nullopt);
}

// A chain of helper processes 10 <- 11 <- ... <- 17 (10 is the owner), where the process
// `browserAt` steps up is a Chrome process.
class AncestorWalk : public ::testing::TestWithParam<int> {};

TEST_P(AncestorWalk, LooksAtTheOwnerAndAtMostFiveAncestors) {
  DetectorBench bench;
  const int browserAt = GetParam();
  // Eight processes, 10 to 17, make the chain longer than the walk may go, so the step limit ends
  // it and not a missing parent.
  for (int step = 0; step <= 7; ++step) {
    const std::string name = step == browserAt ? "Google Chrome" : "helper " + std::to_string(step);
    bench.processes.addProcess(10 + step, 10 + step + 1, name);
  }
  const auto identity = browserForPID(bench.detector, 10);
  if (browserAt <= 5) {
    EXPECT_EQ(identity, (BrowserIdentity{"Google Chrome", "com.google.Chrome"}));
  } else {
    EXPECT_EQ(identity, std::nullopt);
  }
  // One name is read for the owner and one for each ancestor up to the browser or the limit. A
  // browser at step 4 takes 5 names, one at step 7 takes 6.
  const size_t looked = static_cast<size_t>(std::min(browserAt, 5)) + 1;
  EXPECT_EQ(bench.processes.count(ProcessCallKind::executableName), looked);
  // A browser at step 5 is reached with 5 parent lookups. When none is found within the limit
  // there are 6, because the parent of the last process looked at is still asked for, though its
  // name is not.
  EXPECT_EQ(bench.processes.count(ProcessCallKind::parentPid),
            static_cast<size_t>(std::min(browserAt, 6)));
}

// Steps 5 and 6 lie on either side of the limit; step 0 makes the owner itself the browser.
INSTANTIATE_TEST_SUITE_P(Steps, AncestorWalk, ::testing::Values(0, 1, 4, 5, 6, 7));

TEST(AncestorWalkLimits, TheNearestRecognisedProcessWins) {
  DetectorBench bench;
  bench.processes.addProcess(20, 21, "helper");
  // The walk stops here, so the Chrome process one step further up has no say.
  bench.processes.addProcess(21, 22, "Firefox");
  bench.processes.addProcess(22, 1, "Google Chrome");
  EXPECT_EQ(browserForPID(bench.detector, 20), (BrowserIdentity{"Firefox", "org.mozilla.firefox"}));
}

TEST(AncestorWalkLimits, AnOwnerWhoseParentIsTheLaunchProcessIsLookedAtAlone) {
  DetectorBench bench;
  bench.processes.addProcess(30, 1, "helper");
  EXPECT_EQ(browserForPID(bench.detector, 30), std::nullopt);
  EXPECT_EQ(bench.processes.count(ProcessCallKind::executableName), 1u);
  // The parent is asked for once, and the answer 1 counts as no parent, which ends the walk.
  EXPECT_EQ(bench.processes.count(ProcessCallKind::parentPid), 1u);
}

TEST(AncestorWalkLimits, AnUnreadableParentEndsTheWalk) {
  DetectorBench bench;
  bench.processes.addProcess(40, 41, "helper");
  // Process 41 is unknown: no name, no parent.
  EXPECT_EQ(browserForPID(bench.detector, 40), std::nullopt);
  // The first lookup leads from 40 to 41. Process 41 has no name that fits a rule, so its parent
  // is asked for too, and that second lookup finds nothing.
  EXPECT_EQ(bench.processes.count(ProcessCallKind::parentPid), 2u);
}

// A detector runs for a whole login session: the identities of processes that have ended are
// forgotten, while live processes keep their cached identities.
class ForgottenProcesses : public ::testing::Test {
 protected:
  // A privacy request from a process that is not alive in the fake, as every unknown pid.
  void requestFromEndedProcess(platform::Pid pid) {
    // Handling the message stores an identity in pidInfo, so each call with a new pid is one more
    // candidate for forgetting.
    handle(bench.detector,
           testing::privacyMessage("com.example.tool", std::to_string(pid), "/usr/bin/tool"));
  }

  DetectorBench bench;
};

TEST_F(ForgottenProcesses, ManyProcessesThatEndLeaveTheTableSmall) {
  // Ten times the bound is sent with no liveness timer running, so the table has to be trimmed
  // while messages are being handled.
  for (platform::Pid pid = 1000; pid < 1000 + 10 * static_cast<platform::Pid>(PID_INFO_BOUND); ++pid)
    requestFromEndedProcess(pid);
  EXPECT_LE(bench.detector.pidInfo.size(), PID_INFO_BOUND);
}

TEST_F(ForgottenProcesses, ManyApplicationsThatEndLeaveTheTableSmall) {
  for (platform::Pid pid = 1000; pid < 1000 + 10 * static_cast<platform::Pid>(PID_INFO_BOUND); ++pid) {
    bench.desktop.addRunningApplication({pid, "com.example.app", "Example", std::nullopt});
    // This fills the cache by the other route, a desktop lookup instead of a privacy message, and
    // the bound has to hold there as well.
    resolve(bench.detector, pid);
    bench.desktop.removeRunningApplication(pid);
  }
  EXPECT_LE(bench.detector.pidInfo.size(), PID_INFO_BOUND);
}

TEST_F(ForgottenProcesses, TheLivenessTimerForgetsTheProcessesThatHaveEnded) {
  for (const platform::Pid pid : {70, 71, 72}) {
    bench.processes.addProcess(pid, 1, std::nullopt);
    handle(bench.detector, testing::privacyMessage("com.example.tool", std::to_string(pid), ""));
  }
  // Only 71 is marked dead. Its neighbours show that the timer drops single entries and does not
  // clear the table.
  bench.processes.setAlive(71, false);
  onLivenessTimer(bench.detector);
  std::vector<platform::Pid> remembered;
  for (const auto& entry : bench.detector.pidInfo)
    remembered.push_back(entry.first);
  // The vectors are compared in order, so this also relies on pidInfo being iterated by ascending
  // pid.
  EXPECT_EQ(remembered, (std::vector<platform::Pid>{70, 72}));
}

TEST_F(ForgottenProcesses, ALiveProcessKeepsItsCachedIdentity) {
  const AppInfo expected{"Example", "com.example.app", "/Applications/Example.app"};
  bench.desktop.addRunningApplication({50, "com.example.app", "Example", expected.path});
  // The desktop entry supplies the identity, but being alive is decided by the process table, so
  // pid 50 needs an entry there too.
  bench.processes.addProcess(50, 1, std::nullopt);
  EXPECT_EQ(resolve(bench.detector, 50), expected);
  for (platform::Pid pid = 1000; pid < 1000 + 3 * static_cast<platform::Pid>(PID_INFO_BOUND); ++pid)
    requestFromEndedProcess(pid);
  onLivenessTimer(bench.detector);
  EXPECT_EQ(bench.detector.pidInfo.size(), 1u);
  EXPECT_EQ(resolve(bench.detector, 50), expected);
  // Still one desktop lookup after the flood and the timer: the second resolve was answered from
  // the cache.
  EXPECT_EQ(bench.desktop.count(CallKind::runningApplicationByPid), 1u);
}

// Pid 4242 is in neither fake, so it counts as ended and its identity exists only in pidInfo.
// Being the microphone's owner is what protects the entry from the timer.
TEST_F(ForgottenProcesses, TheOwnersIdentitiesStayAfterTheirProcessesEnd) {
  handle(bench.detector, testing::privacyMessage("us.zoom.xos", "4242", "/A/zoom.us"));
  handle(bench.detector, testing::clientMessage(4242));
  handle(bench.detector, testing::startMessage());
  onLivenessTimer(bench.detector);
  EXPECT_EQ(bench.detector.pidInfo.count(4242), 1u);
  // This runs out the start cooldown. Had the entry been dropped, the owner could not be
  // classified and the start would be abandoned without an event.
  bench.queue.advanceMs(5000);
  EXPECT_EQ(
      bench.outLines(),
      std::vector<std::string>{
          R"({"event":"meetingStarted","data":{"app":"Zoom","bundleId":"us.zoom.xos","platform":"Zoom"}})"});
}

}  // namespace
}  // namespace earshot
