// Tests of the table that maps Linux identifiers to the programs' bundle identifiers.
#include "platform/linux/known_identifiers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::linux_desktop {
namespace {

// The lookup runs at compile time too, so a table can be checked where it is built.
static_assert(bundleIdentifierFor("google-chrome") == "com.google.Chrome");

// One expected lookup. The views point into string literals, which live as long as the test
// program.
struct Mapping {
  std::string_view linuxId;
  std::string_view bundleId;
};

// Each Mapping becomes a test of its own, so one wrong identifier does not hide the others.
class KnownIdentifierMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(KnownIdentifierMapping, GivesTheBundleIdentifier) {
  EXPECT_EQ(bundleIdentifierFor(GetParam().linuxId), GetParam().bundleId);
}

// Covers several spellings per program, since desktop files, Flatpak, Snap and executables each
// name it differently: "google-chrome", "chrome" and "org.chromium.Chromium" all give
// "com.google.Chrome". An identifier that is already a bundle identifier must come back as it is.
// "Zoom" and "zoom" both map because the table lists both, while "ZOOM" is in no row and so stays
// "ZOOM".
INSTANTIATE_TEST_SUITE_P(
    DesktopFlatpakSnapAndExecutableIds, KnownIdentifierMapping,
    ::testing::Values(
        Mapping{"google-chrome", "com.google.Chrome"},
        Mapping{"com.google.Chrome", "com.google.Chrome"}, Mapping{"chrome", "com.google.Chrome"},
        Mapping{"chromium", "com.google.Chrome"},
        Mapping{"org.chromium.Chromium", "com.google.Chrome"},
        Mapping{"us.zoom.Zoom", "us.zoom.xos"}, Mapping{"Zoom", "us.zoom.xos"},
        Mapping{"zoom", "us.zoom.xos"}, Mapping{"zoom-client", "us.zoom.xos"},
        Mapping{"org.mozilla.firefox", "org.mozilla.firefox"},
        Mapping{"firefox-esr", "org.mozilla.firefox"}, Mapping{"firefox", "org.mozilla.firefox"},
        Mapping{"microsoft-edge", "com.microsoft.edgemac"},
        Mapping{"msedge", "com.microsoft.edgemac"}, Mapping{"brave-browser", "com.brave.Browser"},
        Mapping{"vivaldi-stable", "com.vivaldi.Vivaldi"},
        Mapping{"opera", "com.operasoftware.Opera"}, Mapping{"slack", "com.tinyspeck.slackmacgap"},
        Mapping{"com.slack.Slack", "com.tinyspeck.slackmacgap"},
        Mapping{"teams-for-linux", "com.microsoft.teams2"},
        Mapping{"webex", "com.cisco.webexmeetingsapp"},
        Mapping{"whatsapp", "net.whatsapp.WhatsApp"},
        Mapping{"app.zen_browser.zen", "app.zen-browser.zen"},
        // Anything else is its own identifier; letter case counts.
        Mapping{"us.zoom.xos", "us.zoom.xos"}, Mapping{"pacat", "pacat"},
        Mapping{"Google-Chrome", "Google-Chrome"}, Mapping{"ZOOM", "ZOOM"}, Mapping{"", ""}));

// The whole table, word for word and in order, so that an identifier lost from the meeting
// table it is derived from fails here.
TEST(KnownIdentifiers, ListsEveryIdentifierOfTheMeetingApplications) {
  // The comparison below covers length, order and both columns, so adding, dropping or moving a
  // row of KNOWN_IDENTIFIERS needs the same change here. Several rows share a bundle identifier;
  // only the left column has to be unique.
  const std::vector<std::pair<std::string_view, std::string_view>> expected{
      {"Zoom", "us.zoom.xos"},
      {"zoom", "us.zoom.xos"},
      {"us.zoom.Zoom", "us.zoom.xos"},
      {"zoom-client", "us.zoom.xos"},
      {"teams", "com.microsoft.teams2"},
      {"teams-insiders", "com.microsoft.teams2"},
      {"teams-for-linux", "com.microsoft.teams2"},
      {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2"},
      {"webex", "com.cisco.webexmeetingsapp"},
      {"CiscoCollabHost", "com.cisco.webexmeetingsapp"},
      {"slack", "com.tinyspeck.slackmacgap"},
      {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
      {"whatsapp", "net.whatsapp.WhatsApp"},
      {"whatsapp-for-linux", "net.whatsapp.WhatsApp"},
      {"whatsapp-desktop-linux", "net.whatsapp.WhatsApp"},
      {"com.github.eneshecan.WhatsAppForLinux", "net.whatsapp.WhatsApp"},
      {"com.rtosta.zapzap", "net.whatsapp.WhatsApp"},
      {"google-chrome", "com.google.Chrome"},
      {"google-chrome-stable", "com.google.Chrome"},
      {"google-chrome-beta", "com.google.Chrome"},
      {"google-chrome-unstable", "com.google.Chrome"},
      {"chrome", "com.google.Chrome"},
      {"chromium", "com.google.Chrome"},
      {"chromium-browser", "com.google.Chrome"},
      {"chromium_chromium", "com.google.Chrome"},
      {"org.chromium.Chromium", "com.google.Chrome"},
      {"firefox", "org.mozilla.firefox"},
      {"firefox-esr", "org.mozilla.firefox"},
      {"firefox_firefox", "org.mozilla.firefox"},
      {"firefox-bin", "org.mozilla.firefox"},
      {"brave-browser", "com.brave.Browser"},
      {"brave-browser-beta", "com.brave.Browser"},
      {"brave-browser-nightly", "com.brave.Browser"},
      {"brave", "com.brave.Browser"},
      {"brave_brave", "com.brave.Browser"},
      {"microsoft-edge", "com.microsoft.edgemac"},
      {"microsoft-edge-stable", "com.microsoft.edgemac"},
      {"microsoft-edge-beta", "com.microsoft.edgemac"},
      {"microsoft-edge-dev", "com.microsoft.edgemac"},
      {"msedge", "com.microsoft.edgemac"},
      {"com.microsoft.Edge", "com.microsoft.edgemac"},
      {"opera", "com.operasoftware.Opera"},
      {"opera-beta", "com.operasoftware.Opera"},
      {"com.opera.Opera", "com.operasoftware.Opera"},
      {"vivaldi-stable", "com.vivaldi.Vivaldi"},
      {"vivaldi-snapshot", "com.vivaldi.Vivaldi"},
      {"vivaldi", "com.vivaldi.Vivaldi"},
      {"vivaldi-bin", "com.vivaldi.Vivaldi"},
      {"app.zen_browser.zen", "app.zen-browser.zen"},
      {"zen", "app.zen-browser.zen"},
      {"zen-browser", "app.zen-browser.zen"},
  };
  // The rows are copied into pairs because pairs compare with == and can be printed by GoogleTest,
  // which then shows the differing rows.
  std::vector<std::pair<std::string_view, std::string_view>> listed;
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS)
    listed.emplace_back(known.linuxId, known.bundleId);
  EXPECT_EQ(listed, expected);
}

// Guards the shape of the table rather than its content. Two rows with the same Linux identifier
// could name two different programs, and the answer would then hang on how the table is searched.
TEST(KnownIdentifiers, EachLinuxIdentifierIsListedOnceAndNeverForItself) {
  std::set<std::string_view> seen;
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS) {
    // insert() gives false in second when the identifier is already in the set; the message then
    // names the repeated one.
    EXPECT_TRUE(seen.insert(known.linuxId).second) << known.linuxId;
    // A row that maps an identifier to itself would add nothing, since an identifier outside the
    // table already maps to itself.
    EXPECT_NE(known.linuxId, known.bundleId);
    // An empty identifier has to stay empty, as the last Mapping above expects; a row for it would
    // give every nameless program a bundle identifier.
    EXPECT_FALSE(known.linuxId.empty());
  }
}

// Mapping twice changes nothing: a bundle identifier is never itself a Linux id of the table.
TEST(KnownIdentifiers, MappingIsIdempotent) {
  // The check against self-mapping above compares the two columns of one row only. This one
  // catches chains across rows: if one row gave "com.google.Chrome" and another listed
  // "com.google.Chrome" as a Linux identifier, a second lookup would change the result of the
  // first. The message prints the Linux identifier, because the bundle identifier can stand in
  // many rows and would not tell which one failed.
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS) {
    EXPECT_EQ(bundleIdentifierFor(known.bundleId), known.bundleId) << known.linuxId;
  }
}

}  // namespace
}  // namespace platform::linux_desktop
