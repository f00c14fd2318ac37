// Tests of how a Linux process's bundle identifier is found from /proc, window properties and
// the installed .desktop files, and of the bounded reads of /proc.
#include "platform/linux/app_identity.h"
#include "platform/linux/known_identifiers.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace platform::linux_desktop {
namespace {

using namespace std::string_literals;

// Checks the chain that turns raw process data into an application's identity. The first tests
// hand literal strings to the small parsers one by one. Later tests put several sources into one
// ProcessFacts and pass it to resolveBundleIdentifier, where the first source with an answer
// decides, or to describeApplication, which adds the name and path and maps the identifier to the
// one the host knows. The sample entries and facts are built anew for each caller, so the tests
// share nothing but constants. The last tests get their ProcessFacts from readProcessFacts, over a
// fake tree or the real /proc.
const std::optional<std::string> NONE;

// The id is the path below the "applications" folder with each slash turned into a hyphen and the
// final ".desktop" removed, so applications/kde4/kate.desktop gives kde4-kate. Without such a
// folder only the file name counts. Just the last suffix goes:
// com.anthropic.claudefordesktop.desktop keeps the "desktop" inside its id.
TEST(AppIdentityTest, DesktopIdOfPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/usr/share/applications/chromium.desktop", "chromium"},
      {"/usr/share/applications/org.gnome.Calculator.desktop", "org.gnome.Calculator"},
      {"/usr/share/applications/kde4/kate.desktop", "kde4-kate"},
      {"/home/me/.local/share/applications/a/b/c.desktop", "a-b-c"},
      {"/opt/tools/standalone.desktop", "standalone"},
      {"com.anthropic.claudefordesktop.desktop", "com.anthropic.claudefordesktop"},
      {"/var/lib/flatpak/exports/share/applications/us.zoom.Zoom.desktop", "us.zoom.Zoom"},
  };
  for (const auto& [path, id] : cases)
    EXPECT_EQ(desktopIdOfPath(path), id) << path;
}

// The key counts only inside the [Application] section: a name in [Instance], [Runtime] or a later
// section must not leak in. Blanks around key and value and a carriage return after the header are
// tolerated, a longer key such as namex is a different key, and an empty value is the same as no
// name.
TEST(AppIdentityTest, FlatpakInfoNamesTheApplication) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"[Application]\nname=us.zoom.Zoom\nruntime=runtime/x\n", "us.zoom.Zoom"},
      {"[Application]\nname=us.zoom.Zoom\nruntime=x\n", "us.zoom.Zoom"},
      {"[Instance]\nname=wrong\n[Application]\n name = org.a.B \n", "org.a.B"},
      {"[Instance]\nname=wrong\n[Application]\r\n name = com.slack.Slack \n", "com.slack.Slack"},
      {"[Runtime]\nname=org.freedesktop.Platform\n", NONE},
      {"[Application]\nname=\n", NONE},
      {"[Application]\nnamex=a\n[Other]\nname=b\n", NONE},
      {"", NONE},
  };
  for (const auto& [info, id] : cases)
    EXPECT_EQ(flatpakIdFromInfo(info), id) << info;
}

// The doubled backslash puts the four characters \x2d into the string. That is systemd's escape
// for a hyphen inside a name, needed because a bare hyphen separates the parts of a unit name.
const std::string CHROME_SCOPE = "0::/app.slice/app-gnome-google\\x2dchrome-9.scope\n";
// The s suffix keeps the NUL bytes that separate the variables; built from a plain char pointer,
// the string would end at the first one. The pid 10 matters: facts with .pid = 10 count as the
// launched process, facts with another pid do not. The id is "Zoom", which differs in letter case
// from the sample entry "zoom", so no entry translates it to a Flatpak id.
const std::string LAUNCHED_ZOOM =
    "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/Zoom.desktop\0"
    "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s;

// The unit of a process: the unified hierarchy's line, else systemd's own hierarchy.
TEST(AppIdentityTest, UnitOfTheCgroup) {
  // The expected unit is the last component of the chosen line's path, with its escapes still in
  // place; decoding them is left to desktopIdFromUnit. The root path in "0::/" has an empty last
  // component and so gives no unit, as do lines that lack the colons.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-google\\x2dchrome-4242.scope\n",
       "app-gnome-google\\x2dchrome-4242.scope"},
      // Hybrid hierarchies list controllers first; the unified line wins over name=systemd.
      {"12:cpu,cpuacct:/user.slice\n1:name=systemd:/x/old.scope\n0::/x/new.scope\n", "new.scope"},
      {"3:memory:/m.scope\n1:name=systemd:/user.slice/snap.a.b.scope\n", "snap.a.b.scope"},
      {"12:cpu:/something\n0::/user.slice/app.slice/app-kde-org.kde.kate-99.scope\n",
       "app-kde-org.kde.kate-99.scope"},
      // Another controller's path need not follow the units.
      {"12:cpu:/something\n", NONE},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "session-2.scope"},
      {"0::/\n", NONE},
      {"garbage without colons", NONE},
      {"garbage", NONE},
      {"", NONE},
  };
  for (const auto& [cgroup, unit] : cases)
    EXPECT_EQ(unitFromCgroup(cgroup), unit) << cgroup;
}

// Every unit goes through all three parsers, so a row checks both the parser that should answer
// and the ones that must decline. A snap unit, for instance, must not yield a desktop id, or a
// later source could be credited with it.
TEST(AppIdentityTest, UnitNamesGiveTheirApplication) {
  // For app-gnome-google\x2dchrome-9123.scope the launcher "gnome" and the token "9123" fall away,
  // and the escape is decoded last, giving google-chrome. In app-gnome-slack.scope the last part
  // is no hexadecimal token, so it is the id itself. In the form with "@" the token follows that
  // sign. Too many parts, as in app-a-b-c-d, or a cut-off escape such as \x2 give nothing rather
  // than a guess.
  const struct {
    std::string_view unit;
    std::optional<std::string> flatpak, snap, desktop;
  } cases[] = {
      // A Flatpak's id is its desktop-file id as well.
      {"app-flatpak-us.zoom.Zoom-12345.scope", "us.zoom.Zoom", NONE, "us.zoom.Zoom"},
      // The launcher's random part may be any hexadecimal token, not only a pid.
      {"app-flatpak-org.x.Y-abc.scope", "org.x.Y", NONE, "org.x.Y"},
      {"snap.firefox.firefox.6b9a7c1e-1f2d-4c1a-9f7e-0a1b2c3d4e5f.scope", NONE, "firefox", NONE},
      {"snap.firefox.firefox.abc.scope", NONE, "firefox", NONE},
      {"snap.zoom-client.zoom-client-0d3c.scope", NONE, "zoom-client", NONE},
      // A parallel instance NAME_KEY is the snap NAME.
      {"snap.firefox_beta.firefox.service", NONE, "firefox", NONE},
      {"snap.zoom-client_work.zoom-client.1a2b.scope", NONE, "zoom-client", NONE},
      {"snap.nodot.scope", NONE, NONE, NONE},
      {"app-gnome-org.gnome.Terminal-4242.scope", NONE, NONE, "org.gnome.Terminal"},
      {"app-gnome-google\\x2dchrome-9123.scope", NONE, NONE, "google-chrome"},
      {"app-gnome-google\\x2dchrome-4242.scope", NONE, NONE, "google-chrome"},
      {"app-firefox-77.scope", NONE, NONE, "firefox"},
      {"app-firefox\\x2desr-1a2b3c.scope", NONE, NONE, "firefox-esr"},
      {"app-gnome-slack.scope", NONE, NONE, "slack"},
      {"app-org.gnome.Evince@1a2b3c.service", NONE, NONE, "org.gnome.Evince"},
      {"app-org.kde.konsole@4f2a.service", NONE, NONE, "org.kde.konsole"},
      {"app-kde-org.kde.dolphin.service", NONE, NONE, "org.kde.dolphin"},
      {"app-kde-org.kde.kate-99.scope", NONE, NONE, "org.kde.kate"},
      {"app-gnome-org.kde.dolphin.desktop-77.scope", NONE, NONE, "org.kde.dolphin"},
      {"app-a-b-c-d.scope", NONE, NONE, NONE},
      {"app-gnome-bad\\x2.scope", NONE, NONE, NONE},
      {"session-2.scope", NONE, NONE, NONE},
      {"user@1000.service", NONE, NONE, NONE},
      {"app.slice", NONE, NONE, NONE},
  };
  for (const auto& c : cases) {
    // Names the unit in the message of whichever of the three checks below fails, since none of
    // them prints it.
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(flatpakIdFromUnit(c.unit), c.flatpak);
    EXPECT_EQ(snapNameFromUnit(c.unit), c.snap);
    EXPECT_EQ(desktopIdFromUnit(c.unit), c.desktop);
  }
}

// A lookup must match the whole name up to the equals sign, so PAT does not find PATH. A variable
// that is set but empty gives an empty string, which callers can tell from nullopt for one that is
// absent.
TEST(AppIdentityTest, EnvironmentVariables) {
  const std::string environment =
      "PATH=/usr/bin\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=4321\0EMPTY=\0"s;
  // SNAP and SNAP_NAME_X stand before SNAP_NAME on purpose: a search that accepted a mere prefix
  // or a longer name would return "/snap/x" or "no" instead of zoom-client.
  const std::string snap = "SNAP=/snap/x\0SNAP_NAME_X=no\0SNAP_NAME=zoom-client\0EMPTY=\0"s;
  const struct {
    // A reference, so most rows share the two strings above without copying them. The row with ""
    // binds it to a temporary string, which lives as long as the array because the aggregate is
    // initialised with braces; building such a row with parentheses or through a function would
    // leave the reference dangling.
    const std::string& environment;
    std::string_view name;
    std::optional<std::string> value;
  } cases[] = {
      {environment, "PATH", "/usr/bin"},
      {environment, "EMPTY", ""},
      {environment, "PAT", NONE},
      {environment, "MISSING", NONE},
      {snap, "SNAP_NAME", "zoom-client"},
      {snap, "SNAP", "/snap/x"},
      {snap, "EMPTY", ""},
      {snap, "SNAP_NAM", NONE},
      {snap, "HOME", NONE},
      {"", "HOME", NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(environValue(c.environment, c.name), c.value) << c.name;
}

// GIO_LAUNCHED_DESKTOP_FILE names the application only of the process whose pid is beside it.
TEST(AppIdentityTest, LaunchedDesktopFileCountsOnlyForTheLaunchedProcess) {
  // The launched pid here is 4321, so the same environment gives "chromium" for pid 4321 and
  // nothing for 5555. A child process inherits both variables unchanged, and the pid is the only
  // thing that tells the two apart.
  const std::string chromium =
      "PATH=/usr/bin\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=4321\0EMPTY=\0"s;
  const std::string chrome =
      "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/google-chrome.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s;
  // The rows also show that the two variables may come in either order, and that a matching pid is
  // not enough: /tmp/notes.txt is refused for pid 1 because it is no .desktop file. Outside an
  // "applications" folder, /home/u/Zoom.desktop gives the bare file name "Zoom".
  const struct {
    std::string environment;
    pid_t pid;
    std::optional<std::string> id;
  } cases[] = {
      {chromium, 4321, "chromium"},
      // Inherited by a process the launched application started: not its identity.
      {chromium, 5555, NONE},
      {chrome, 4242, "google-chrome"},
      {chrome, 4243, NONE},
      // Without the launched pid nothing says which process was launched.
      {"GIO_LAUNCHED_DESKTOP_FILE=/x/applications/a.desktop\0"s, 1, NONE},
      {"GIO_LAUNCHED_DESKTOP_FILE=/a/b.desktop\0"s, 1, NONE},
      {"GIO_LAUNCHED_DESKTOP_FILE=/tmp/notes.txt\0GIO_LAUNCHED_DESKTOP_FILE_PID=1\0"s, 1, NONE},
      {"GIO_LAUNCHED_DESKTOP_FILE=/tmp/notes.txt\0"s, 1, NONE},
      // Below an "applications" folder the subfolders become part of the id.
      {"GIO_LAUNCHED_DESKTOP_FILE_PID=7\0"
       "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/kde4/kate.desktop\0"s,
       7, "kde4-kate"},
      {"GIO_LAUNCHED_DESKTOP_FILE_PID=7\0GIO_LAUNCHED_DESKTOP_FILE=/home/u/Zoom.desktop\0"s, 7,
       "Zoom"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktopIdFromEnviron(c.environment, c.pid), c.id) << c.environment << c.pid;
}

// SNAP_NAME is enough by itself. With only SNAP_INSTANCE_NAME the part from the underscore on is
// cut, so firefox_beta gives firefox, and an empty instance name does not hide a SNAP_NAME that is
// present.
TEST(AppIdentityTest, SnapNameOfTheEnvironment) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      // A parallel instance counts as its snap.
      {"SNAP_NAME=firefox\0SNAP_INSTANCE_NAME=firefox_beta\0"s, "firefox"},
      {"SNAP_INSTANCE_NAME=firefox_beta\0"s, "firefox"},
      {"SNAP_NAME=firefox\0SNAP_INSTANCE_NAME=\0"s, "firefox"},
      {"SNAP_NAME=zoom-client\0"s, "zoom-client"},
      {"HOME=/root\0"s, NONE},
  };
  for (const auto& [environment, name] : cases)
    EXPECT_EQ(snapNameFromEnviron(environment), name) << environment;
}

// Linux appends " (deleted)" to the target of /proc/PID/exe once the file has been unlinked, as
// happens when a package is upgraded under a running program. The suffix must go before the name
// is compared with anything. A path that ends in a slash has no file name and gives nothing.
TEST(AppIdentityTest, ExecutableBasename) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/usr/lib/chromium/chromium", "chromium"},
      {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
      {"/opt/app/bin/tool (deleted)", "tool"},
      {"/opt/zoom/zoom (deleted)", "zoom"},
      {"pacat", "pacat"},
      {"/", NONE},
      {"/usr/bin/", NONE},
      {"", NONE},
  };
  for (const auto& [link, name] : cases)
    EXPECT_EQ(executableBasename(link), name) << link;
}

// Tests refer to these entries by position as well as by id, so new ones belong at the end. The
// entry "zoom" has a Flatpak id that differs from its desktop id, which lets a test see which of
// the two was reported. The entry for the terminal has no name and the one for Chromium no
// startupWmClass, to cover missing keys. The designated initialisers must keep the order in which
// DesktopEntry declares its members.
std::vector<DesktopEntry> sampleEntries() {
  return {
      {.id = "chromium", .path = "/usr/share/applications/chromium.desktop", .name = "Chromium"},
      {.id = "firefox-esr",
       .path = "/usr/share/applications/firefox-esr.desktop",
       .name = "Firefox ESR",
       .startupWmClass = "Firefox-esr"},
      {.id = "zoom",
       .path = "/var/lib/flatpak/exports/share/applications/zoom.desktop",
       .name = "Zoom",
       .flatpakId = "us.zoom.Zoom"},
      {.id = "org.gnome.Terminal", .path = "/usr/share/applications/org.gnome.Terminal.desktop"},
  };
}

// The reported identifier is the Flatpak id where there is one and the desktop id otherwise, yet
// an entry can be looked up by either: "us.zoom.Zoom" and "zoom" lead to the same entry.
TEST(AppIdentityTest, EntriesAreFoundByBundleIdentifierDesktopIdOrFlatpakId) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  EXPECT_EQ(bundleIdentifierOfEntry(entries[2]), "us.zoom.Zoom");
  EXPECT_EQ(bundleIdentifierOfEntry(entries[0]), "chromium");
  // An ASSERT, because the next line dereferences the result; a null pointer here ends the test
  // instead of crashing the whole program.
  ASSERT_NE(findEntry(entries, "us.zoom.Zoom"), nullptr);
  EXPECT_EQ(findEntry(entries, "us.zoom.Zoom")->id, "zoom");
  EXPECT_EQ(findEntry(entries, "zoom")->id, "zoom");
  EXPECT_EQ(findEntry(entries, "chromium")->id, "chromium");
  EXPECT_EQ(findEntry(entries, "Chromium"), nullptr);  // identifiers keep their letter case
  EXPECT_EQ(findEntry(entries, "chromium.desktop"), nullptr);
}

TEST(AppIdentityTest, WindowClassMatching) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  // Turns the entry pointer into an optional id, so that a miss compares as nullopt and a failure
  // prints ids rather than addresses.
  const auto idFor = [&](std::string_view instance, std::string_view windowClass) {
    const DesktopEntry* entry = entryForWmClass(entries, instance, windowClass);
    return entry != nullptr ? std::optional<std::string>(entry->id) : std::nullopt;
  };
  EXPECT_EQ(idFor("Navigator", "Firefox-esr"), "firefox-esr");  // StartupWMClass
  EXPECT_EQ(idFor("chromium", "Chromium"), "chromium");         // the id, exactly
  EXPECT_EQ(idFor("x", "CHROMIUM"), "chromium");                // the id, any letter case
  // The instance name alone is enough when the class is empty.
  EXPECT_EQ(idFor("org.gnome.Terminal", ""), "org.gnome.Terminal");
  EXPECT_EQ(idFor("xterm", "XTerm"), std::nullopt);
  // Two empty names must not match the entries that have no startupWmClass, or every window
  // without a class would be taken for the first of them.
  EXPECT_EQ(idFor("", ""), std::nullopt);
}

// An executable leads to the one application whose .desktop file runs it; a program that the
// entries of several applications run (an interpreter, a launcher) leads nowhere.
TEST(AppIdentityTest, ExecutableMatching) {
  // Whether entries that share a program count as one application depends on the snap name before
  // the underscore. same_a and same_b are both the snap "same", so the first of them, snap-a, is
  // returned; tool-a and tool-b are two applications behind one interpreter, so neither is. The
  // entry "no-program" has no executable and must not be found by an empty link.
  const std::vector<DesktopEntry> entries = {
      {.id = "net.example.Browser", .executable = "/opt/example/browser"},
      {.id = "net.example.Browser-private", .executable = "/opt/example/other"},
      {.id = "tool-a", .executable = "/usr/bin/python3.11"},
      {.id = "tool-b", .executable = "/usr/bin/python3.11"},
      {.id = "snap-a", .snapName = "same_a", .executable = "/snap/bin/same"},
      {.id = "snap-b", .snapName = "same_b", .executable = "/snap/bin/same"},
      {.id = "no-program"},
  };
  // The whole path is compared, after " (deleted)" is taken off: the bare name "browser" and the
  // folder "/opt/example" find nothing, though both are part of an entry's path.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/opt/example/browser", "net.example.Browser"},
      {"/opt/example/browser (deleted)", "net.example.Browser"},
      {"/opt/example/other", "net.example.Browser-private"},
      {"/usr/bin/python3.11", NONE},
      // Two instances of one snap are one application.
      {"/snap/bin/same", "snap-a"},
      {"/opt/example", NONE},
      {"browser", NONE},
      {"", NONE},
  };
  for (const auto& [link, id] : cases) {
    const DesktopEntry* entry = entryForExecutable(entries, link);
    EXPECT_EQ(entry != nullptr ? std::optional<std::string>(entry->id) : NONE, id) << link;
  }
}

// One process, every source disagreeing with the later ones, so that the result shows which
// source decided.
ProcessFacts everything() {
  // The pid equals the launched pid in the environment; with any other value the launch variables
  // would drop out of the contest. The pair in wmClass holds the instance first and the class
  // second, the order entryForWmClass takes them in.
  return {.pid = 10,
          .flatpakInfo = "[Application]\nname=org.from.Info\n",
          .cgroup = "0::/app.slice/app-flatpak-us.zoom.Zoom-1.scope\n",
          .environment =
              "SNAP_NAME=spotify\0"
              "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
              "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s,
          .gtkApplicationId = "org.from.Gtk",
          .wmClass = std::make_pair("Navigator"s, "Firefox-esr"s),
          .exeLink = "/usr/bin/some-binary"};
}

// everything() without its .flatpak-info, with another cgroup and environment.
ProcessFacts withoutInfo(const std::string& cgroup, const std::string& environment) {
  // The GTK id, the window class, the executable and the pid 10 stay as they were. A case that
  // expects an answer from the cgroup or environment thereby also shows that it comes before those
  // three.
  ProcessFacts facts = everything();
  facts.flatpakInfo.reset();
  facts.cgroup = cgroup;
  facts.environment = environment;
  return facts;
}

// Takes the facts by value and edits that copy, so a case can be written as one expression in the
// table and no other case sees the change.
ProcessFacts changed(ProcessFacts facts, const std::function<void(ProcessFacts&)>& change) {
  change(facts);
  return facts;
}

// Each source in turn is the first present one.
TEST(AppIdentityTest, ResolutionOrder) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  // Copied into a string of its own because the ProcessFacts it comes from is gone at the end of
  // this statement; a reference to its member would dangle.
  const std::string everyEnvironment = *everything().environment;
  const std::string home = "HOME=/root\0"s;
  const std::string flatpakCgroup = *everything().cgroup;
  const std::string snapCgroup = "0::/app.slice/snap.firefox.firefox.abc.scope\n";
  // Names an application among the sample entries, while the next cgroup names one that is not
  // there. The pair shows that the scope's id is believed in both cases.
  const std::string desktopCgroup = "0::/app.slice/app-gnome-org.gnome.Terminal-5.scope\n";
  const std::string unknownCgroup = "0::/app.slice/app-gnome-not.installed-5.scope\n";
  // A login session's unit names no application, so with this cgroup and the HOME-only environment
  // the decision falls to the GTK id, the window class or the executable.
  const std::string sessionCgroup = "0::/user.slice/session-2.scope\n";
  const std::string launchedChromium =
      "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s;
  // This path gives the id "zoom", which is a sample entry with a Flatpak id, so the answer is
  // us.zoom.Zoom. LAUNCHED_ZOOM gives "Zoom", matches no entry and is reported as it stands.
  const std::string launchedZoom =
      "GIO_LAUNCHED_DESKTOP_FILE=/var/lib/flatpak/exports/share/applications/zoom.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s;
  const auto noGtkId = [](ProcessFacts& f) { f.gtkApplicationId.reset(); };
  // The class stays present but belongs to no sample entry. This shows that an unmatched window
  // class does not decide anything: the search goes on to the executable.
  const auto foreignWindow = [](ProcessFacts& f) {
    f.gtkApplicationId.reset();
    f.wmClass = std::make_pair("xterm"s, "XTerm"s);
  };
  // The expected values are Linux identifiers, before any mapping: Chromium is "chromium" here,
  // and becomes com.google.Chrome only in describeApplication. Fields a case leaves out are empty,
  // the same as a source that could not be read.
  const struct {
    const char* what;
    ProcessFacts facts;
    std::optional<std::string> expected;
  } cases[] = {
      {"flatpak info before everything", everything(), "org.from.Info"},
      {"flatpak info before a desktop scope",
       {.pid = 10,
        .flatpakInfo = "[Application]\nname=com.slack.Slack\n",
        .cgroup = CHROME_SCOPE,
        .environment = LAUNCHED_ZOOM,
        .exeLink = "/usr/bin/x"},
       "com.slack.Slack"},
      {"flatpak scope", withoutInfo(flatpakCgroup, everyEnvironment), "us.zoom.Zoom"},
      {"flatpak scope before the launch environment",
       {.pid = 10,
        .cgroup = "0::/app-flatpak-us.zoom.Zoom-3.scope\n",
        .environment = LAUNCHED_ZOOM,
        .exeLink = "/x"},
       "us.zoom.Zoom"},
      {"snap scope", withoutInfo(snapCgroup, everyEnvironment), "firefox"},
      {"snap scope alone",
       {.pid = 10, .cgroup = "0::/snap.slack.slack-1.scope\n", .exeLink = "/x"},
       "slack"},
      {"a snap's parallel instance is its snap",
       {.pid = 10, .cgroup = "0::/snap.zoom-client_work.zoom-client.1.scope\n"},
       "zoom-client"},
      {"snap environment", withoutInfo(desktopCgroup, everyEnvironment), "spotify"},
      {"snap environment before a desktop scope",
       {.pid = 10,
        .cgroup = CHROME_SCOPE,
        .environment = "SNAP_NAME=zoom-client\0"s,
        .exeLink = "/x"},
       "zoom-client"},
      {"launch environment", withoutInfo(desktopCgroup, launchedChromium), "chromium"},
      {"launch environment before the scope",
       {.pid = 10, .cgroup = CHROME_SCOPE, .environment = LAUNCHED_ZOOM, .exeLink = "/x"},
       "Zoom"},
      {"a launched .desktop file names the application as its entry does",
       {.pid = 10, .environment = launchedZoom},
       "us.zoom.Zoom"},
      {"desktop scope of an installed application", withoutInfo(desktopCgroup, home),
       "org.gnome.Terminal"},
      {"a child of the launched process: the scope",
       {.pid = 11, .cgroup = CHROME_SCOPE, .environment = LAUNCHED_ZOOM, .exeLink = "/x"},
       "google-chrome"},
      // The unit's name is the launcher's word for the desktop-file id, whether or not that
      // file is still installed.
      {"desktop scope of an application not installed", withoutInfo(unknownCgroup, home),
       "not.installed"},
      {"GTK application id", withoutInfo(sessionCgroup, home), "org.from.Gtk"},
      {"window class", changed(withoutInfo(sessionCgroup, home), noGtkId), "firefox-esr"},
      {"executable", changed(withoutInfo(sessionCgroup, home), foreignWindow), "some-binary"},
      {"the executable last",
       {.pid = 11,
        .cgroup = sessionCgroup,
        .environment = LAUNCHED_ZOOM,
        .exeLink = "/usr/lib/chromium/chromium"},
       "chromium"},
      {"nothing readable",
       changed(withoutInfo(sessionCgroup, home),
               [&](ProcessFacts& f) {
                 // Removes the GTK id and makes the window class useless; dropping the executable
                 // as well leaves no source that could answer.
                 foreignWindow(f);
                 f.exeLink.reset();
               }),
       NONE},
      {"nothing readable at all", {.pid = 11}, NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveBundleIdentifier(c.facts, entries), c.expected) << c.what;
}

TEST(AppIdentityTest, AFlatpakFoundByWindowClassReportsItsFlatpakId) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  // The class "zoom" equals the entry's desktop id, so the entry is found by that id, yet its
  // Flatpak id is what must come back.
  const ProcessFacts facts{.pid = 3, .wmClass = std::make_pair("zoom"s, "zoom"s)};
  EXPECT_EQ(resolveBundleIdentifier(facts, entries), "us.zoom.Zoom");
}

// What the workspace reports for a process: identifier, name and path, by the first source
// that has them.
TEST(AppIdentityTest, DescribedApplications) {
  // Each expected value lists pid, identifier, name and path. With an entry, the path is that of
  // the .desktop file; without one it is the executable link, untouched. So "/opt/tool/tool
  // (deleted)" keeps its suffix in the path while identifier and name are both "tool". An empty
  // name on the bus counts as none, which is why xterm falls back to its class "XTerm".
  const std::vector<DesktopEntry> entries = sampleEntries();
  const struct {
    const char* name;
    ProcessFacts facts;
    std::optional<std::string> busName;
    RunningApplication described;
  } CASES[] = {
      {"an installed browser",
       {.pid = 7, .exeLink = "/usr/lib/chromium/chromium"},
       "Chromium",
       {7, "com.google.Chrome", "Chromium", "/usr/share/applications/chromium.desktop"}},
      {"no .desktop file: the name on the bus",
       {.pid = 8, .wmClass = std::pair{"gedit"s, "Gedit"s}, .exeLink = "/usr/bin/gedit"},
       "gedit",
       {8, "gedit", "gedit", "/usr/bin/gedit"}},
      {"no name on the bus: the window class",
       {.pid = 9, .wmClass = std::pair{"xterm"s, "XTerm"s}, .exeLink = "/usr/bin/xterm"},
       "",
       {9, "xterm", "XTerm", "/usr/bin/xterm"}},
      {"nothing but the executable",
       {.pid = 10, .exeLink = "/opt/tool/tool (deleted)"},
       std::nullopt,
       {10, "tool", "tool", "/opt/tool/tool (deleted)"}},
      {"nothing known", {.pid = 11}, std::nullopt, {11, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeApplication(c.facts, c.busName, entries), c.described);
  }
}

// Window classes, file names and names on the bus may be Latin-1: what is reported is valid
// UTF-8, each stray byte a U+FFFD, so that a program's JSON output is not lost to one byte.
TEST(AppIdentityTest, DescribedTextsAreValidUtf8) {
  // The UTF-8 form of U+FFFD. Expected texts are joined from pieces around it, while the inputs
  // hold raw bytes such as \xEF. A hexadecimal escape in C++ takes in every hex digit that
  // follows, so the character after each one must not be a digit or a letter from a to f.
  const std::string R = "\xEF\xBF\xBD";
  // The entry itself is Latin-1. The launched file /x/caf\xE9.desktop must still lead to it, so
  // the result carries this entry's name and path rather than /x, each with the stray byte
  // replaced.
  const std::vector<DesktopEntry> entries = {
      {.id = "caf\xE9", .path = "/usr/share/applications/caf\xE9.desktop", .name = "Caf\xE9"}};
  // Replacement is per byte, not per broken sequence: the truncated "\xE2\x80" at the end of a bus
  // name becomes two replacement characters. Plain ASCII around the bytes is kept.
  const struct {
    const char* name;
    ProcessFacts facts;
    std::optional<std::string> busName;
    RunningApplication described;
  } CASES[] = {
      {"a Latin-1 window class and executable",
       {.pid = 20, .wmClass = std::pair{"na\xEFve"s, "Na\xEFve"s}, .exeLink = "/opt/na\xEFve"},
       std::nullopt,
       {20, "na" + R + "ve", "Na" + R + "ve", "/opt/na" + R + "ve"}},
      {"a Latin-1 executable only",
       {.pid = 21, .exeLink = "/home/me/\xE9t\xE9"},
       std::nullopt,
       {21, R + "t" + R, R + "t" + R, "/home/me/" + R + "t" + R}},
      {"a truncated name on the bus",
       {.pid = 22, .exeLink = "/usr/bin/app"},
       "App \xE2\x80",
       {22, "app", "App " + R + R, "/usr/bin/app"}},
      {"a .desktop file in Latin-1",
       {.pid = 23,
        .environment = "GIO_LAUNCHED_DESKTOP_FILE=/x/caf\xE9.desktop\0"
                       "GIO_LAUNCHED_DESKTOP_FILE_PID=23\0"s},
       std::nullopt,
       {23, "caf" + R, "Caf" + R, "/usr/share/applications/caf" + R + ".desktop"}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeApplication(c.facts, c.busName, entries), c.described);
  }
}

// The default-application lookup names an installed application by its .desktop file; the
// running list must name its process the same way, or a caller that looks for the running
// instance of the default browser finds none.
TEST(AppIdentityTest, LookupAndRunningListNameAnApplicationAlike) {
  // Each entry is reached by a different source: the first by its executable, the second by its
  // snap name, the third by the launch variables. The cases below refer to them by index, so their
  // order must not change.
  const std::vector<DesktopEntry> entries = {
      // A browser that no table knows, started without GIO's launch variables, whose window
      // class leads to no .desktop file.
      {.id = "net.example.Browser",
       .path = "/usr/share/applications/net.example.Browser.desktop",
       .name = "Example Browser",
       .executable = "/opt/example/example-browser"},
      // A second instance of a snap that the tables know.
      {.id = "zoom-client_work_zoom-client",
       .path = "/var/lib/snapd/desktop/applications/zoom-client_work_zoom-client.desktop",
       .name = "Zoom (work)",
       .snapName = "zoom-client_work"},
      // A Flatpak launched through its exported .desktop file.
      {.id = "zoom",
       .path = "/var/lib/flatpak/exports/share/applications/zoom.desktop",
       .name = "Zoom",
       .flatpakId = "us.zoom.Zoom"},
  };
  // In the Flatpak case the last piece is a std::string literal because it begins with a NUL.
  // Appended as a plain char pointer it would add nothing, and without the pid variable the launch
  // would not count.
  const struct {
    const char* what;
    size_t entry;
    ProcessFacts facts;
  } cases[] = {
      {"an unfamiliar browser",
       0,
       {.pid = 30,
        .cgroup = "0::/user.slice/session-2.scope\n",
        .environment = "HOME=/root\0"s,
        .wmClass = std::pair{"example-browser"s, "Example-browser"s},
        .exeLink = "/opt/example/example-browser"}},
      {"a snap's parallel instance",
       1,
       {.pid = 31,
        .cgroup = "0::/user.slice/snap.zoom-client_work.zoom-client.1a2b.scope\n",
        .environment = "SNAP_NAME=zoom-client\0SNAP_INSTANCE_NAME=zoom-client_work\0"s,
        .exeLink = "/snap/zoom-client/1/zoom/zoom"}},
      {"a Flatpak's launched .desktop file",
       2,
       {.pid = 32,
        .environment = "GIO_LAUNCHED_DESKTOP_FILE=" + entries[2].path +
                       "\0GIO_LAUNCHED_DESKTOP_FILE_PID=32\0"s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No bus name is given, so the expected name can come only from the entry. In the first case
    // the window class offers "Example-browser", which differs from the entry's "Example Browser"
    // and would show up here.
    const RunningApplication running = describeApplication(c.facts, std::nullopt, entries);
    // Compares the two functions with each other, since agreement is the rule under test. The
    // fixed values at the end of the test make sure they do not merely agree on something wrong.
    EXPECT_EQ(running.bundleIdentifier, hostBundleIdentifier(entries[c.entry]));
    EXPECT_EQ(running.localizedName, entries[c.entry].name);
    EXPECT_EQ(running.bundlePath, entries[c.entry].path);
  }
  // A process without a window may run the browser's program for another purpose.
  EXPECT_EQ(describeApplication({.pid = 33, .exeLink = "/opt/example/example-browser"},
                                std::nullopt, entries)
                .bundleIdentifier,
            "example-browser");
  // An id that no table knows is passed on unchanged. For the snap instance the key is cut first,
  // so zoom-client_work is mapped as zoom-client and gives us.zoom.xos.
  EXPECT_EQ(hostBundleIdentifier(entries[0]), "net.example.Browser");
  EXPECT_EQ(hostBundleIdentifier(entries[1]), "us.zoom.xos");
}

// A file named nothing but ".desktop" has an empty id; it names no application, and the next
// source decides.
TEST(AppIdentityTest, AnEntryWithAnEmptyIdentifierNamesNothing) {
  // The first entry matches by window class and by executable but has nothing to report. The
  // second has a snap name with nothing before the underscore, so its identifier falls back to the
  // desktop id "x".
  const std::vector<DesktopEntry> entries = {
      {.id = "", .startupWmClass = "Odd", .executable = "/opt/odd/odd"},
      {.id = "x", .snapName = "_key"},
  };
  EXPECT_EQ(bundleIdentifierOfEntry(entries[1]), "x");
  // The first row finds the nameless entry by class and goes on to the executable's name,
  // "odd-bin". In the second the executable leads to that entry, and the file name "odd" is used
  // instead. In the third no source is left, and the result is nullopt, not an empty string.
  const std::pair<ProcessFacts, std::optional<std::string>> cases[] = {
      {{.pid = 1, .wmClass = std::pair{"odd"s, "Odd"s}, .exeLink = "/opt/odd/odd-bin"}, "odd-bin"},
      {{.pid = 1, .wmClass = std::pair{""s, ""s}, .exeLink = "/opt/odd/odd"}, "odd"},
      {{.pid = 1, .wmClass = std::pair{"odd"s, "Odd"s}}, NONE},
  };
  for (const auto& [facts, id] : cases)
    EXPECT_EQ(resolveBundleIdentifier(facts, entries), id) << facts.exeLink.value_or("");
}

// Several Linux ids share one bundle identifier: google-chrome and chromium both become
// com.google.Chrome, so the mapping cannot simply be inverted. An id that is not in the table, the
// empty one included, comes back unchanged.
TEST(KnownIdentifiersTest, WellKnownLinuxIdentifiersMapToBundleIdentifiers) {
  const struct {
    std::string_view linuxId;
    std::string_view bundleId;
  } cases[] = {
      {"google-chrome", "com.google.Chrome"},
      {"chromium", "com.google.Chrome"},
      {"com.google.Chrome", "com.google.Chrome"},
      {"firefox", "org.mozilla.firefox"},
      {"firefox-esr", "org.mozilla.firefox"},
      {"org.mozilla.firefox", "org.mozilla.firefox"},
      {"us.zoom.Zoom", "us.zoom.xos"},
      {"zoom", "us.zoom.xos"},
      {"microsoft-edge", "com.microsoft.edgemac"},
      {"brave-browser", "com.brave.Browser"},
      {"vivaldi-stable", "com.vivaldi.Vivaldi"},
      {"opera", "com.operasoftware.Opera"},
      {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
      {"teams-for-linux", "com.microsoft.teams2"},
      {"org.gnome.Terminal", "org.gnome.Terminal"},
      {"Chromium", "Chromium"},  // letter case counts
      {"", ""},
  };
  for (const auto& [linuxId, bundleId] : cases) {
    EXPECT_EQ(bundleIdentifierFor(linuxId), bundleId) << linuxId;
  }
}

// The mapped bundle identifier leads back to the installed entry; an exact identifier wins.
TEST(KnownIdentifiersTest, EntriesAreFoundByTheirMappedBundleIdentifier) {
  // Not const, because an entry is added below.
  std::vector<DesktopEntry> entries = sampleEntries();
  EXPECT_EQ(findEntry(entries, "com.google.Chrome")->id, "chromium");
  EXPECT_EQ(findEntry(entries, "org.mozilla.firefox")->id, "firefox-esr");
  EXPECT_EQ(findEntry(entries, "us.zoom.xos")->id, "zoom");
  // The identifier is known to the table, but no sample entry maps to it: knowing an application
  // does not mean that it is installed.
  EXPECT_EQ(findEntry(entries, "com.brave.Browser"), nullptr);
  // Until now this identifier led to chromium by way of the mapping. An entry that really bears it
  // must take over. Inserting may move the whole vector, so each check looks its entry up again
  // instead of keeping a pointer.
  entries.insert(entries.begin(),
                 {.id = "com.google.Chrome", .path = "/x/com.google.Chrome.desktop"});
  EXPECT_EQ(findEntry(entries, "com.google.Chrome")->path, "/x/com.google.Chrome.desktop");
}

// A fake /proc below a temporary folder.
class ProcTree : public ::testing::Test {
 protected:
  // Without this check a failure to create the folder would leave root_ empty, and write() would
  // then create "77/cgroup" and the like in the current directory. A fatal failure in SetUp keeps
  // the test body from running.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    root_ = folder_.path();
  }

  void write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete before readProcessFacts opens it.
    std::ofstream(path, std::ios::binary) << text;
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the files another one
  // wrote.
  const test_support::TempDir folder_{"proc-tree"};
  std::filesystem::path root_;
};

TEST_F(ProcTree, ReadsWhatIsThere) {
  write("77/cgroup", CHROME_SCOPE);
  write("77/environ", LAUNCHED_ZOOM);
  // A root folder without a .flatpak-info is the ordinary case of a process outside Flatpak;
  // flatpakInfo must then be nullopt.
  std::filesystem::create_directories(root_ / "77/root");
  // The target does not have to exist: the link's text is what is wanted, and it is read without
  // being followed.
  std::filesystem::create_symlink("/opt/google/chrome/chrome", root_ / "77/exe");
  const ProcessFacts facts = readProcessFacts(77, root_.string());
  EXPECT_EQ(facts.pid, 77);
  EXPECT_EQ(facts.flatpakInfo, NONE);
  EXPECT_EQ(facts.cgroup, CHROME_SCOPE);
  EXPECT_EQ(facts.environment, LAUNCHED_ZOOM);
  EXPECT_EQ(facts.exeLink, "/opt/google/chrome/chrome");
  // The environment names Zoom for pid 10, but this process is 77, so the launch variables are
  // passed over and the scope decides. With no entries at all the unit's name still gives an
  // answer.
  EXPECT_EQ(resolveBundleIdentifier(facts, {}), "google-chrome");
}

// A process can put anything at its root's .flatpak-info; a FIFO there must not block the read.
TEST_F(ProcTree, NeverReadsWhatIsNotARegularFile) {
  std::filesystem::create_directories(root_ / "78/root");
  // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would wait
  // forever and hang the test run instead of failing it.
  ASSERT_EQ(::mkfifo((root_ / "78/root/.flatpak-info").c_str(), 0600), 0);
  // A directory can be opened for reading, but reading it fails. The result must be nullopt, not
  // an empty environment that looks like a successful read.
  std::filesystem::create_directories(root_ / "78/environ");
  const ProcessFacts facts = readProcessFacts(78, root_.string());
  EXPECT_EQ(facts.flatpakInfo, NONE);
  EXPECT_EQ(facts.environment, NONE);
  EXPECT_EQ(facts.cgroup, NONE);
  EXPECT_EQ(facts.exeLink, NONE);
}

TEST_F(ProcTree, LongEnvironmentIsCutNotRefused) {
  // Three MiB and the two characters of "A=", well over the limit checked below.
  write("79/environ", "A=" + std::string(3 * 1024 * 1024, 'x'));
  const ProcessFacts facts = readProcessFacts(79, root_.string());
  ASSERT_TRUE(facts.environment);
  // Exactly 1 MiB, 1048576 bytes, is kept. A huge environment therefore still yields the variables
  // near its start, while one beyond the limit is not seen.
  EXPECT_EQ(facts.environment->size(), 1024U * 1024U);
}

TEST(ProcFacts, NoProcessBelowOne) {
  // No process has the pid 0 or a negative one, so the facts must come back empty rather than from
  // some other path below /proc. The root is left at its default here.
  const ProcessFacts facts = readProcessFacts(0);
  EXPECT_EQ(facts.cgroup, NONE);
  EXPECT_EQ(facts.exeLink, NONE);
  EXPECT_EQ(resolveBundleIdentifier(readProcessFacts(-1), {}), NONE);
}

TEST(ProcFacts, ThisProcessIsItsExecutable) {
  // The one test that reads a live process, and so checks that the fake tree above has the same
  // layout as the real /proc.
  const ProcessFacts facts = readProcessFacts(::getpid());
  ASSERT_TRUE(facts.exeLink);
  // This is the file name of the test program itself; whoever renames that program must change it
  // here too.
  EXPECT_EQ(executableBasename(*facts.exeLink), "platform_linux_unit_tests");
  EXPECT_TRUE(facts.cgroup);
  EXPECT_TRUE(facts.environment);
}

}  // namespace
}  // namespace platform::linux_desktop
