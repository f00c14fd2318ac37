// In-process runs of the whole program against the fake desktop: every failure row, every
// output mode to the byte, the debug lines, and the order of the platform calls.
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window-capture/tests/test_support.h"
#include "window-capture/walk.h"
#include "window-capture/winscribe.h"

namespace winscribe {
namespace {

using platform::Element;
using platform::fake::CallKind;
using platform::fake::ElementBuilder;
using testing::Bench;

// The bytes \xE2\x86\x92 are the arrow →. The words after "required: " are the step that the bench
// hands to the program; a test below passes a different one.
const std::string PERMISSION_ENVELOPE =
    "{\"success\":false,\"error\":\"Accessibility permission required: System Settings "
    "\xE2\x86\x92 Privacy & Security \xE2\x86\x92 Accessibility \xE2\x86\x92 add Terminal.\"}\n";

// The debug test writes this number out as "pid=42", so the two have to change together.
constexpr pid_t SAFARI_PID = 42;

// A browser window showing a page: the tree most outputs below are checked against.
struct BrowserScene {
  // addApps() runs in the initializer, so the applications and the window exist before the body
  // fills in the tree. Nothing is set as frontmost: a test that names no application has to do
  // that itself.
  explicit BrowserScene(Bench& bench) : window(addApps(bench)) {
    auto& d = bench.desktop;
    // The window covers y from 25 to 625. The footer at y 2000 lies outside it, which the test of
    // --visible-only relies on; the other elements have no frame.
    window.title("Example Domain").frame(0, 25, 800, 600);
    // Kept as a member so that tests can take its address away or ask whether it was read.
    webArea = d.element()
                  .role("AXWebArea")
                  .url("https://example.com/docs/")
                  .children({
                      d.element().role("AXHeading").title("Example Domain").headingLevel(1),
                      d.element().role("AXStaticText").value("This domain is for use in examples."),
                      d.element().role("AXLink").title("More information..."),
                      d.element().role("AXList").children({
                          d.element().role("AXListItem").value("First"),
                          d.element().role("AXListItem").value("Second"),
                      }),
                      d.element().role("AXStaticText").value("Footer").frame(0, 2000, 100, 20),
                  });
    // The address field gives a paragraph of its own ahead of the page, and its value is the
    // fallback address. The scroll bar counts as a visited node but yields no block.
    window.children({
        d.element()
            .role("AXToolbar")
            .children({
                d.element().role("AXTextField").subrole("AXURIField").value("example.com"),
            }),
        d.element().role("AXScrollArea").children({webArea, d.element().role("AXScrollBar")}),
    });
  }

  // Static because it is called before the members exist. Finder is listed ahead of Safari, so a
  // lookup that simply took the first application would be noticed.
  static ElementBuilder addApps(Bench& bench) {
    bench.addApp(7, "Finder", "com.apple.finder");
    bench.addApp(SAFARI_PID, "Safari", "com.apple.Safari");
    return bench.addFocusedWindow(SAFARI_PID);
  }

  ElementBuilder window;
  Element webArea;
};

// The command lines include an application that does not exist and --debug: neither a not-found
// message nor a debug line may come out before the permission message.
TEST(RunTest, WithoutTrustThePermissionMessageWinsAndNothingIsLookedUp) {
  const std::vector<std::vector<std::string>> ARGS = {
      {}, {"NoSuchApp"}, {"--json", "--app", "Safari"}, {"--debug"}};
  for (const auto& args : ARGS) {
    Bench bench;
    BrowserScene scene(bench);
    bench.desktop.setTrusted(false);
    EXPECT_EQ(bench.run(args), EXIT_ERROR);
    EXPECT_EQ(bench.out.text(), PERMISSION_ENVELOPE);
    EXPECT_EQ(bench.err.text(), "");
    const auto calls = bench.desktop.calls();
    // The trust query is the single call in the log. The size is asserted first because calls[0]
    // is read next.
    ASSERT_EQ(calls.size(), 1u) << bench.desktop.callLogText();
    EXPECT_EQ(calls[0].kind, CallKind::trusted);
    EXPECT_TRUE(bench.clock.sleeps().empty());
  }
}

// Holds the expected line without its line break, which the check adds.
struct NotFoundCase {
  std::vector<std::string> args;
  std::string out;
};

// Names and bundle identifiers are compared with their letter case, so "safari" does not find
// Safari. The name is repeated in the message as typed, with quotes and backslashes escaped for
// JSON.
TEST(RunTest, TargetsThatAreNotFound) {
  const std::vector<NotFoundCase> CASES = {
      {{"safari"}, R"({"success":false,"error":"Could not find target application 'safari'"})"},
      {{"--app", "com.apple.safari"},
       R"({"success":false,"error":"Could not find target application 'com.apple.safari'"})"},
      {{"My \"App\""},
       R"({"success":false,"error":"Could not find target application 'My \"App\"'"})"},
      {{"back\\slash"},
       R"({"success":false,"error":"Could not find target application 'back\\slash'"})"},
      // No NAME and nothing in front.
      {{"--json"}, R"({"success":false,"error":"Could not find target application"})"},
  };
  for (const NotFoundCase& c : CASES) {
    Bench bench;
    BrowserScene scene(bench);
    EXPECT_EQ(bench.run(c.args), EXIT_ERROR);
    EXPECT_EQ(bench.out.text(), c.out + "\n");
    EXPECT_EQ(bench.err.text(), "");
    // No application element is made until a target has been found.
    EXPECT_EQ(bench.desktop.count(CallKind::createApplication), 0u);
  }
}

TEST(RunTest, TargetByNameBundleIdentifierOrFront) {
  struct TargetCase {
    std::vector<std::string> args;
    pid_t pid;
  };
  // For "Twin", application 9 has it as bundle identifier and application 10 as name. Both rules
  // are tried on one application before the next, so 9 wins by its place in the list.
  const std::vector<TargetCase> CASES = {
      {{"Safari"}, SAFARI_PID},
      {{"com.apple.Safari"}, SAFARI_PID},
      {{"--app", "Finder", "--json"}, 7},
      {{}, SAFARI_PID},  // the frontmost application
      // An earlier application matched by bundle identifier beats a later one by name.
      {{"Twin"}, 9},
  };
  for (const TargetCase& c : CASES) {
    Bench bench;
    BrowserScene scene(bench);
    // Each possible target gets a window, because a run without one ends in an error and could not
    // show which application was chosen.
    bench.addApp(9, "Other", "Twin");
    bench.addFocusedWindow(9);
    bench.addApp(10, "Twin", "com.example.twin");
    bench.addFocusedWindow(10);
    bench.addFocusedWindow(7);
    bench.desktop.setFrontmost(SAFARI_PID);
    EXPECT_EQ(bench.run(c.args), EXIT_RESULT) << bench.out.text();
    const auto created = bench.desktop.calls(CallKind::createApplication);
    // Asserted, not expected, because both entries are read below.
    ASSERT_EQ(created.size(), 2u);  // the application element, and again for its window
    EXPECT_EQ(created[0].pid, c.pid);
    EXPECT_EQ(created[1].pid, c.pid);
    // With a NAME the front is never asked; without one the list is never asked.
    EXPECT_EQ(bench.desktop.count(CallKind::frontmost), c.args.empty() ? 1u : 0u);
    EXPECT_EQ(bench.desktop.count(CallKind::runningApplications), c.args.empty() ? 0u : 1u);
  }
}

// The names a Linux user types serve only when no application matches by the exact rules.
TEST(RunTest, DesktopIdAndExecutableNameFindAnApplicationAfterTheExactRules) {
  struct LinuxNameCase {
    std::string name;
    std::optional<pid_t> pid;  // none: not found
  };
  // The exact rules go through all applications before the looser ones start. "chromium" is
  // therefore 33, by its exact name, although 32 comes earlier and has that executable. "Chromium"
  // matches no name exactly, so the looser rules take the first application that fits, which is
  // 32.
  const std::vector<LinuxNameCase> CASES = {
      {"firefox-esr", 30},            // desktop-file id
      {"Firefox-ESR", 30},            // letter case ignored
      {"gedit", 31},                  // executable name
      {"GEDIT", 31},                  //
      {"ORG.GNOME.GEDIT", 31},        // desktop-file id, ignoring case
      {"Text Editor", 31},            // the localized name, exact
      {"Chromium", 32},               // the executable of the earlier application
      {"chromium", 33},               // a later application's exact name still wins
      {"text editor", std::nullopt},  // the localized name stays exact
      {"firefox", std::nullopt},      // no prefixes
      {"gedit ", std::nullopt},
  };
  struct LinuxApp {
    pid_t pid;
    std::string name;
    std::string bundleId;
    std::string desktopId;
    std::string executable;
  };
  const std::vector<LinuxApp> APPS = {
      {30, "Firefox ESR", "org.mozilla.firefox", "firefox-esr", "firefox-esr"},
      {31, "Text Editor", "org.gnome.gedit", "org.gnome.gedit", "gedit"},
      {32, "Web Browser", "com.google.Chrome", "chromium-browser", "chromium"},
      {33, "chromium", "org.example.other", "other", "other"},
  };
  for (const LinuxNameCase& c : CASES) {
    Bench bench;
    for (const LinuxApp& app : APPS) {
      // Added on the desktop directly, so that the desktop-file id and the executable name can be
      // given along with the name and the bundle identifier.
      bench.desktop.addRunningApplication({.pid = app.pid,
                                           .bundleIdentifier = app.bundleId,
                                           .localizedName = app.name,
                                           .desktopId = app.desktopId,
                                           .executableName = app.executable});
      bench.desktop.application(app.pid).role("AXApplication");
      bench.addFocusedWindow(app.pid);
    }
    const int status = bench.run({"--app", c.name});
    if (!c.pid) {
      EXPECT_EQ(status, EXIT_ERROR) << c.name;
      // Built with the program's own message and JSON helper; the check here is that the name
      // appears as typed, in single quotes.
      EXPECT_EQ(bench.out.text(),
                jsonError(std::string(NOT_FOUND_MESSAGE) + " '" + c.name + "'") + "\n");
      continue;
    }
    EXPECT_EQ(status, EXIT_RESULT) << c.name << ": " << bench.out.text();
    const auto created = bench.desktop.calls(CallKind::createApplication);
    // Stops here if no application element was made, as the next line reads the first entry.
    ASSERT_FALSE(created.empty()) << c.name;
    EXPECT_EQ(created[0].pid, *c.pid) << c.name;
  }
}

// An application that answers too slowly, or stops answering, is given up on within the
// capture limit, with one envelope and never a partial capture.
TEST(RunTest, AnApplicationThatDoesNotAnswerInTimeFailsWithOneEnvelope) {
  // The script changes a scene that would otherwise be captured without trouble, so the failure
  // comes from the script alone.
  struct SlowCase {
    std::string what;
    std::function<void(Bench&, ElementBuilder& app, ElementBuilder& window)> script;
  };
  const std::vector<SlowCase> CASES = {
      {"every element of the page takes 100 ms",
       [](Bench& bench, ElementBuilder&, ElementBuilder& window) {
         std::vector<Element> texts;
         // At 100 ms each, 200 texts would add up to at least 20 seconds on the fake clock. No
         // single call times out in this case: the limit on the whole capture has to end it.
         for (int i = 0; i < 200; ++i) {
           texts.push_back(bench.desktop.element()
                               .role("AXStaticText")
                               .value("Line " + std::to_string(i))
                               .readDelay(100));
         }
         window.children(texts);
       }},
      {"the window's children are not answered",
       [](Bench&, ElementBuilder&, ElementBuilder& window) {
         // The window itself is found here; it is the walk through its tree that meets the
         // time-out.
         window.failRead("AXChildren", platform::AX_TIMED_OUT);
       }},
      {"the application does not answer for its windows",
       [](Bench&, ElementBuilder& app, ElementBuilder&) {
         // Each of the three window lookups would cost two seconds and bring nothing, so trying
         // them all after the first time-out would add up.
         app.readDelay(2000);
         for (const char* attribute : {"AXFocusedWindow", "AXMainWindow", "AXWindows"}) {
           app.failRead(attribute, platform::AX_TIMED_OUT);
         }
       }},
      {"the web switch is not answered",
       [](Bench&, ElementBuilder& app, ElementBuilder&) {
         // A time-out on this write ends the run, unlike the refusal in a later test, after which
         // the program goes on to the second switch.
         app.setResult("AXManualAccessibility", platform::AX_TIMED_OUT);
       }},
  };
  for (const SlowCase& c : CASES) {
    // The three modes print different things on success but share one error envelope, even with
    // --json or --markdown.
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{}, {"--json"}, {"--markdown", "--debug"}}) {
      Bench bench;
      ElementBuilder app = bench.addApp(42, "Slow", "org.example.slow");
      ElementBuilder window = bench.addFocusedWindow(42).title("Slow Window");
      window.children({bench.desktop.element().role("AXStaticText").value("Shown")});
      c.script(bench, app, window);
      // The run is measured from here, so the check holds wherever the fake clock starts.
      const double startMs = bench.clock.nowMs();
      std::vector<std::string> args = {"Slow"};
      args.insert(args.end(), mode.begin(), mode.end());
      EXPECT_EQ(bench.run(args), EXIT_ERROR) << c.what;
      EXPECT_EQ(bench.out.text(),
                "{\"success\":false,\"error\":\"Slow did not answer the accessibility requests "
                "in time.\"}\n")
          << c.what;
      // Nothing reaches the application once the limit has passed: the run ends within the
      // limit and the one read under way then.
      EXPECT_LE(bench.clock.nowMs() - startMs, CAPTURE_LIMIT_SECONDS * 1000 + 2000) << c.what;
      const auto calls = bench.desktop.calls();
      // The slow page has no such call. For it the search finds nothing, and the time bound above
      // does the checking.
      const auto unanswered =
          std::find_if(calls.begin(), calls.end(), [](const platform::fake::DesktopCall& call) {
            return call.error == platform::AX_TIMED_OUT;
          });
      // Nor after a call that went unanswered (making an element asks nothing of it).
      if (unanswered != calls.end()) {
        EXPECT_TRUE(std::all_of(unanswered + 1, calls.end(),
                                [](const platform::fake::DesktopCall& call) {
                                  return call.kind == CallKind::createApplication;
                                }))
            << c.what << "\n"
            << bench.desktop.callLogText();
      }
    }
  }
}

TEST(RunTest, ASlowApplicationWithinTheCaptureLimitIsCapturedAsUsual) {
  // Returns the whole output, so the two runs are compared with each other and no expected text
  // has to be kept here.
  const auto capture = [](double readDelayMs) {
    Bench bench;
    bench.addApp(42, "Slow", "org.example.slow");
    std::vector<Element> texts;
    for (int i = 0; i < 20; ++i) {
      texts.push_back(bench.desktop.element()
                          .role("AXStaticText")
                          .value("Line " + std::to_string(i))
                          .readDelay(readDelayMs));
    }
    bench.addFocusedWindow(42).children(texts);
    EXPECT_EQ(bench.run({"Slow", "--markdown"}), EXIT_RESULT);
    return bench.out.text();
  };
  EXPECT_EQ(capture(5), capture(0));
}

TEST(RunTest, ThePermissionMessageGivesTheMachinesStep) {
  Bench bench;
  bench.desktop.setTrusted(false);
  // run() is called directly here, so the program's own name has to lead the arguments;
  // bench.run() takes them without it.
  const std::vector<std::string> args = {"winscribe", "--app", "Safari"};
  // The fake desktop is passed twice, first as the accessibility service and then as the source of
  // the running applications. The last member replaces the step named in the message.
  EXPECT_EQ(winscribe::run(args, {bench.desktop, bench.desktop, bench.clock, "turn the switch on."},
                           bench.io),
            EXIT_ERROR);
  EXPECT_EQ(bench.out.text(),
            "{\"success\":false,\"error\":\"Accessibility permission required: turn the switch "
            "on.\"}\n");
}

TEST(RunTest, TheWindowIsLookedUpOnlyAfterTheWebSwitchesAndThePause) {
  Bench bench;
  bench.addApp(5, "Electron", "com.example.electron");
  const Element app = bench.desktop.application(5);
  // The first switch is refused; the second write is made all the same.
  bench.desktop.edit(app).setResult("AXManualAccessibility", platform::AX_ATTRIBUTE_UNSUPPORTED);
  std::vector<std::string> writesAtPause;
  size_t readsAtPause = 0;
  // The callback falls into the pause of the fake clock, and the window does not exist before it.
  // A lookup made ahead of the pause would find no window, and the run would fail.
  bench.clock.schedule(300, [&] {
    writesAtPause = bench.desktop.writes(app);
    readsAtPause = bench.desktop.reads(app).size();
    bench.addFocusedWindow(5).title("Main");
  });
  EXPECT_EQ(bench.run({"Electron", "--markdown"}), EXIT_RESULT);
  // A heading line, an empty line and then an empty capture with its own line break: three line
  // breaks in a row.
  EXPECT_EQ(bench.out.text(), "# Electron \xE2\x80\x94 Main\n\n\n");
  EXPECT_EQ(writesAtPause,
            (std::vector<std::string>{"AXManualAccessibility", "AXEnhancedUserInterface"}));
  // No attribute of the application was read before the pause ended, so the switches had been
  // written before anything was asked of it.
  EXPECT_EQ(readsAtPause, 0u);
  // One pause of 0.3 seconds, the same moment as the 300 ms at which the callback is scheduled.
  EXPECT_EQ(bench.clock.sleeps(), std::vector<double>{0.3});
}

TEST(RunTest, AnApplicationWithoutWindowsFailsAfterThePause) {
  Bench bench;
  bench.addApp(3, "Daemon \"X\"", "com.example.daemon");
  bench.desktop.application(3).attribute("AXWindows", std::vector<Element>{});
  // Found by its bundle identifier, yet the message uses the application's name, with its quotes
  // escaped.
  EXPECT_EQ(bench.run({"com.example.daemon"}), EXIT_ERROR);
  EXPECT_EQ(bench.out.text(),
            "{\"success\":false,\"error\":\"No accessible window for Daemon \\\"X\\\". It may not "
            "expose an AX tree.\"}\n");
  EXPECT_EQ(bench.clock.sleeps(), std::vector<double>{0.3});
  // The focused window, the main window and the list of windows are asked once each, in this
  // order; an empty list ends the search.
  EXPECT_EQ(bench.desktop.reads(bench.desktop.application(3)),
            (std::vector<std::string>{"AXFocusedWindow", "AXMainWindow", "AXWindows"}));
}

TEST(RunTest, AnApplicationWithoutNameIsUnknown) {
  Bench bench;
  // Without a name the application can still be found by its bundle identifier, and "Unknown"
  // takes the name's place in the message.
  bench.addApp(3, std::nullopt, "com.example.nameless");
  EXPECT_EQ(bench.run({"com.example.nameless"}), EXIT_ERROR);
  EXPECT_EQ(bench.out.text(),
            "{\"success\":false,\"error\":\"No accessible window for Unknown. It may not expose "
            "an AX tree.\"}\n");
}

// The attributes are set from the last resort upwards, so each step shows that a better source
// overrides the one before it.
TEST(FocusedWindow, FocusedThenMainThenTheFirstOfAllWindows) {
  Bench bench;
  const Element first = bench.desktop.element().role("AXWindow");
  const Element second = bench.desktop.element().role("AXWindow");
  const Element main = bench.desktop.element().role("AXWindow");
  ElementBuilder app = bench.desktop.application(1);
  app.attribute("AXWindows", std::vector<Element>{first, second});
  EXPECT_EQ(focusedWindow(bench.desktop, 1), first);
  app.attribute("AXMainWindow", main);
  EXPECT_EQ(focusedWindow(bench.desktop, 1), main);
  // A read that succeeds without a value, or with something else than an element, is no
  // window.
  app.attribute("AXFocusedWindow", "not an element");
  EXPECT_EQ(focusedWindow(bench.desktop, 1), main);
  // The success code with a scripted failure gives a read that works but has no value. The lookup
  // falls back to the main window, as it does for the text above.
  app.failRead("AXFocusedWindow", platform::AX_SUCCESS);
  EXPECT_EQ(focusedWindow(bench.desktop, 1), main);
  // The scripted failure has to be lifted first, or the new value would stay hidden behind it.
  app.unfailRead("AXFocusedWindow").attribute("AXFocusedWindow", second);
  EXPECT_EQ(focusedWindow(bench.desktop, 1), second);
  // With values of the wrong type in all three places there is no window, and the text in
  // AXWindows is not mistaken for a list.
  app.attribute("AXFocusedWindow", "x").attribute("AXMainWindow", "y").attribute("AXWindows", "z");
  EXPECT_EQ(focusedWindow(bench.desktop, 1), std::nullopt);
}

// The address field comes first, as a paragraph of its own. The link is a label and so joins the
// paragraph before it on one line, and the footer follows the list directly. There is no line
// break at the end; the tests add the one that the program prints.
const std::string BROWSER_MARKDOWN =
    "example.com\n"
    "\n"
    "# Example Domain\n"
    "\n"
    "This domain is for use in examples. More information...\n"
    "\n"
    "- First\n"
    "- Second\n"
    "Footer";

// The same text as BROWSER_MARKDOWN, written out in its JSON form. The address has its solidi
// escaped, and the window title comes from the window, not from the page's heading.
TEST(RunTest, TheContentJSONIsTheDefault) {
  Bench bench;
  BrowserScene scene(bench);
  EXPECT_EQ(bench.run({"Safari"}), EXIT_RESULT);
  EXPECT_EQ(
      bench.out.text(),
      R"({"success":true,"app":"Safari","windowTitle":"Example Domain",)"
      R"("url":"https:\/\/example.com\/docs\/","content":"example.com\n\n# Example Domain\n\n)"
      R"(This domain is for use in examples. More information...\n\n- First\n- Second\n)"
      R"(Footer"})"
      "\n");
  EXPECT_EQ(bench.err.text(), "");
}

TEST(RunTest, MarkdownModeHasTheHeadingLineABlankLineAndNoAddress) {
  Bench bench;
  BrowserScene scene(bench);
  EXPECT_EQ(bench.run({"--markdown", "Safari"}), EXIT_RESULT);
  // The title line is added by the program on top of the rendered blocks, so the page's own
  // heading still follows below.
  EXPECT_EQ(bench.out.text(), "# Safari \xE2\x80\x94 Example Domain\n\n" + BROWSER_MARKDOWN + "\n");
  // The address is looked up all the same.
  EXPECT_TRUE(bench.desktop.wasRead(scene.webArea, "AXURL"));
}

TEST(RunTest, BlocksJSONWinsOverMarkdown) {
  Bench bench;
  BrowserScene scene(bench);
  bench.desktop.edit(scene.window).remove("AXTitle");
  // --app takes the next argument as its value whatever it looks like. "--json" becomes the name
  // here, and the block output is not switched on.
  EXPECT_EQ(bench.run({"--markdown", "--app", "--json"}), EXIT_ERROR);
  EXPECT_EQ(bench.out.text(),
            "{\"success\":false,\"error\":\"Could not find target application '--json'\"}\n");

  // A fresh bench, so that its output holds nothing of the failed run above.
  Bench second;
  BrowserScene again(second);
  second.desktop.edit(again.window).remove("AXTitle");
  // The seven blocks are the address, the heading, the sentence, the link, two list items and the
  // footer. Without a title the field is written empty.
  EXPECT_EQ(second.run({"--markdown", "--json", "Safari"}), EXIT_RESULT);
  EXPECT_EQ(second.out.text(),
            "{\n"
            "  \"success\" : true,\n"
            "  \"app\" : \"Safari\",\n"
            "  \"windowTitle\" : \"\",\n"
            "  \"blockCount\" : 7,\n"
            "  \"blocks\" : [\n"
            "    {\n      \"text\" : \"example.com\",\n      \"type\" : \"paragraph\"\n    },\n"
            "    {\n      \"text\" : \"Example Domain\",\n      \"type\" : \"heading\",\n"
            "      \"level\" : 1\n    },\n"
            "    {\n      \"text\" : \"This domain is for use in examples.\",\n"
            "      \"type\" : \"paragraph\"\n    },\n"
            "    {\n      \"text\" : \"More information...\",\n      \"type\" : \"label\"\n    },\n"
            "    {\n      \"text\" : \"First\",\n      \"type\" : \"listItem\",\n"
            "      \"depth\" : 0\n    },\n"
            "    {\n      \"text\" : \"Second\",\n      \"type\" : \"listItem\",\n"
            "      \"depth\" : 0\n    },\n"
            "    {\n      \"text\" : \"Footer\",\n      \"type\" : \"paragraph\"\n    }\n"
            "  ]\n"
            "}\n");
}

TEST(RunTest, MarkdownHeadingWithoutTitleHasNoDash) {
  Bench bench;
  BrowserScene scene(bench);
  bench.desktop.edit(scene.window).remove("AXTitle");
  EXPECT_EQ(bench.run({"Safari", "--markdown"}), EXIT_RESULT);
  // The dash goes away together with the title, so the line does not end in a loose separator.
  EXPECT_EQ(bench.out.text(), "# Safari\n\n" + BROWSER_MARKDOWN + "\n");
}

TEST(RunTest, DebugLinesOnStandardError) {
  Bench bench;
  BrowserScene scene(bench);
  // Frame values carry one decimal, and the address stands here without JSON escaping. The lines
  // are compared as the whole of standard error.
  EXPECT_EQ(bench.run({"--debug", "Safari", "--markdown"}), EXIT_RESULT);
  // Visited: toolbar, address field, scroll area, web area, its five children and two list
  // items, and the scroll bar (entered, then dropped as a dead end).
  EXPECT_EQ(bench.err.text(),
            "[debug] app=Safari pid=42\n"
            "[debug] windowTitle=Example Domain frame=(0.0, 25.0, 800.0, 600.0)\n"
            "[debug] nodes visited=12 blocks=7 url=https://example.com/docs/\n");
}

TEST(RunTest, VisibleOnlyUsesTheWindowFrame) {
  Bench bench;
  BrowserScene scene(bench);
  // Elements without a frame are kept: just the footer has one, and it lies below the window's
  // lower edge at y 625.
  EXPECT_EQ(bench.run({"Safari", "--visible-only", "--markdown"}), EXIT_RESULT);
  // The footer lies below the window.
  EXPECT_EQ(bench.out.text(),
            "# Safari \xE2\x80\x94 Example Domain\n\nexample.com\n\n# Example Domain\n\nThis "
            "domain is for use "
            "in examples. More information...\n\n- First\n- Second\n");

  // A window without position: the frame stays zero and nothing is filtered by position.
  Bench unframed;
  BrowserScene scene2(unframed);
  // The size is still set, but without a position the frame as a whole counts as missing.
  unframed.desktop.edit(scene2.window).remove("AXPosition");
  EXPECT_EQ(unframed.run({"Safari", "--visible-only", "--markdown", "--debug"}), EXIT_RESULT);
  // The footer is back, because a zero frame turns the filter by position off; filtering against
  // it could drop the whole page.
  EXPECT_EQ(unframed.out.text(),
            "# Safari \xE2\x80\x94 Example Domain\n\n" + BROWSER_MARKDOWN + "\n");
  EXPECT_NE(unframed.err.text().find("frame=(0.0, 0.0, 0.0, 0.0)\n"), std::string::npos);
  // The frame reader stops at the missing position, so the size is not asked for.
  EXPECT_FALSE(unframed.desktop.wasRead(scene2.window, "AXSize"));
}

// A window without any text is a result with empty content, not an error. Callers tell the two
// apart by the status and the success field.
TEST(RunTest, AnEmptyCaptureSucceeds) {
  Bench bench;
  bench.addApp(8, "Blank");
  bench.addFocusedWindow(8);
  // Needed because the run below names no application and so asks for the one in front.
  bench.desktop.setFrontmost(8);
  EXPECT_EQ(bench.run({}), EXIT_RESULT);
  EXPECT_EQ(bench.out.text(),
            R"({"success":true,"app":"Blank","windowTitle":"","url":"","content":""})"
            "\n");

  // The other output mode, on a bench of its own. The window has no title and no position, so both
  // show as empty or zero in the debug lines.
  Bench debug;
  debug.addApp(8, "Blank");
  debug.addFocusedWindow(8);
  EXPECT_EQ(debug.run({"Blank", "--debug", "--markdown"}), EXIT_RESULT);
  EXPECT_EQ(debug.out.text(), "# Blank\n\n\n");
  EXPECT_EQ(debug.err.text(),
            "[debug] app=Blank pid=8\n"
            "[debug] windowTitle= frame=(0.0, 0.0, 0.0, 0.0)\n"
            "[debug] nodes visited=0 blocks=0 url=\n");
}

TEST(RunTest, TheAddressFieldServesWhenThePageHasNoAddress) {
  Bench bench;
  BrowserScene scene(bench);
  bench.desktop.edit(scene.webArea).remove("AXURL");
  EXPECT_EQ(bench.run({"Safari"}), EXIT_RESULT);
  // The value of the address field is passed on as it is, without a scheme being added.
  EXPECT_NE(bench.out.text().find(R"("url":"example.com")"), std::string::npos);
}

TEST(RunTest, AJSONWriterFailureIsReportedAsFalseWithStatusZero) {
  Bench bench;
  // The bad byte sits in the application's name here and in a block's text below, so that each of
  // the two JSON writers fails once.
  bench.addApp(4, "Bad\xFF");
  bench.addFocusedWindow(4).children({bench.desktop.element().role("AXStaticText").value("x")});
  bench.desktop.setFrontmost(4);
  // The capture itself worked, so the status stays that of a result; a caller has to look at the
  // success field to notice this failure.
  EXPECT_EQ(bench.run({}), EXIT_RESULT);
  EXPECT_EQ(bench.out.text(), "{\"success\":false}\n");
  Bench blocks;
  blocks.addApp(4, "Fine");
  blocks.addFocusedWindow(4).children(
      {blocks.desktop.element().role("AXStaticText").value("bad \xFF")});
  EXPECT_EQ(blocks.run({"Fine", "--json"}), EXIT_RESULT);
  EXPECT_EQ(blocks.out.text(), "{\"success\":false}\n");
}

TEST(RunTest, TheWindowItselfGivesNoBlockAndIsNotCounted) {
  Bench bench;
  bench.addApp(2, "Notes");
  // The window has a value that would make a block in a child. The walk starts below the window,
  // so just "Body" is counted and printed.
  bench.addFocusedWindow(2)
      .value("window text")
      .children({bench.desktop.element().role("AXStaticText").value("Body")});
  EXPECT_EQ(bench.run({"Notes", "--json", "--debug"}), EXIT_RESULT);
  EXPECT_NE(bench.out.text().find("\"blockCount\" : 1"), std::string::npos);
  EXPECT_NE(bench.err.text().find("nodes visited=1 blocks=1"), std::string::npos);
}

TEST(RunTest, AWindowWhoseTreeLoopsIsCapturedOnce) {
  Bench bench;
  bench.addApp(2, "Notes");
  auto window = bench.addFocusedWindow(2);
  auto group = bench.desktop.element().role("AXGroup");
  // The group contains itself twice and also the window above it, and the window holds the group
  // twice. Without a memory of the elements already entered, the walk would not end.
  group.children(
      {group, window, group, bench.desktop.element().role("AXStaticText").value("Body")});
  window.children({group, group});
  EXPECT_EQ(bench.run({"Notes", "--debug"}), EXIT_RESULT);
  EXPECT_EQ(bench.out.text(),
            "{\"success\":true,\"app\":\"Notes\",\"windowTitle\":\"\",\"url\":\"\","
            "\"content\":\"Body\"}\n");
  // The two visited nodes are the group and its text. Repeated elements are not counted again, and
  // neither is the window when it turns up inside its own tree.
  EXPECT_NE(bench.err.text().find("nodes visited=2 blocks=1"), std::string::npos);
}

// A bare accessibility service over an in-memory tree that logs nothing: it shows what the
// capture itself costs, apart from the fake desktop's call log.
struct LeanNode final : platform::ElementNode {
  // The transparent comparison lets a string_view be looked up without first building a string for
  // it.
  std::map<std::string, platform::AXValue, std::less<>> attributes;
};

// Writes and actions succeed and change nothing, so a run gets past the web switches to the tree.
// Everything it reports comes from the nodes made by add().
class LeanAccessibility final : public platform::Accessibility {
 public:
  // The returned element shares ownership of its node. A parent holds its children through its
  // attributes, so a tree has to be built from the leaves up.
  Element add(std::map<std::string, platform::AXValue, std::less<>> attributes) {
    auto node = std::make_shared<LeanNode>();
    node->attributes = std::move(attributes);
    return Element(node);
  }
  void setApplication(Element application) { application_ = std::move(application); }
  int64_t readCount() const { return reads_; }

  bool isProcessTrusted() override { return true; }
  // The pid is ignored: whichever application was looked up, its element is the one given to
  // setApplication(), which therefore has to be called before a run.
  Element createApplication(pid_t) override { return application_; }
  platform::AXCopyResult copyAttributeValue(const Element& element,
                                            std::string_view attribute) override {
    // Counted before the lookup, so reads of attributes that a node lacks are included.
    ++reads_;
    // The cast is unchecked. It holds because the elements this service is asked about were all
    // made by add() and so carry a LeanNode.
    const auto& attributes = static_cast<const LeanNode*>(element.node())->attributes;
    const auto it = attributes.find(attribute);
    // An attribute that is not there is an ordinary answer with its own code, not a time-out that
    // would end the capture.
    if (it == attributes.end()) return {platform::AX_ATTRIBUTE_UNSUPPORTED, std::nullopt};
    return {platform::AX_SUCCESS, it->second};
  }
  platform::AXError setAttributeValue(const Element&, std::string_view) override {
    return platform::AX_SUCCESS;
  }
  platform::AXError performAction(const Element&, std::string_view) override {
    return platform::AX_SUCCESS;
  }

 private:
  Element application_;
  int64_t reads_ = 0;
};

// Measures real time. The bench's fake clock would show how long the program believes it ran, not
// what the run cost.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 400 tables of 99 rows and 400 paragraphs: 40000 elements, 39600 blocks.
template <typename MakeRow, typename MakeTable, typename MakeText>
std::vector<Element> bigTree(MakeRow row, MakeTable table, MakeText text) {
  // Each round adds a table, its 98 rows and one text: 100 elements, and 40000 in 400 rounds. A
  // table gives no block of its own, which leaves 99 blocks a round, or 39600. The three callables
  // make the elements, so the same tree can be built on either service.
  std::vector<Element> sections;
  for (int s = 0; s < 400; ++s) {
    std::vector<Element> rows;
    for (int r = 0; r < 98; ++r)
      rows.push_back(row("row " + std::to_string(r)));
    sections.push_back(table(std::move(rows)));
    sections.push_back(text("section " + std::to_string(s)));
  }
  return sections;
}

// The window itself is not counted, and the address is empty because the tree has neither a web
// area nor an address field.
const std::string BIG_TREE_DEBUG_LINE = "[debug] nodes visited=40000 blocks=39600 url=\n";

// A window of 40000 elements: every one is entered, and the capture is quick. The times are
// recorded as test properties rather than asserted: they depend on the machine and the
// sanitizers.
TEST(RunTest, AFortyThousandElementTreeIsCaptured) {
  Bench bench;
  bench.addApp(6, "Big");
  auto& d = bench.desktop;
  bench.addFocusedWindow(6).children(bigTree(
      [&](std::string text) -> Element { return d.element().role("AXRow").value(text.c_str()); },
      [&](std::vector<Element> rows) -> Element {
        return d.element().role("AXTable").children(std::move(rows));
      },
      [&](std::string text) -> Element {
        return d.element().role("AXStaticText").value(text.c_str());
      }));
  // Taken after the tree is built, so that the recorded time covers the run and not the setup.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bench.run({"Big", "--debug", "--json"}), EXIT_RESULT);
  RecordProperty("fakeDesktopSeconds", std::to_string(secondsSince(start)));
  // Cuts off the debug lines before the last one. If that line were missing, rfind() would return
  // npos and substr() would throw, which fails the test as well.
  EXPECT_EQ(bench.err.text().substr(bench.err.text().rfind("[debug] nodes")), BIG_TREE_DEBUG_LINE);

  // The same tree on the bare service.
  LeanAccessibility lean;
  using Attributes = std::map<std::string, platform::AXValue, std::less<>>;
  // Carries the role and the children alone; title and position read as unsupported, so both runs
  // see an untitled window without a frame.
  const Element window = lean.add(Attributes{
      {"AXRole", std::string("AXWindow")},
      {"AXChildren", bigTree(
                         [&](std::string text) {
                           return lean.add(Attributes{{"AXRole", std::string("AXRow")},
                                                      {"AXValue", std::move(text)}});
                         },
                         [&](std::vector<Element> rows) {
                           return lean.add(Attributes{{"AXRole", std::string("AXTable")},
                                                      {"AXChildren", std::move(rows)}});
                         },
                         [&](std::string text) {
                           return lean.add(Attributes{{"AXRole", std::string("AXStaticText")},
                                                      {"AXValue", std::move(text)}});
                         })},
  });
  // The focused window is the first one asked for, so the application needs no other attribute.
  lean.setApplication(lean.add(Attributes{{"AXFocusedWindow", window}}));
  platform::StringSink out;
  platform::StringSink err;
  platform::Streams io{out, err};
  start = std::chrono::steady_clock::now();
  // The name "Big" is still looked up on the fake desktop, while the reads of the tree go to the
  // bare service.
  EXPECT_EQ(run(std::vector<std::string>{"winscribe", "Big", "--debug", "--json"},
                {lean, bench.desktop, bench.clock}, io),
            EXIT_RESULT);
  RecordProperty("captureSeconds", std::to_string(secondsSince(start)));
  RecordProperty("reads", std::to_string(lean.readCount()));
  EXPECT_EQ(err.text().substr(err.text().rfind("[debug] nodes")), BIG_TREE_DEBUG_LINE);
  // Both services hold the same tree, so the two outputs have to agree to the byte. This also
  // checks the content of the first run, which was tested above by its counts alone.
  EXPECT_EQ(out.text(), bench.out.text());
}

}  // namespace
}  // namespace winscribe
