// End-to-end tests of the Linux adapters on a private desktop: a GTK3 application of ours is
// opened through the workspace adapter, read and driven through the accessibility adapter, and
// typed and clicked into through the input adapter. Run under scripts/with-desktop; anywhere
// else (no private desktop) every test skips, so they never post events into a real session.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/ax_routines.h"
#include "platform/fake/loopback_browser.h"
#include "platform/input_events.h"
#include "platform/linux/linux_desktop.h"
#include "platform/testing/child.h"
#include "platform/testing/desktop.h"
#include "platform/workspace.h"

// GLib, GIO, libatspi and Xlib keep process-wide allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its unmangled name and reads one pattern from each line of
  // the string. A leak is left out of the report when a library named here appears in its
  // allocation stack.
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
         "leak:libatspi.so\nleak:libdbus-1.so\nleak:libX11.so\n";
}

namespace platform {
namespace {

using namespace std::chrono_literals;

// Serves both as the name of the installed .desktop file, without its extension, and as the bundle
// identifier the workspace adapter is expected to report.
constexpr const char* APP_ID = "org.example.PlatformLinuxTestApp";
constexpr const char* APP_NAME = "Platform Linux Test App";
// A browser that no table knows: a copy of the test application under a program name of its
// own, whose window class leads to no .desktop file.
constexpr const char* UNFAMILIAR_ID = "net.example.UnfamiliarBrowser";
constexpr const char* UNFAMILIAR_PROGRAM = "example-browser-bin";
// This title and the texts below are compared with what the running test application shows, so
// they have to change together with it.
constexpr const char* WINDOW_TITLE = "Platform Test Window";
// The secure field test only checks that this string is absent. If the application's password
// changed without it, that test would pass while checking nothing.
constexpr const char* SECRET = "hunter2-secret";
constexpr const char* CLIPBOARD_TEXT = "pasted from the clipboard";
// Virtual key codes, not X keycodes: the input adapter is given these, and key_mapping_test checks
// that 9 becomes v and 36 becomes Return.
constexpr uint16_t VK_V = 9;
constexpr uint16_t VK_RETURN = 36;
constexpr auto APP_START_LIMIT = 30s;
constexpr auto EFFECT_LIMIT = 10s;

// Only inside the private desktop of scripts/with-desktop: these tests post real key and
// mouse events, which must never land in somebody's own session.
using test_support::insidePrivateDesktop;

bool isAlive(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
  // has not been reaped still counts as existing, which is why stop() calls waitpid while it
  // polls.
  return kill(pid, 0) == 0;
}

// Polls until the check holds or the limit passes; the desktop answers in its own time.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds limit = EFFECT_LIMIT) {
  return test_support::eventually(check, limit);
}

// What the tests of LinuxDesktopTest share: one set of adapters and one running test application,
// made once for the suite. The field app stays empty when the application could not be opened in
// time, and SetUp then fails each test before it can use it.
struct TestDesktop {
  std::unique_ptr<Accessibility> ax;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<InputEvents> input;
  std::string desktopFile;
  std::string unfamiliarProgram;
  std::optional<RunningApplication> app;
};

// Stays null outside the private desktop. SetUp skips in that case before anything dereferences
// it.
TestDesktop* desktop = nullptr;

// Installs the test application's .desktop file where GIO looks (before GIO first looks).
std::string installDesktopFile() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME must be set here, because a path cannot be built from a null pointer. GIO looks
  // for user-installed entries in the applications folder below it.
  const std::filesystem::path folder = std::filesystem::path(dataHome) / "applications";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (std::string(APP_ID) + ".desktop");
  std::ofstream out(file);
  // Three entries carry later tests. %U is replaced by the address being opened, which puts it on
  // the command line; StartupWMClass ties a window to this file when the program was started by
  // hand; MimeType declares the application a handler of https.
  out << "[Desktop Entry]\nType=Application\nName=" << APP_NAME
      << "\nExec=" << PLATFORM_LINUX_TEST_APP << " %U\nStartupWMClass=platform_linux_test_app\n"
      << "MimeType=x-scheme-handler/https;\n";
  // The stream is flushed and closed as the function returns, so the entry is complete on disk
  // before the caller goes on.
  return file.string();
}

// Installs the unfamiliar browser's program and .desktop file (before GIO first looks); gives
// the program.
std::string installUnfamiliarBrowser() {
  const std::filesystem::path program = test_support::privateDesktopFolder() / UNFAMILIAR_PROGRAM;
  // Overwriting lets the suite run again in a folder that still holds the copy; without it
  // copy_file would throw.
  std::filesystem::copy_file(PLATFORM_LINUX_TEST_APP, program,
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path folder =
      std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement. This entry has no StartupWMClass
  // line, so the link from process to entry must come from something other than a declared window
  // class, such as the program that Exec names.
  std::ofstream(folder / (std::string(UNFAMILIAR_ID) + ".desktop"))
      << "[Desktop Entry]\nType=Application\nName=Example Browser\nExec=" << program.string()
      << " %U\n";
  return program.string();
}

// Makes the test application the default handler of https addresses.
void makeDefaultBrowser() {
  const std::filesystem::path folder = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "mimeapps.list");
  // The [Default Applications] section of mimeapps.list decides which handler is chosen for a
  // scheme. It names the .desktop file, hence the suffix added to the identifier.
  out << "[Default Applications]\nx-scheme-handler/https=" << APP_ID << ".desktop\n";
}

// The NUL-separated command line of a process.
std::string commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  // Reading through stream buffer iterators keeps every byte, including the NULs between
  // arguments, and std::string::find searches past them. A process that has gone gives an empty
  // string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ends a test application started on the side and waits until it is gone.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, WNOHANG);  // reaps it when it is our own child
  // Reaping has to be repeated inside the poll: an ended child of ours stays visible to kill(pid,
  // 0) until waitpid collects it, so the wait would otherwise last until its limit. For a process
  // that is not our child, waitpid merely fails and the poll waits for its real parent to reap it.
  eventually([pid] {
    waitpid(pid, nullptr, WNOHANG);
    return !isAlive(pid);
  });
}

// Fixture for the tests against the GTK application. The suite set-up installs the entries, makes
// the adapters and opens the application; SetUp turns whatever is missing into a skip or a
// failure; the helpers then read through the shared adapters. All tests work on the same running
// application, so what one does to its focus, text or status stays for the next.
class LinuxDesktopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop()) return;
    desktop = new TestDesktop;
    // The three installing calls come before the adapters are made, because GIO must find the
    // entries and the default handler the first time it looks.
    desktop->desktopFile = installDesktopFile();
    desktop->unfamiliarProgram = installUnfamiliarBrowser();
    makeDefaultBrowser();
    desktop->ax = makeLinuxAccessibility();
    desktop->workspace = makeLinuxWorkspace();
    desktop->input = makeLinuxInputEvents();
    // Returning early leaves app empty. Nothing is reported here; the assertions in SetUp name the
    // adapter that is missing.
    if (!desktop->ax || !desktop->workspace || !desktop->input) return;
    const std::optional<std::string> url = desktop->workspace->urlForApplication(APP_ID);
    if (!url) return;
    // The callback shares ownership of the promise, so it can be copied and can still deliver
    // after the wait below has given up and this function has returned.
    auto delivered = std::make_shared<std::promise<std::optional<RunningApplication>>>();
    std::future<std::optional<RunningApplication>> opened = delivered->get_future();
    desktop->workspace->openApplication(*url, true,
                                        [delivered](std::optional<RunningApplication> app) {
                                          delivered->set_value(std::move(app));
                                        });
    // When the limit passes first, app stays empty and every test fails in SetUp with the message
    // that the application did not open.
    if (opened.wait_for(APP_START_LIMIT) == std::future_status::ready) desktop->app = opened.get();
  }

  static void TearDownTestSuite() {
    if (desktop == nullptr) return;
    // The check for a positive pid matters because kill treats zero and negative numbers as
    // process groups, which would reach far more than the test application.
    if (desktop->app && desktop->app->pid > 0) {
      kill(desktop->app->pid, SIGTERM);
      eventually([] { return !isAlive(desktop->app->pid); });
    }
    delete desktop;
    desktop = nullptr;
  }

  void SetUp() override {
    // Has to come first: outside the private desktop the pointer is null, and the assertions below
    // would dereference it. A failed assertion in SetUp also keeps the test body from running, so
    // the accessors below need no checks of their own.
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    ASSERT_NE(desktop->ax, nullptr) << "no accessibility bus";
    ASSERT_NE(desktop->workspace, nullptr) << "no display";
    ASSERT_NE(desktop->input, nullptr) << "no XTest";
    ASSERT_TRUE(desktop->app) << "the test application did not open";
  }

  Accessibility& ax() { return *desktop->ax; }
  Workspace& workspace() { return *desktop->workspace; }
  InputEvents& input() { return *desktop->input; }
  pid_t pid() { return desktop->app->pid; }
  // Makes a new application element on each call, so a search that is repeated while polling
  // starts from the application again and not from an element kept earlier.
  Element application() { return ax().createApplication(pid()); }

  std::optional<std::string> text(const Element& element, std::string_view attribute) {
    return axString(ax(), element, attribute);
  }

  // The first element in document order below the root whose role and title are these.
  std::optional<Element> find(const Element& root, std::string_view role, std::string_view title,
                              int depth = 0) {
    // The root itself can match, and it is tested before its children, which gives document order.
    // An attribute that cannot be read is an empty optional and equals no string, so such an
    // element is passed over.
    if (text(root, "AXRole") == role && text(root, "AXTitle") == title) return root;
    // Bounds the recursion should the tree be very deep or lead back into itself. The root has
    // depth 0 and the test comes after the match, so elements down to depth 41 are compared but
    // nothing below them is visited.
    if (depth > 40) return std::nullopt;
    for (const Element& child : axChildren(ax(), root)) {
      if (auto found = find(child, role, title, depth + 1)) return found;
    }
    return std::nullopt;
  }

  // Searches again from the application until the element appears or EFFECT_LIMIT passes, so a
  // test can ask for something the application is still about to show. On failure it records the
  // error and gives an empty Element, because a function that returns a value cannot use a fatal
  // assertion; reads on that element then fail as well.
  Element require(std::string_view role, std::string_view title) {
    std::optional<Element> found;
    eventually([&] {
      found = find(application(), role, title);
      return found.has_value();
    });
    EXPECT_TRUE(found) << role << " titled " << title;
    return found.value_or(Element());
  }

  std::optional<AXValue> value(const Element& element, std::string_view attribute) {
    AXCopyResult result = ax().copyAttributeValue(element, attribute);
    // Any error becomes none, which is enough when only the value matters. Tests that tell one
    // error from another call copyAttributeValue themselves.
    if (result.error != AX_SUCCESS) return std::nullopt;
    return result.value;
  }

  // Runs an open request and waits for its completion.
  std::optional<RunningApplication> open(
      const std::function<void(Workspace&, OpenCompletion)>& request) {
    auto delivered = std::make_shared<std::promise<std::optional<RunningApplication>>>();
    std::future<std::optional<RunningApplication>> opened = delivered->get_future();
    // The request decides which opening call is made and passes on the completion. As in the suite
    // set-up, the completion co-owns the promise.
    request(workspace(), [delivered](std::optional<RunningApplication> app) {
      delivered->set_value(std::move(app));
    });
    EXPECT_EQ(opened.wait_for(APP_START_LIMIT), std::future_status::ready);
    return opened.valid() ? opened.get() : std::nullopt;
  }

  // Activation is only a request to the desktop, so this waits until the application is reported
  // as frontmost before keys or clicks are sent. The assertion leaves only this helper: a test
  // that calls it goes on with the failure recorded.
  void front() {
    workspace().activate(*desktop->app, ACTIVATE_IGNORING_OTHER_APPS);
    ASSERT_TRUE(eventually([&] {
      const auto frontmost = workspace().frontmostApplication();
      return frontmost && frontmost->pid == pid();
    }));
  }
};

TEST_F(LinuxDesktopTest, TrustedWhileAccessibilityIsOn) {
  EXPECT_TRUE(ax().isProcessTrusted());
}

TEST_F(LinuxDesktopTest, OpenedApplicationIsKnownByPidAndByDesktopFileId) {
  EXPECT_EQ(desktop->app->bundleIdentifier, APP_ID);
  const std::optional<RunningApplication> byPid = workspace().runningApplication(pid());
  ASSERT_TRUE(byPid);
  EXPECT_EQ(byPid->bundleIdentifier, APP_ID);
  EXPECT_EQ(byPid->localizedName, APP_NAME);
  EXPECT_EQ(byPid->bundlePath, desktop->desktopFile);

  const std::vector<RunningApplication> byId = workspace().runningApplications(APP_ID);
  // Exactly one is expected, so a test that starts another instance under this identifier has to
  // end it before it finishes.
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId.front().pid, pid());

  bool listed = false;
  for (const RunningApplication& app : workspace().runningApplications()) {
    listed = listed || app.pid == pid();
  }
  EXPECT_TRUE(listed);
  // The number lies far above the highest pid Linux can hand out (4194304), so no process can have
  // it by chance.
  EXPECT_FALSE(workspace().runningApplication(999999999));
  EXPECT_TRUE(workspace().runningApplications("org.example.NotInstalled").empty());
}

TEST_F(LinuxDesktopTest, InstalledApplicationAddressLeadsBackToItsIdentifier) {
  const std::optional<std::string> url = workspace().urlForApplication(APP_ID);
  ASSERT_TRUE(url);
  EXPECT_EQ(*url, "file://" + desktop->desktopFile);
  // The lookup takes the file address as well as the bare path of the .desktop file, and both must
  // lead back to the same identifier.
  EXPECT_EQ(workspace().bundleIdentifierOfApplication(*url), APP_ID);
  EXPECT_EQ(workspace().bundleIdentifierOfApplication(desktop->desktopFile), APP_ID);
  EXPECT_FALSE(workspace().urlForApplication("org.example.NotInstalled"));
  EXPECT_FALSE(workspace().bundleIdentifierOfApplication("file:///nonexistent/x.desktop"));
}

TEST_F(LinuxDesktopTest, OpeningARunningApplicationFrontsTheSameInstance) {
  const std::string url = *workspace().urlForApplication(APP_ID);
  const std::optional<RunningApplication> app = open(
      [&](Workspace& ws, OpenCompletion done) { ws.openApplication(url, true, std::move(done)); });
  ASSERT_TRUE(app);
  // The same pid and a single listed instance together show that the running application was
  // brought forward and no second one was launched.
  EXPECT_EQ(app->pid, pid());
  EXPECT_EQ(workspace().runningApplications(APP_ID).size(), 1u);
}

TEST_F(LinuxDesktopTest, OpeningAnAddressStartsTheDefaultApplicationWithIt) {
  // Rests on two installed pieces: the MimeType line of the application's entry and the default
  // set in mimeapps.list.
  const std::optional<std::string> browser =
      workspace().urlForApplicationToOpen("https://example.invalid/new");
  ASSERT_TRUE(browser);
  EXPECT_EQ(*browser, *workspace().urlForApplication(APP_ID));
  // Two different refusals: a well-formed address whose scheme has no handler, and a text that has
  // no scheme at all.
  EXPECT_FALSE(workspace().urlForApplicationToOpen("no-handler-scheme:x"));
  EXPECT_FALSE(workspace().urlForApplicationToOpen("not an address"));

  const std::optional<RunningApplication> app = open([&](Workspace& ws, OpenCompletion done) {
    ws.openUrl("https://example.invalid/new", *browser, true, std::move(done));
  });
  ASSERT_TRUE(app);
  // Unlike openApplication on a running application, opening an address here gives a second
  // process, so its pid must differ while its identifier is the same.
  EXPECT_NE(app->pid, pid());
  EXPECT_EQ(app->bundleIdentifier, APP_ID);
  // The address arrives as an argument of the new process because %U in the Exec line was replaced
  // by it.
  EXPECT_NE(commandLine(app->pid).find("https://example.invalid/new"), std::string::npos);
  // Left running, this instance would break the tests that expect exactly one application under
  // APP_ID.
  stop(app->pid);
}

TEST_F(LinuxDesktopTest, OpeningSomethingThatIsNoApplicationCompletesWithNone) {
  // The first request names an entry that does not exist, the second an application address that
  // is no address. Both must still call their completion, with none, because a caller waits for
  // it.
  EXPECT_FALSE(open([](Workspace& ws, OpenCompletion done) {
    ws.openApplication("file:///nonexistent/x.desktop", true, std::move(done));
  }));
  EXPECT_FALSE(open([](Workspace& ws, OpenCompletion done) {
    ws.openUrl("https://example.invalid/", "not an address", true, std::move(done));
  }));
}

// An application that never shows a window keeps its request waiting; destroying the
// workspace completes the request at once, with no application.
TEST_F(LinuxDesktopTest, DestroyingTheWorkspaceCompletesAWaitingRequestWithNone) {
  const std::filesystem::path folder = test_support::privateDesktopFolder();
  const std::filesystem::path pidFile = folder / "windowless.pid";
  const std::filesystem::path entry = folder / "windowless.desktop";
  // The shell writes its own pid and then becomes the sleep through exec, which keeps the pid. The
  // number in the file therefore belongs to the process that has to be stopped at the end.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Windowless\n"
                       << "Exec=sh -c 'echo $$ > " << pidFile.string() << "; exec sleep 60'\n";
  // A workspace of its own, since this test destroys it and the shared one is needed by the other
  // tests.
  std::unique_ptr<Workspace> own = makeLinuxWorkspace();
  ASSERT_NE(own, nullptr);
  auto delivered = std::make_shared<std::promise<std::optional<RunningApplication>>>();
  std::future<std::optional<RunningApplication>> opened = delivered->get_future();
  own->openApplication(
      "file://" + entry.string(), true,
      [delivered](std::optional<RunningApplication> app) { delivered->set_value(std::move(app)); });
  ASSERT_TRUE(eventually([&] {
    std::error_code missing;
    // Both checks are needed. When the file does not exist yet, file_size returns the largest
    // unsigned value, which is greater than 0, and only the error code tells; when the shell has
    // just created the file, it exists but is still empty.
    return std::filesystem::file_size(pidFile, missing) > 0 && !missing;
  }));
  // The process is known to run by now, so a request still open after 300 ms is waiting for the
  // window and not for the launch.
  EXPECT_EQ(opened.wait_for(300ms), std::future_status::timeout);
  own.reset();
  // A wait of zero admits no delay: the completion must have been called by the time reset()
  // returned.
  ASSERT_EQ(opened.wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(opened.get());
  pid_t windowless = -1;
  std::ifstream(pidFile) >> windowless;
  // Guards the stop below. A failed read leaves -1 or 0 here, and kill would send the signal to
  // every process it may reach, or to our own process group.
  ASSERT_GT(windowless, 0);
  stop(windowless);
}

// Started by hand, not through GIO: its window class leads to the .desktop file.
TEST_F(LinuxDesktopTest, AnApplicationStartedDirectlyIsFoundByItsWindowClass) {
  const auto started =
      test_support::Child::start({PLATFORM_LINUX_TEST_APP}, test_support::ChildOutput::discard);
  ASSERT_TRUE(started);
  const pid_t other = started->pid();
  // Until its window is mapped it is known only by its program's name.
  std::optional<RunningApplication> found;
  EXPECT_TRUE(eventually([&] {
    // The lookup is repeated because the answer changes: before the window is mapped the process
    // is found under another identifier, and only the window class leads to APP_ID.
    found = workspace().runningApplication(other);
    return found && found->bundleIdentifier == APP_ID;
  }));
  if (found) {
    EXPECT_EQ(found->localizedName, APP_NAME);
  }
  // Its new window took the focus; activation hands it back.
  EXPECT_TRUE(eventually([&] {
    const auto frontmost = workspace().frontmostApplication();
    return frontmost && frontmost->pid == other;
  }));
  front();
  started->stop();
}

// A browser already running when its .desktop file is asked for (started by hand, not through
// GIO), whose identifier no table knows: the running list names it as the lookup of its
// .desktop file does, so a caller that opened a page in it finds it running.
TEST_F(LinuxDesktopTest, AnUnfamiliarBrowserIsNamedAsItsDesktopFileNamesIt) {
  const std::string entry =
      std::string(std::getenv("XDG_DATA_HOME")) + "/applications/" + UNFAMILIAR_ID + ".desktop";
  const std::optional<std::string> bundleId =
      workspace().bundleIdentifierOfApplication("file://" + entry);
  // The identifier expected is simply the .desktop file's name without its extension, as no table
  // supplies another one.
  EXPECT_EQ(bundleId, UNFAMILIAR_ID);
  const auto started =
      test_support::Child::start({desktop->unfamiliarProgram}, test_support::ChildOutput::discard);
  ASSERT_TRUE(started);
  const pid_t other = started->pid();
  std::vector<RunningApplication> running;
  EXPECT_TRUE(eventually([&] {
    // Searches under the identifier that the entry's lookup gave, not under the constant, so the
    // test fails if the two ways of naming the browser ever differ.
    running = workspace().runningApplications(bundleId.value_or(""));
    return running.size() == 1 && running.front().pid == other;
  }));
  if (!running.empty()) {
    EXPECT_EQ(running.front().localizedName, "Example Browser");
    EXPECT_EQ(running.front().bundlePath, entry);
  }
  // Its new window took the focus; activation hands it back.
  EXPECT_TRUE(eventually([&] {
    // As in the test before, the focus must have moved to the new window before it can be handed
    // back for good.
    const auto frontmost = workspace().frontmostApplication();
    return frontmost && frontmost->pid == other;
  }));
  front();
  started->stop();
}

TEST_F(LinuxDesktopTest, ActivatedApplicationIsFrontmost) {
  front();
  const std::optional<RunningApplication> frontmost = workspace().frontmostApplication();
  ASSERT_TRUE(frontmost);
  EXPECT_EQ(frontmost->bundleIdentifier, APP_ID);
}

TEST_F(LinuxDesktopTest, ApplicationElementAndItsWindow) {
  front();
  const Element app = application();
  // Two elements made separately for one pid must compare equal, so equality cannot depend on
  // being the same object in memory.
  EXPECT_TRUE(app == ax().createApplication(pid()));
  EXPECT_EQ(text(app, "AXRole"), "AXApplication");
  const std::optional<AXValue> windows = value(app, "AXWindows");
  ASSERT_TRUE(windows);
  ASSERT_FALSE(std::get<std::vector<Element>>(*windows).empty());

  std::optional<AXValue> focused;
  // The assignment inside the check keeps the very value that ended the poll, so no second read is
  // needed that might give a different answer.
  ASSERT_TRUE(eventually([&] { return (focused = value(app, "AXFocusedWindow")).has_value(); }));
  const Element window = std::get<Element>(*focused);
  EXPECT_EQ(text(window, "AXRole"), "AXWindow");
  EXPECT_EQ(text(window, "AXTitle"), WINDOW_TITLE);
  EXPECT_TRUE(std::get<Element>(*value(app, "AXMainWindow")) == window);
  // The window's parent must equal the element made from the pid, so going up the tree ends at the
  // same application that going down began with.
  EXPECT_TRUE(std::get<Element>(*value(window, "AXParent")) == app);
  // The same element read twice is the same handle.
  EXPECT_TRUE(std::get<std::vector<Element>>(*value(app, "AXWindows")).front() == window);
}

TEST_F(LinuxDesktopTest, AnElementIsNamedByItsBusNameAndPath) {
  std::optional<Element> list;
  ASSERT_TRUE(eventually([&] { return (list = find(application(), "AXList", "")).has_value(); }));
  // ":1.N" then the object's path: a name that outlives the library's objects.
  const std::string key = list->node()->identityKey();
  // Searching backwards from position 0 can only match at the start, so a result of 0 means that
  // the key begins with a colon.
  EXPECT_EQ(key.rfind(':', 0), 0u) << key;
  EXPECT_NE(key.find("/org/a11y/atspi/accessible/"), std::string::npos) << key;

  // Gives back identities and no elements: the handles of the items are destroyed when the loop
  // ends, so the second call has to build them anew and still reach the same identities.
  const auto identitiesOfItems = [&] {
    std::vector<ElementIdentity> identities;
    for (const Element& item : axChildren(ax(), *list))
      identities.push_back(item.identity());
    return identities;
  };
  // The items' handles are all gone between the two reads.
  const std::vector<ElementIdentity> first = identitiesOfItems();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(identitiesOfItems(), first);
  EXPECT_NE(first[0], first[1]);
  const Element item = axChildren(ax(), *list).front();
  // Reached from below through AXParent, the list must carry the same identity as when it was
  // found from above.
  EXPECT_EQ(std::get<Element>(*value(item, "AXParent")).identity(), list->identity());
}

TEST_F(LinuxDesktopTest, RolesTitlesAndValues) {
  const Element heading = require("AXHeading", "Test Heading");
  EXPECT_EQ(text(heading, "AXValue"), "Test Heading");

  const Element paragraph = require("AXParagraph", "First paragraph of text.");
  EXPECT_EQ(text(paragraph, "AXValue"), "First paragraph of text.");

  const Element name = require("AXTextField", "Name");
  EXPECT_EQ(text(name, "AXValue"), "initial text");

  const Element notes = require("AXTextArea", "Notes");
  // A text area keeps its line break, so its two lines come back as one string joined by a
  // newline.
  EXPECT_EQ(text(notes, "AXValue"), "Line one\nLine two");

  require("AXButton", "Press Me");

  const Element check = require("AXCheckBox", "Remember me");
  // A ticked check box gives the number 1, not the boolean true; AXValue(true) would hold another
  // alternative and compare unequal.
  EXPECT_EQ(value(check, "AXValue"), AXValue(Number{1}));

  EXPECT_FALSE(value(heading, "AXNoSuchAttribute"));
  // The helper above hides the reason, so the call is made directly to make sure that an unknown
  // attribute is reported as unsupported and not as some other failure.
  EXPECT_EQ(ax().copyAttributeValue(heading, "AXNoSuchAttribute").error, AX_ATTRIBUTE_UNSUPPORTED);
}

TEST_F(LinuxDesktopTest, ListItemsAreChildrenOfTheList) {
  std::optional<Element> list;
  ASSERT_TRUE(eventually([&] { return (list = find(application(), "AXList", "")).has_value(); }));
  const std::vector<Element> items = axChildren(ax(), *list);
  // Fatal on purpose: the loop below uses the item's index in labels, which holds three entries.
  ASSERT_EQ(items.size(), 3u);
  const char* labels[] = {"Alpha", "Beta", "Gamma"};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(text(items[i], "AXRole"), "AXListItem");
    // The label is not on the item itself but on its single child, so the text is read one level
    // further down.
    const std::vector<Element> inside = axChildren(ax(), items[i]);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(text(inside.front(), "AXValue"), labels[i]);
    EXPECT_TRUE(std::get<Element>(*value(items[i], "AXParent")) == *list);
  }
}

TEST_F(LinuxDesktopTest, HiddenAndShownElements) {
  // A hidden element stays in the tree and can be found by its title; only AXHidden sets it apart
  // from a shown one.
  EXPECT_EQ(value(require("AXStaticText", "Hidden text"), "AXHidden"), AXValue(true));
  EXPECT_EQ(value(require("AXHeading", "Test Heading"), "AXHidden"), AXValue(false));
}

TEST_F(LinuxDesktopTest, GeometryLiesInsideTheWindow) {
  // The window has to be in front first, because the AXFocusedWindow value is dereferenced in the
  // next line without a check.
  front();
  const Element window = std::get<Element>(*value(application(), "AXFocusedWindow"));
  const Point windowOrigin = pointOf(value(window, "AXPosition"));
  const Size windowSize = sizeOf(value(window, "AXSize"));
  EXPECT_GE(windowSize.width, 300);
  EXPECT_GE(windowSize.height, 300);

  const Element button = require("AXButton", "Press Me");
  const Point origin = pointOf(value(button, "AXPosition"));
  const Size size = sizeOf(value(button, "AXSize"));
  EXPECT_GT(size.width, 0);
  EXPECT_GT(size.height, 0);
  EXPECT_GE(origin.x, windowOrigin.x);
  EXPECT_GE(origin.y, windowOrigin.y);
  // Position and size of both elements must be in the same coordinates for this to hold. A window
  // at x 100 and 400 wide ends at 500, so a button at x 120 and 80 wide, ending at 200, lies
  // inside.
  EXPECT_LE(origin.x + size.width, windowOrigin.x + windowSize.width);
  EXPECT_LE(origin.y + size.height, windowOrigin.y + windowSize.height);
}

TEST_F(LinuxDesktopTest, SecureFieldNeverGivesItsSecret) {
  const Element secure = require("AXTextField", "Password");
  EXPECT_EQ(text(secure, "AXSubrole"), "AXSecureTextField");
  // Tries the other text attributes besides the value, since the secret could also slip out
  // through a title or a description. Attributes without a value, or with one that is not a
  // string, have nothing to search.
  for (const char* attribute : {"AXValue", "AXTitle", "AXDescription", "AXPlaceholderValue",
                                "AXHelp", "AXRoleDescription"}) {
    const AXCopyResult result = ax().copyAttributeValue(secure, attribute);
    if (!result.value) continue;
    if (const auto* got = std::get_if<std::string>(&*result.value)) {
      EXPECT_EQ(got->find(SECRET), std::string::npos) << attribute;
    }
  }
  // The value must be refused with an error. A successful read would fail here even if it gave
  // only masking characters.
  EXPECT_NE(ax().copyAttributeValue(secure, "AXValue").error, AX_SUCCESS);
}

TEST_F(LinuxDesktopTest, PressRunsTheButtonsHandler) {
  const Element button = require("AXButton", "Press Me");
  EXPECT_EQ(ax().performAction(button, "AXPress"), AX_SUCCESS);
  // A successful press only says that the action was accepted. The changed status text is what
  // shows that the button's handler ran.
  EXPECT_TRUE(eventually(
      [&] { return find(application(), "AXStaticText", "Status: pressed").has_value(); }));
  EXPECT_EQ(ax().performAction(button, "AXShowMenu"), AX_ACTION_UNSUPPORTED);
}

TEST_F(LinuxDesktopTest, FocusThenPasteAndReturnReachTheEntry) {
  front();
  const Element entry = require("AXTextField", "Type here");
  // The call takes no value: setting AXFocused means giving the element the focus.
  EXPECT_EQ(ax().setAttributeValue(entry, "AXFocused"), AX_SUCCESS);
  // Posted keys go to whatever holds the focus, not to a chosen element, so the entry must report
  // the focus before the first key is sent.
  ASSERT_TRUE(eventually([&] { return value(entry, "AXFocused") == AXValue(true); }));

  // Command-V, then Return, as the paste-and-submit step posts them.
  EXPECT_TRUE(input().postKeyEvent(VK_V, true, EVENT_FLAG_COMMAND));
  EXPECT_TRUE(input().postKeyEvent(VK_V, false, EVENT_FLAG_COMMAND));
  // Return may be posted only once the text has arrived, because pasting takes its own time and an
  // early Return would submit the entry as it was before.
  ASSERT_TRUE(eventually([&] { return text(entry, "AXValue") == CLIPBOARD_TEXT; }))
      << "entry holds: " << text(entry, "AXValue").value_or("(nothing)");
  EXPECT_TRUE(input().postKeyEvent(VK_RETURN, true, 0));
  EXPECT_TRUE(input().postKeyEvent(VK_RETURN, false, 0));
  EXPECT_TRUE(eventually([&] {
    return find(application(), "AXStaticText", std::string("Submitted: ") + CLIPBOARD_TEXT)
        .has_value();
  }));
}

TEST_F(LinuxDesktopTest, UnwritableAttributesAndTheWebSwitch) {
  const Element heading = require("AXHeading", "Test Heading");
  EXPECT_EQ(ax().setAttributeValue(heading, "AXValue"), AX_ATTRIBUTE_UNSUPPORTED);
  // The switch belongs to the application element: the same attribute is unsupported on a heading
  // and accepted on the application in the next line.
  EXPECT_EQ(ax().setAttributeValue(heading, "AXManualAccessibility"), AX_ATTRIBUTE_UNSUPPORTED);
  EXPECT_EQ(ax().setAttributeValue(application(), "AXManualAccessibility"), AX_SUCCESS);
  EXPECT_EQ(ax().setAttributeValue(application(), "AXEnhancedUserInterface"), AX_SUCCESS);
}

TEST_F(LinuxDesktopTest, ApplicationOfAnUnknownProcessFailsEveryRead) {
  // Making the element does not fail for a process that does not exist; the reads and the action
  // on it do, with AX_INVALID_ELEMENT.
  const Element nobody = ax().createApplication(999999999);
  EXPECT_EQ(ax().copyAttributeValue(nobody, "AXRole").error, AX_INVALID_ELEMENT);
  EXPECT_TRUE(axChildren(ax(), nobody).empty());
  EXPECT_EQ(ax().performAction(nobody, "AXPress"), AX_INVALID_ELEMENT);
  // An empty Element is a different case from the element of a missing process: it refers to
  // nothing at all and gives AX_ILLEGAL_ARGUMENT.
  EXPECT_EQ(ax().copyAttributeValue(Element(), "AXRole").error, AX_ILLEGAL_ARGUMENT);
}

TEST_F(LinuxDesktopTest, PointerMovesWhereItIsPosted) {
  // The second point checks rounding: 640.4 becomes 640 and 511.6 becomes 512. The third needs a
  // screen of at least 1280 by 1024, as the pointer cannot leave the screen.
  for (const Point point : {Point{10, 20}, Point{640.4, 511.6}, Point{1279, 1023}}) {
    EXPECT_TRUE(input().postMouseEvent(MouseEventType::mouseMoved, point));
    // Read once without polling, so the move must have taken effect by the time postMouseEvent
    // returns.
    const std::optional<Point> cursor = input().cursorLocation();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->x, std::round(point.x));
    EXPECT_EQ(cursor->y, std::round(point.y));
  }
}

TEST_F(LinuxDesktopTest, ClickAtAButtonPressesIt) {
  // A click lands on whatever window is uppermost at that point, so the application has to be in
  // front before its button's position is used.
  front();
  const Element target = require("AXButton", "Click Target");
  const Point origin = pointOf(value(target, "AXPosition"));
  const Size size = sizeOf(value(target, "AXSize"));
  // The centre can fall on half a pixel: a button at x 100 and 81 wide gives 140.5, which the
  // pointer reaches as 141. The cursor check below therefore compares with the rounded point.
  const Point centre{origin.x + size.width / 2, origin.y + size.height / 2};
  EXPECT_TRUE(input().postMouseEvent(MouseEventType::mouseMoved, centre));
  EXPECT_TRUE(input().postMouseEvent(MouseEventType::leftMouseDown, centre));
  EXPECT_TRUE(input().postMouseEvent(MouseEventType::leftMouseUp, centre));
  EXPECT_EQ(input().cursorLocation(), (Point{std::round(centre.x), std::round(centre.y)}));
  EXPECT_TRUE(eventually(
      [&] { return find(application(), "AXStaticText", "Status: clicked").has_value(); }));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

using fake::CHROMIUM_PATH;
// The page's address is built from this port, and the AXURL test compares with that same address
// through browserPage().
constexpr const char* BROWSER_PORT = "8767";
// Must equal the value of the password input in PAGE, since the test looks for this string and
// passes when it is absent.
constexpr const char* WEB_SECRET = "s3cret-web";
constexpr auto BROWSER_START_LIMIT = 40s;

// A page with what the adapters map specially for web content.
constexpr const char* PAGE =
    "<!doctype html><html><head><title>Adapter Page</title></head><body>"
    "<h1>Big Heading</h1><p>Some paragraph with a <a href=\"#x\">link</a> inside.</p>"
    "<textarea aria-label=\"Write your prompt to Claude\"></textarea>"
    "<input type=\"password\" value=\"s3cret-web\">"
    "<div style=\"height:4000px\"></div><p>Far below</p></body></html>";

// The page Chromium shows, under the private desktop's folder.
fake::LoopbackPage browserPage() {
  return {.port = BROWSER_PORT, .path = "/adapter/page.html", .html = PAGE};
}

// What the Chromium tests share, separate from TestDesktop: adapters of their own and the browser
// with its page, made once for the suite.
struct Browser {
  std::unique_ptr<Accessibility> ax;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<InputEvents> input;
  fake::ShownBrowser chromium;
};

// Null both outside the private desktop and where Chromium is not installed; SetUp tells the two
// apart when it skips.
Browser* browser = nullptr;

// Chromium on a page of ours, in a network namespace of its own with nothing but loopback, so
// whatever it tries to reach on a first start goes nowhere.
class LinuxChromiumTest : public testing::Test {
 protected:
  // The browser is started, and its page awaited, once for all tests.
  static void SetUpTestSuite() {
    if (!insidePrivateDesktop() || !std::filesystem::exists(CHROMIUM_PATH)) return;
    browser = new Browser;
    browser->ax = makeLinuxAccessibility();
    browser->workspace = makeLinuxWorkspace();
    browser->input = makeLinuxInputEvents();
    // Nothing is started without the accessibility adapter, because both callbacks below
    // dereference it. SetUp then fails on the null adapter.
    if (browser->ax == nullptr) return;
    // The first callback decides when the page counts as shown, namely when its web area can be
    // found; the second describes the web areas that a browser has.
    browser->chromium = fake::startShownChromium(
        test_support::privateDesktopFolder(), browserPage(),
        [](pid_t pid) { return webAreaOf(pid).has_value(); },
        [](pid_t pid) { return fake::describeWebAreas(*browser->ax, pid); }, BROWSER_START_LIMIT,
        EFFECT_LIMIT);
  }

  static void TearDownTestSuite() {
    if (browser == nullptr) return;
    // Ends the whole process group and not just one pid, because Chromium runs as several
    // processes.
    fake::stopProcessGroup(browser->chromium.pid, EFFECT_LIMIT);
    delete browser;
    browser = nullptr;
  }

  void SetUp() override {
    if (!insidePrivateDesktop())
      GTEST_SKIP() << "needs the private desktop of scripts/with-desktop";
    // Comes after the check for the private desktop, so a null pointer at this point can only mean
    // that the browser is not installed.
    if (browser == nullptr) GTEST_SKIP() << CHROMIUM_PATH << " is not installed";
    ASSERT_NE(browser->ax, nullptr);
    ASSERT_NE(browser->workspace, nullptr);
    ASSERT_NE(browser->input, nullptr);
    ASSERT_GT(browser->chromium.pid, 0) << "chromium did not start";
    ASSERT_TRUE(browser->chromium.shown)
        << fake::neverShown(test_support::privateDesktopFolder(), browserPage(), browser->chromium);
  }

  // Static, like text, find and webAreaOf, because the suite set-up already polls for the page
  // through them when no fixture object exists yet.
  static Accessibility& ax() { return *browser->ax; }

  static std::optional<std::string> text(const Element& element, std::string_view attribute) {
    return axString(ax(), element, attribute);
  }

  // The first element in document order with this role (and, when given, this title).
  static std::optional<Element> find(const Element& root, std::string_view role,
                                     std::optional<std::string_view> title = std::nullopt,
                                     int depth = 0) {
    // Without a title the role alone decides, so the first element of that role wins. The depth
    // limit below is 60, compared with 40 for the GTK application.
    if (text(root, "AXRole") == role && (!title || text(root, "AXTitle") == *title)) return root;
    if (depth > 60) return std::nullopt;
    for (const Element& child : axChildren(ax(), root)) {
      if (auto found = find(child, role, title, depth + 1)) return found;
    }
    return std::nullopt;
  }

  // The page's web area in the browser of `pid`; none until the browser has exported the page.
  static std::optional<Element> webAreaOf(pid_t pid) {
    const Element app = ax().createApplication(pid);
    // Asked for on each attempt before searching: the page may not be exported until web
    // accessibility is switched on, and a browser that is still starting may miss an earlier
    // request.
    enableWebAccessibility(ax(), app);
    // The title is that of PAGE, which keeps another web area of the browser from being taken for
    // the page.
    return find(app, "AXWebArea", "Adapter Page");
  }

  std::optional<Element> webArea() {
    std::optional<Element> area;
    // Each test looks the area up anew and keeps no element from the suite set-up. When the limit
    // passes it gets none, and the test's own assertion reports that.
    eventually([&] { return (area = webAreaOf(browser->chromium.pid)).has_value(); },
               BROWSER_START_LIMIT);
    return area;
  }

  // Every text attribute of the tree below the root.
  void collectTexts(const Element& root, std::vector<std::string>& texts, int depth = 0) {
    // The root's own texts are collected too, then those of its descendants in document order.
    // Attributes that give no text are left out, so one element may add several strings or none.
    for (const char* attribute : {"AXValue", "AXTitle", "AXDescription", "AXPlaceholderValue"}) {
      if (auto found = text(root, attribute)) texts.push_back(*found);
    }
    if (depth > 60) return;
    for (const Element& child : axChildren(ax(), root))
      collectTexts(child, texts, depth + 1);
  }
};

// Its desktop-file id "chromium" is reported as the bundle identifier of the Chrome family.
TEST_F(LinuxChromiumTest, TheBrowserIsKnownByItsDesktopFile) {
  std::optional<RunningApplication> app;
  EXPECT_TRUE(eventually(
      [&] {
        // Polled until the identifier is the expected one, not just until some application is
        // found, since a process can be known by another name before its window is up.
        app = browser->workspace->runningApplication(browser->chromium.pid);
        return app && app->bundleIdentifier == "com.google.Chrome";
      },
      BROWSER_START_LIMIT));
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundlePath, "/usr/share/applications/chromium.desktop");
  const std::optional<std::string> url = browser->workspace->urlForApplication("com.google.Chrome");
  ASSERT_TRUE(url);
  EXPECT_EQ(browser->workspace->bundleIdentifierOfApplication(*url), "com.google.Chrome");
  // Chromium's many processes must count as a single running application.
  EXPECT_EQ(browser->workspace->runningApplications("com.google.Chrome").size(), 1u);
}

TEST_F(LinuxChromiumTest, PageAddressHeadingAndParagraph) {
  const std::optional<Element> area = webArea();
  ASSERT_TRUE(area);
  const AXCopyResult url = ax().copyAttributeValue(*area, "AXURL");
  ASSERT_EQ(url.error, AX_SUCCESS);
  EXPECT_EQ(url.value, AXValue(Url{browserPage().url()}));

  const std::optional<Element> heading = find(*area, "AXHeading");
  ASSERT_TRUE(heading);
  EXPECT_EQ(text(*heading, "AXValue"), "Big Heading");
  // The level comes from the h1 tag and is given as a number, separate from the heading's text.
  EXPECT_EQ(ax().copyAttributeValue(*heading, "AXHeadingLevel").value, AXValue(Number{1}));

  // The link's text stands inside the paragraph's text.
  const std::optional<Element> paragraph = find(*area, "AXParagraph");
  ASSERT_TRUE(paragraph);
  EXPECT_EQ(text(*paragraph, "AXValue"), "Some paragraph with a link inside.");
}

TEST_F(LinuxChromiumTest, ScrolledAwayTextIsNotHidden) {
  const std::optional<Element> area = webArea();
  ASSERT_TRUE(area);
  std::optional<Element> farBelow;
  // Looks only at the area's direct children, where the last paragraph of the page stands. The
  // block 4000 pixels high before it pushes it out of the visible part of the window.
  for (const Element& child : axChildren(ax(), *area)) {
    if (text(child, "AXValue") == "Far below") farBelow = child;
  }
  ASSERT_TRUE(farBelow);
  // Being scrolled out of view is not the same as being hidden; text further down the page must
  // stay readable to a caller that leaves hidden elements out.
  EXPECT_EQ(ax().copyAttributeValue(*farBelow, "AXHidden").value, AXValue(false));
}

TEST_F(LinuxChromiumTest, ComposerIsDescribedByItsLabelAndTakesKeys) {
  const std::optional<Element> area = webArea();
  ASSERT_TRUE(area);
  const std::optional<Element> composer = find(*area, "AXTextArea");
  ASSERT_TRUE(composer);
  // The text area has no visible label, so its aria-label is the name, and it arrives as the
  // description.
  EXPECT_EQ(text(*composer, "AXDescription"), "Write your prompt to Claude");

  browser->workspace->activate(*browser->workspace->runningApplication(browser->chromium.pid),
                               ACTIVATE_IGNORING_OTHER_APPS);
  EXPECT_EQ(ax().setAttributeValue(*composer, "AXFocused"), AX_SUCCESS);
  // As with the GTK entry, the keys are posted only after the element reports the focus.
  ASSERT_TRUE(eventually(
      [&] { return ax().copyAttributeValue(*composer, "AXFocused").value == AXValue(true); }));
  // Each key is pressed and released before the next, without flags, so the letters come out in
  // lower case and in order.
  for (uint16_t key : {uint16_t{4}, uint16_t{34}}) {  // h, i
    EXPECT_TRUE(browser->input->postKeyEvent(key, true, 0));
    EXPECT_TRUE(browser->input->postKeyEvent(key, false, 0));
  }
  // An exact comparison works because the page's text area starts out empty.
  EXPECT_TRUE(eventually([&] { return text(*composer, "AXValue") == "hi"; }));
}

TEST_F(LinuxChromiumTest, PasswordNeverAppearsInAnyText) {
  const std::optional<Element> area = webArea();
  ASSERT_TRUE(area);
  // The password input is the only element of this role on the page, as the composer is an
  // AXTextArea, so the role alone finds it.
  const std::optional<Element> secure = find(*area, "AXTextField");
  ASSERT_TRUE(secure);
  EXPECT_EQ(text(*secure, "AXSubrole"), "AXSecureTextField");
  std::vector<std::string> texts;
  collectTexts(*area, texts);
  // Without this check an empty collection would let the loop below pass without having looked at
  // a single text.
  EXPECT_FALSE(texts.empty());
  for (const std::string& found : texts) {
    EXPECT_EQ(found.find(WEB_SECRET), std::string::npos) << found;
    // The bytes are the UTF-8 form of the bullet, U+2022. Bullets would not show the password
    // itself but would give away its length.
    EXPECT_EQ(found.find("\xE2\x80\xA2"), std::string::npos) << found;  // nor its bullets
  }
}

}  // namespace
}  // namespace platform
