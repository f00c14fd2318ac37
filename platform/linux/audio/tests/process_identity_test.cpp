// Tests of the parsers that tell from /proc which application a process belongs to.
#include "platform/linux/audio/process_identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace platform::linux_identity {
namespace {

using namespace std::string_literals;

// Checks how a process is traced to an application identifier, from single texts up to whole
// processes. The first tests feed literal texts to the parsers of Flatpak info, cgroup lines, unit
// names, environments and executable links. The Resolution cases then combine such texts in a
// ProcessFacts to fix which clue wins. The last tests read the facts from a fake /proc tree and
// from the running test itself. NONE is the typed empty result they compare with.
const std::optional<std::string> NONE;

TEST(FlatpakInfo, NameOfTheApplicationGroup) {
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nname=us.zoom.Zoom\nruntime=x\n"), "us.zoom.Zoom");
  // A name in another group does not count, and the carriage return and the blanks around key and
  // value are dropped.
  EXPECT_EQ(
      flatpakIdFromInfo("[Instance]\nname=wrong\n[Application]\r\n name = com.slack.Slack \n"),
      "com.slack.Slack");
  EXPECT_EQ(flatpakIdFromInfo("[Runtime]\nname=org.freedesktop.Platform\n"), NONE);
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nname=\n"), NONE);
  // The key must match whole, so "namex" is not "name", and the search ends where the next group
  // begins.
  EXPECT_EQ(flatpakIdFromInfo("[Application]\nnamex=a\n[Other]\nname=b\n"), NONE);
  EXPECT_EQ(flatpakIdFromInfo(""), NONE);
}

TEST(Cgroup, UnitOfTheUnifiedHierarchyFirst) {
  // The doubled backslash is C++ spelling: the text holds \x2d, systemd's escape for "-". It is
  // still escaped in the result here; desktopIdFromUnit undoes it.
  EXPECT_EQ(unitFromCgroup("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                           "app-gnome-google\\x2dchrome-4242.scope\n"),
            "app-gnome-google\\x2dchrome-4242.scope");
  // Hybrid hierarchies list controllers first; the unified line wins over name=systemd.
  EXPECT_EQ(unitFromCgroup("12:cpu,cpuacct:/user.slice\n1:name=systemd:/x/old.scope\n"
                           "0::/x/new.scope\n"),
            "new.scope");
  // Without a "0::" line the name=systemd line decides, even when another controller is listed
  // before it.
  EXPECT_EQ(unitFromCgroup("3:memory:/m.scope\n1:name=systemd:/user.slice/snap.a.b.scope\n"),
            "snap.a.b.scope");
  // The root cgroup has no last path component, hence no unit.
  EXPECT_EQ(unitFromCgroup("0::/\n"), NONE);
  EXPECT_EQ(unitFromCgroup("garbage"), NONE);
  EXPECT_EQ(unitFromCgroup(""), NONE);
}

// One unit name with the answer of each of the three parsers, so that a case also shows which of
// them must refuse it.
struct UnitCase {
  std::string unit;
  std::optional<std::string> flatpak;
  std::optional<std::string> snap;
  std::optional<std::string> desktop;
};

class UnitNames : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitNames, GiveTheirApplication) {
  EXPECT_EQ(flatpakIdFromUnit(GetParam().unit), GetParam().flatpak);
  EXPECT_EQ(snapNameFromUnit(GetParam().unit), GetParam().snap);
  EXPECT_EQ(desktopIdFromUnit(GetParam().unit), GetParam().desktop);
}

// A Flatpak scope needs a numeric ending: "-12345" passes, "-abc" does not, though the desktop
// parser still reads "org.x.Y" from it. In "snap.firefox_beta.firefox.service" the part from "_"
// on is cut, leaving "firefox". Desktop names lose the launcher ("gnome", "kde") and the trailing
// instance part. "app-a-b-c-d.scope" has too many parts to tell these apart, and "bad\x2" ends in
// an incomplete escape, so both give nothing.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitNames,
    ::testing::Values(
        UnitCase{"app-flatpak-us.zoom.Zoom-12345.scope", "us.zoom.Zoom", NONE, "us.zoom.Zoom"},
        UnitCase{"app-flatpak-org.x.Y-abc.scope", NONE, NONE, "org.x.Y"},
        UnitCase{"snap.zoom-client.zoom-client-0d3c.scope", NONE, "zoom-client", NONE},
        UnitCase{"snap.firefox_beta.firefox.service", NONE, "firefox", NONE},
        UnitCase{"snap.nodot.scope", NONE, NONE, NONE},
        UnitCase{"app-gnome-google\\x2dchrome-4242.scope", NONE, NONE, "google-chrome"},
        UnitCase{"app-firefox\\x2desr-1a2b3c.scope", NONE, NONE, "firefox-esr"},
        UnitCase{"app-gnome-slack.scope", NONE, NONE, "slack"},
        UnitCase{"app-org.kde.konsole@4f2a.service", NONE, NONE, "org.kde.konsole"},
        UnitCase{"app-kde-org.kde.dolphin.service", NONE, NONE, "org.kde.dolphin"},
        UnitCase{"app-a-b-c-d.scope", NONE, NONE, NONE},
        UnitCase{"app-gnome-bad\\x2.scope", NONE, NONE, NONE},
        UnitCase{"session-2.scope", NONE, NONE, NONE},
        UnitCase{"user@1000.service", NONE, NONE, NONE}, UnitCase{"app.slice", NONE, NONE, NONE}));

TEST(Environ, ValueOfOneVariable) {
  // The s suffix keeps the whole text; a conversion from a plain C string would stop at the first
  // NUL.
  const std::string environment = "SNAP=/snap/x\0SNAP_NAME_X=no\0SNAP_NAME=zoom-client\0EMPTY=\0"s;
  EXPECT_EQ(environValue(environment, "SNAP_NAME"), "zoom-client");
  EXPECT_EQ(environValue(environment, "SNAP"), "/snap/x");
  // A variable set to nothing gives an empty text, not NONE.
  EXPECT_EQ(environValue(environment, "EMPTY"), "");
  EXPECT_EQ(environValue(environment, "SNAP_NAM"), NONE);
  EXPECT_EQ(environValue(environment, "HOME"), NONE);
  EXPECT_EQ(environValue("", "HOME"), NONE);
}

// Child processes inherit the environment, so the desktop file speaks only for the process whose
// id stands beside it: 4242 matches, 4243 does not, and without the id variable nothing matches.
TEST(Environ, LaunchedDesktopFileCountsOnlyForTheLaunchedProcess) {
  const std::string launched =
      "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/google-chrome.desktop\0"
      "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s;
  EXPECT_EQ(desktopIdFromEnviron(launched, 4242), "google-chrome");
  EXPECT_EQ(desktopIdFromEnviron(launched, 4243), NONE);
  EXPECT_EQ(desktopIdFromEnviron("GIO_LAUNCHED_DESKTOP_FILE=/a/b.desktop\0"s, 1), NONE);
  // Below an "applications" folder the subfolders become part of the id.
  EXPECT_EQ(desktopIdFromEnviron("GIO_LAUNCHED_DESKTOP_FILE_PID=7\0"
                                 "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/kde4/"
                                 "kate.desktop\0"s,
                                 7),
            "kde4-kate");
  // Outside an "applications" folder only the file's own name counts.
  EXPECT_EQ(desktopIdFromEnviron("GIO_LAUNCHED_DESKTOP_FILE_PID=7\0"
                                 "GIO_LAUNCHED_DESKTOP_FILE=/home/u/Zoom.desktop\0"s,
                                 7),
            "Zoom");
}

TEST(Executable, BaseNameOfTheLink) {
  EXPECT_EQ(executableBasename("/usr/lib/firefox-esr/firefox-esr"), "firefox-esr");
  // Linux adds " (deleted)" to the link when the executable was removed or replaced while running,
  // as a package update does.
  EXPECT_EQ(executableBasename("/opt/zoom/zoom (deleted)"), "zoom");
  EXPECT_EQ(executableBasename("pacat"), "pacat");
  EXPECT_EQ(executableBasename("/usr/bin/"), NONE);
  EXPECT_EQ(executableBasename(""), NONE);
}

// The facts are listed as pid, Flatpak info, cgroup, environment and executable link; what is
// printed when the case fails.
struct ResolveCase {
  const char* what;
  ProcessFacts facts;
  std::optional<std::string> expected;
};

class Resolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolution, TakesTheFirstThatExists) {
  EXPECT_EQ(resolveProcessIdentifier(GetParam().facts), GetParam().expected) << GetParam().what;
}

const std::string CHROME_SCOPE = "0::/app.slice/app-gnome-google\\x2dchrome-9.scope\n";
// Launched as pid 10, so in the cases below pid 10 is the launched process and pid 11 one that
// merely carries its environment.
const std::string LAUNCHED_ZOOM =
    "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/Zoom.desktop\0"
    "GIO_LAUNCHED_DESKTOP_FILE_PID=10\0"s;

// Most cases leave weaker clues in place, which proves the order and not just the parsing: the
// snap environment case would give "google-chrome" if the scope were asked first.
INSTANTIATE_TEST_SUITE_P(
    Order, Resolution,
    ::testing::Values(
        ResolveCase{"flatpak info before everything",
                    {10, "[Application]\nname=com.slack.Slack\n", CHROME_SCOPE, LAUNCHED_ZOOM,
                     "/usr/bin/x"},
                    "com.slack.Slack"},
        ResolveCase{"flatpak scope",
                    {10, NONE, "0::/app-flatpak-us.zoom.Zoom-3.scope\n", LAUNCHED_ZOOM, "/x"},
                    "us.zoom.Zoom"},
        ResolveCase{
            "snap scope", {10, NONE, "0::/snap.slack.slack-1.scope\n", NONE, "/x"}, "slack"},
        ResolveCase{"snap environment",
                    {10, NONE, CHROME_SCOPE, "SNAP_NAME=zoom-client\0"s, "/x"},
                    "zoom-client"},
        ResolveCase{"launch environment before the scope",
                    {10, NONE, CHROME_SCOPE, LAUNCHED_ZOOM, "/x"},
                    "Zoom"},
        ResolveCase{"a child of the launched process: the scope",
                    {11, NONE, CHROME_SCOPE, LAUNCHED_ZOOM, "/x"},
                    "google-chrome"},
        ResolveCase{"the executable last",
                    {11, NONE, "0::/user.slice/session-2.scope\n", LAUNCHED_ZOOM,
                     "/usr/lib/chromium/chromium"},
                    "chromium"},
        ResolveCase{"nothing readable", {11, NONE, NONE, NONE, NONE}, NONE}));

// A fake /proc below a temporary folder.
class ProcTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/proc-tree-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // remove_all deletes symbolic links themselves, not what they point to, so the exe link made in
  // a test is harmless to its target.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Creates the missing parent folders first; streaming a std::string writes its embedded NULs
  // too.
  void write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::filesystem::path root_;
};

TEST_F(ProcTree, ReadsWhatIsThere) {
  write("77/cgroup", CHROME_SCOPE);
  write("77/environ", LAUNCHED_ZOOM);
  std::filesystem::create_directories(root_ / "77/root");
  // The target need not exist, since only the text of the link is compared.
  std::filesystem::create_symlink("/opt/google/chrome/chrome", root_ / "77/exe");
  const ProcessFacts facts = readProcessFacts(77, root_.string());
  EXPECT_EQ(facts.pid, 77);
  EXPECT_EQ(facts.flatpakInfo, NONE);
  EXPECT_EQ(facts.cgroup, CHROME_SCOPE);
  EXPECT_EQ(facts.environment, LAUNCHED_ZOOM);
  EXPECT_EQ(facts.exeLink, "/opt/google/chrome/chrome");
  // LAUNCHED_ZOOM names pid 10 and this is 77, so the scope decides.
  EXPECT_EQ(resolveProcessIdentifier(facts), "google-chrome");
}

// A process can put anything at its root's .flatpak-info; a FIFO there must not block the read.
TEST_F(ProcTree, NeverReadsWhatIsNotARegularFile) {
  std::filesystem::create_directories(root_ / "78/root");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((root_ / "78/root/.flatpak-info").c_str(), 0600), 0);
  // A folder in place of the file covers the other kind of entry that is not a regular file.
  std::filesystem::create_directories(root_ / "78/environ");
  const ProcessFacts facts = readProcessFacts(78, root_.string());
  EXPECT_EQ(facts.flatpakInfo, NONE);
  EXPECT_EQ(facts.environment, NONE);
  EXPECT_EQ(facts.cgroup, NONE);
  EXPECT_EQ(facts.exeLink, NONE);
}

TEST_F(ProcTree, LongEnvironmentIsCutNotRefused) {
  // "A=" and 3 MiB of x make 3145730 bytes, of which the first 1048576 are kept.
  write("79/environ", "A=" + std::string(3 * 1024 * 1024, 'x'));
  const ProcessFacts facts = readProcessFacts(79, root_.string());
  ASSERT_TRUE(facts.environment);
  EXPECT_EQ(facts.environment->size(), 1024U * 1024U);
}

// Process ids start at 1, so 0 and -1 must give empty facts and no identifier.
TEST(ProcFacts, NoProcessBelowOne) {
  const ProcessFacts facts = readProcessFacts(0);
  EXPECT_EQ(facts.cgroup, NONE);
  EXPECT_EQ(facts.exeLink, NONE);
  EXPECT_EQ(resolveProcessIdentifier(readProcessFacts(-1)), NONE);
}

TEST(ProcFacts, ThisProcessIsItsExecutable) {
  const ProcessFacts facts = readProcessFacts(::getpid());
  ASSERT_TRUE(facts.exeLink);
  // This is the name of the test executable itself, so renaming its build target means changing it
  // here.
  EXPECT_EQ(executableBasename(*facts.exeLink), "platform_linux_audio_unit_tests");
  EXPECT_TRUE(facts.cgroup);
  EXPECT_TRUE(facts.environment);
}

}  // namespace
}  // namespace platform::linux_identity
