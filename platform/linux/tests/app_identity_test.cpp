// Tests of how a Linux process's bundle identifier is found from /proc, window properties and
// the installed .desktop files.
#include "platform/linux/app_identity.h"
#include "platform/linux/known_identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::linux_desktop {
namespace {

using namespace std::string_literals;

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

TEST(AppIdentityTest, FlatpakInfoNamesTheApplication) {
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nname=us.zoom.Zoom\nruntime=runtime/x\n"),
            "us.zoom.Zoom");
  EXPECT_EQ(flatpakIdFromInfo("[Instance]\nname=wrong\n[Application]\n name = org.a.B \n"),
            "org.a.B");
  EXPECT_EQ(flatpakIdFromInfo("[Runtime]\nname=org.freedesktop.Platform\n"), std::nullopt);
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nname=\n"), std::nullopt);
  EXPECT_EQ(flatpakIdFromInfo(""), std::nullopt);
}

TEST(AppIdentityTest, CgroupUnits) {
  struct Case {
    std::string_view cgroup;
    std::optional<std::string> flatpak, snap, desktop;
  };
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-flatpak-us.zoom.Zoom-12345.scope\n",
       "us.zoom.Zoom", std::nullopt, std::nullopt},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/snap.firefox.firefox."
       "6b9a7c1e-1f2d-4c1a-9f7e-0a1b2c3d4e5f.scope\n",
       std::nullopt, "firefox", std::nullopt},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-org.gnome.Terminal-4242.scope\n",
       std::nullopt, std::nullopt, "org.gnome.Terminal"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-gnome-google\\x2dchrome-9123.scope\n",
       std::nullopt, std::nullopt, "google-chrome"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-firefox-77.scope\n",
       std::nullopt, std::nullopt, "firefox"},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
       "app-org.gnome.Evince@1a2b3c.service\n",
       std::nullopt, std::nullopt, "org.gnome.Evince"},
      // cgroup v1: the line of the unified hierarchy decides.
      {"12:cpu:/something\n0::/user.slice/app.slice/app-kde-org.kde.kate-99.scope\n", std::nullopt,
       std::nullopt, "org.kde.kate"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt, std::nullopt,
       std::nullopt},
      {"0::/\n", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"garbage without colons", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.cgroup);
    EXPECT_EQ(flatpakIdFromCgroup(testCase.cgroup), testCase.flatpak);
    EXPECT_EQ(snapNameFromCgroup(testCase.cgroup), testCase.snap);
    EXPECT_EQ(desktopIdFromCgroup(testCase.cgroup), testCase.desktop);
  }
}

TEST(AppIdentityTest, EnvironmentVariables) {
  const std::string environment =
      "PATH=/usr/bin\0GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=4321\0EMPTY=\0"s;
  EXPECT_EQ(environValue(environment, "PATH"), "/usr/bin");
  EXPECT_EQ(environValue(environment, "EMPTY"), "");
  EXPECT_EQ(environValue(environment, "PAT"), std::nullopt);
  EXPECT_EQ(environValue(environment, "MISSING"), std::nullopt);
  EXPECT_EQ(desktopIdFromEnviron(environment, 4321), "chromium");
  // Inherited by a process the launched application started: not its identity.
  EXPECT_EQ(desktopIdFromEnviron(environment, 5555), std::nullopt);
  EXPECT_EQ(desktopIdFromEnviron("GIO_LAUNCHED_DESKTOP_FILE=/x/applications/a.desktop\0"s, 1), "a");
  EXPECT_EQ(desktopIdFromEnviron("GIO_LAUNCHED_DESKTOP_FILE=/tmp/notes.txt\0"s, 1), std::nullopt);
  EXPECT_EQ(snapNameFromEnviron("SNAP_NAME=firefox\0SNAP_INSTANCE_NAME=firefox_beta\0"s),
            "firefox_beta");
  EXPECT_EQ(snapNameFromEnviron("SNAP_NAME=firefox\0SNAP_INSTANCE_NAME=\0"s), "firefox");
  EXPECT_EQ(snapNameFromEnviron("HOME=/root\0"s), std::nullopt);
}

TEST(AppIdentityTest, ExecutableBasename) {
  EXPECT_EQ(executableBasename("/usr/lib/chromium/chromium"), "chromium");
  EXPECT_EQ(executableBasename("/opt/app/bin/tool (deleted)"), "tool");
  EXPECT_EQ(executableBasename("/"), std::nullopt);
  EXPECT_EQ(executableBasename(""), std::nullopt);
}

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

TEST(AppIdentityTest, EntriesAreFoundByBundleIdentifierDesktopIdOrFlatpakId) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  EXPECT_EQ(bundleIdentifierOfEntry(entries[2]), "us.zoom.Zoom");
  EXPECT_EQ(bundleIdentifierOfEntry(entries[0]), "chromium");
  ASSERT_NE(findEntry(entries, "us.zoom.Zoom"), nullptr);
  EXPECT_EQ(findEntry(entries, "us.zoom.Zoom")->id, "zoom");
  EXPECT_EQ(findEntry(entries, "zoom")->id, "zoom");
  EXPECT_EQ(findEntry(entries, "chromium")->id, "chromium");
  EXPECT_EQ(findEntry(entries, "Chromium"), nullptr);  // identifiers keep their letter case
  EXPECT_EQ(findEntry(entries, "chromium.desktop"), nullptr);
}

TEST(AppIdentityTest, WindowClassMatching) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  const auto idFor = [&](std::string_view instance, std::string_view windowClass) {
    const DesktopEntry* entry = entryForWmClass(entries, instance, windowClass);
    return entry != nullptr ? std::optional<std::string>(entry->id) : std::nullopt;
  };
  EXPECT_EQ(idFor("Navigator", "Firefox-esr"), "firefox-esr");  // StartupWMClass
  EXPECT_EQ(idFor("chromium", "Chromium"), "chromium");         // the id, exactly
  EXPECT_EQ(idFor("x", "CHROMIUM"), "chromium");                // the id, any letter case
  EXPECT_EQ(idFor("org.gnome.Terminal", ""), "org.gnome.Terminal");
  EXPECT_EQ(idFor("xterm", "XTerm"), std::nullopt);
  EXPECT_EQ(idFor("", ""), std::nullopt);
}

// Each source in turn is the first present one; every later source disagrees, so the result
// shows which one decided.
TEST(AppIdentityTest, ResolutionOrder) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  const std::string flatpakCgroup = "0::/app.slice/app-flatpak-us.zoom.Zoom-1.scope\n";
  const std::string snapCgroup = "0::/app.slice/snap.firefox.firefox.abc.scope\n";
  const std::string desktopCgroup = "0::/app.slice/app-gnome-org.gnome.Terminal-5.scope\n";
  const std::string unknownCgroup = "0::/app.slice/app-gnome-not.installed-5.scope\n";
  const std::string launched =
      "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/chromium.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s;
  const std::string snapEnvironment = "SNAP_NAME=spotify\0"s;

  ProcessFacts everything{.pid = 10,
                          .flatpakInfo = "[Application]\nname=org.from.Info\n",
                          .cgroup = flatpakCgroup,
                          .environment = snapEnvironment + launched,
                          .gtkApplicationId = "org.from.Gtk",
                          .wmClass = std::make_pair("Navigator"s, "Firefox-esr"s),
                          .exeLink = "/usr/bin/some-binary"};
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "org.from.Info");

  everything.flatpakInfo.reset();
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "us.zoom.Zoom");

  everything.cgroup = snapCgroup;
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "firefox");

  everything.cgroup = desktopCgroup;
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "spotify");

  everything.environment = launched;
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "chromium");

  everything.environment = "HOME=/root\0"s;
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "org.gnome.Terminal");

  // A unit named after no installed application does not count.
  everything.cgroup = unknownCgroup;
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "org.from.Gtk");

  everything.gtkApplicationId.reset();
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "firefox-esr");

  everything.wmClass = std::make_pair("xterm"s, "XTerm"s);
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), "some-binary");

  everything.exeLink.reset();
  EXPECT_EQ(resolveBundleIdentifier(everything, entries), std::nullopt);
}

TEST(AppIdentityTest, AFlatpakFoundByWindowClassReportsItsFlatpakId) {
  const std::vector<DesktopEntry> entries = sampleEntries();
  const ProcessFacts facts{.pid = 3, .wmClass = std::make_pair("zoom"s, "zoom"s)};
  EXPECT_EQ(resolveBundleIdentifier(facts, entries), "us.zoom.Zoom");
}

// Well-known Linux identifiers of the meeting applications and browsers become the bundle
// identifiers of the programs' tables; any other identifier stays as it is.
// What the workspace reports for a process: identifier, name and path, by the first source
// that has them.
TEST(AppIdentityTest, DescribedApplications) {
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
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<DesktopEntry> entries = {
      {.id = "caf\xE9", .path = "/usr/share/applications/caf\xE9.desktop", .name = "Caf\xE9"}};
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
       {.pid = 23, .environment = "GIO_LAUNCHED_DESKTOP_FILE=/x/caf\xE9.desktop\0"s},
       std::nullopt,
       {23, "caf" + R, "Caf" + R, "/usr/share/applications/caf" + R + ".desktop"}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeApplication(c.facts, c.busName, entries), c.described);
  }
}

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
  std::vector<DesktopEntry> entries = sampleEntries();
  EXPECT_EQ(findEntry(entries, "com.google.Chrome")->id, "chromium");
  EXPECT_EQ(findEntry(entries, "org.mozilla.firefox")->id, "firefox-esr");
  EXPECT_EQ(findEntry(entries, "us.zoom.xos")->id, "zoom");
  EXPECT_EQ(findEntry(entries, "com.brave.Browser"), nullptr);
  entries.insert(entries.begin(),
                 {.id = "com.google.Chrome", .path = "/x/com.google.Chrome.desktop"});
  EXPECT_EQ(findEntry(entries, "com.google.Chrome")->path, "/x/com.google.Chrome.desktop");
}

}  // namespace
}  // namespace platform::linux_desktop
