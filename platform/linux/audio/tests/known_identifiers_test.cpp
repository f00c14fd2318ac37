// Tests of the table that maps Linux identifiers to the programs' bundle identifiers.
#include "platform/linux/known_identifiers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace platform::linux_desktop {
namespace {

// The lookup runs at compile time too, so a table can be checked where it is built.
static_assert(bundleIdentifierFor("google-chrome") == "com.google.Chrome");

struct Mapping {
  std::string_view linuxId;
  std::string_view bundleId;
};

class KnownIdentifierMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(KnownIdentifierMapping, GivesTheBundleIdentifier) {
  EXPECT_EQ(bundleIdentifierFor(GetParam().linuxId), GetParam().bundleId);
}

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

TEST(KnownIdentifiers, EachLinuxIdentifierIsListedOnceAndNeverForItself) {
  std::set<std::string_view> seen;
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS) {
    EXPECT_TRUE(seen.insert(known.linuxId).second) << known.linuxId;
    EXPECT_NE(known.linuxId, known.bundleId);
    EXPECT_FALSE(known.linuxId.empty());
  }
}

// Mapping twice changes nothing: a bundle identifier is never itself a Linux id of the table.
TEST(KnownIdentifiers, MappingIsIdempotent) {
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS) {
    EXPECT_EQ(bundleIdentifierFor(known.bundleId), known.bundleId) << known.linuxId;
  }
}

}  // namespace
}  // namespace platform::linux_desktop
