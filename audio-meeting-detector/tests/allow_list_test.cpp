// Tests of the built-in tables and the rank order of capturing applications.
#include "audio-meeting-detector/allow_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace huddle {
namespace {

// Three checks together pin the table without fixing its order. The size is 18, the 18 identifiers
// are distinct, and each of the 18 distinct expected pairs is found, so no unexpected entry has
// room to hide.
TEST(AllowList, HoldsTheEighteenApplicationsWithTheirNames) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"us.zoom.xos", "Zoom"},
      {"com.microsoft.teams2", "Microsoft Teams"},
      {"com.cisco.webexmeetingsapp", "Webex"},
      {"com.tinyspeck.slackmacgap", "Slack"},
      {"net.whatsapp.WhatsApp", "WhatsApp"},
      {"com.google.Chrome", "Chrome"},
      {"org.mozilla.firefox", "Firefox"},
      {"company.thebrowser.Browser", "Arc"},
      {"company.thebrowser.dia", "Dia"},
      {"com.apple.Safari", "Safari"},
      {"com.brave.Browser", "Brave"},
      {"com.microsoft.edgemac", "Microsoft Edge"},
      {"ai.perplexity.comet", "Comet"},
      {"com.operasoftware.Opera", "Opera"},
      {"com.vivaldi.Vivaldi", "Vivaldi"},
      {"app.zen-browser.zen", "Zen Browser"},
      {"com.kagi.kagimacOS", "Orion"},
      {"com.openai.atlas", "ChatGPT Atlas"},
  };
  ASSERT_EQ(ALLOW_LIST.size(), expected.size());
  std::set<std::string_view> keys;
  for (const AllowedApp& app : ALLOW_LIST)
    keys.insert(app.bundleId);
  // A repeated identifier would shrink the set below 18. It would also make one entry unreachable,
  // since allowedName() stops at the first match.
  EXPECT_EQ(keys.size(), expected.size()) << "bundle identifiers must be unique";
  for (const auto& [bundleId, name] : expected) {
    EXPECT_EQ(allowedName(bundleId), name) << bundleId;
  }
}

// Near misses of allowed identifiers must find nothing: other letter case, a space before or
// after, a shortened identifier, and a helper suffix. A helper process therefore counts only
// through the owning-bundle rule, not through a prefix match here.
TEST(AllowList, MatchesBundleIdentifiersExactly) {
  // The length 12 keeps the trailing NUL after the 11 visible characters. Without it the string
  // would be built only up to the NUL and would equal the allowed "us.zoom.xos".
  for (const std::string& bundleId :
       std::vector<std::string>{"US.ZOOM.XOS", "us.zoom.xos ", " us.zoom.xos", "us.zoom",
                                "com.google.chrome", "com.google.Chrome.helper",
                                "com.microsoft.teams", "", std::string("us.zoom.xos\0", 12)}) {
    EXPECT_EQ(allowedName(bundleId), std::nullopt) << bundleId;
  }
}

// Walks the whole allow list, so a browser wrongly marked native fails just as a native
// application left out does.
TEST(NativePriority, HoldsTheFiveNativeMeetingApplicationsOnly) {
  const std::vector<std::string> natives{"us.zoom.xos", "com.microsoft.teams2",
                                         "com.cisco.webexmeetingsapp", "com.tinyspeck.slackmacgap",
                                         "net.whatsapp.WhatsApp"};
  ASSERT_EQ(NATIVE_PRIORITY.size(), natives.size());
  size_t nativeCount = 0;
  for (const AllowedApp& app : ALLOW_LIST) {
    const bool native = std::find(natives.begin(), natives.end(), app.bundleId) != natives.end();
    EXPECT_EQ(isNativePriority(app.bundleId), native) << app.bundleId;
    // Counts the allow list entries that are native. Reaching 5 shows that every native identifier
    // is on the allow list too; one missing there would otherwise go unnoticed by this loop.
    nativeCount += native ? 1 : 0;
  }
  EXPECT_EQ(nativeCount, natives.size());
  EXPECT_FALSE(isNativePriority("US.ZOOM.XOS"));
}

// Ranks bare identifiers. The names are left blank because ranksBefore() reads only the bundle
// identifier. The list is taken by value so that its strings can be moved out.
std::vector<std::string> ranked(std::vector<std::string> bundleIds) {
  std::vector<DetectedApp> apps;
  for (std::string& bundleId : bundleIds)
    apps.push_back(DetectedApp{std::move(bundleId), ""});
  rankApps(apps);
  std::vector<std::string> order;
  for (const DetectedApp& app : apps)
    order.push_back(app.bundleId);
  return order;
}

struct RankCase {
  std::vector<std::string> given;
  std::vector<std::string> expected;
};

// The first pair is given in both orders, so the result cannot come from the input order alone.
TEST(RankApps, PutsNativeApplicationsFirstThenOrdersByBundleIdentifier) {
  const std::vector<RankCase> cases{
      {{"com.google.Chrome", "us.zoom.xos"}, {"us.zoom.xos", "com.google.Chrome"}},
      {{"us.zoom.xos", "com.google.Chrome"}, {"us.zoom.xos", "com.google.Chrome"}},
      {{"us.zoom.xos", "com.microsoft.teams2"}, {"com.microsoft.teams2", "us.zoom.xos"}},
      // Byte order: upper-case letters sort before lower-case ones.
      {{"company.thebrowser.dia", "company.thebrowser.Browser"},
       {"company.thebrowser.Browser", "company.thebrowser.dia"}},
      // A browser whose identifier sorts first still follows every native application.
      {{"net.whatsapp.WhatsApp", "ai.perplexity.comet", "com.cisco.webexmeetingsapp"},
       {"com.cisco.webexmeetingsapp", "net.whatsapp.WhatsApp", "ai.perplexity.comet"}},
      {{}, {}},
      {{"org.mozilla.firefox"}, {"org.mozilla.firefox"}},
  };
  for (const RankCase& rankCase : cases) {
    EXPECT_EQ(ranked(rankCase.given), rankCase.expected)
        << ::testing::PrintToString(rankCase.given);
  }
}

// Fixes the full order of both groups, so an application added to the table needs its place here
// too. The "com." browsers come before the "company." ones because '.' is a smaller byte than 'p'.
TEST(RankApps, OrdersTheWholeAllowList) {
  std::vector<std::string> all;
  for (const AllowedApp& app : ALLOW_LIST)
    all.emplace_back(app.bundleId);
  const std::vector<std::string> expected{"com.cisco.webexmeetingsapp",
                                          "com.microsoft.teams2",
                                          "com.tinyspeck.slackmacgap",
                                          "net.whatsapp.WhatsApp",
                                          "us.zoom.xos",
                                          "ai.perplexity.comet",
                                          "app.zen-browser.zen",
                                          "com.apple.Safari",
                                          "com.brave.Browser",
                                          "com.google.Chrome",
                                          "com.kagi.kagimacOS",
                                          "com.microsoft.edgemac",
                                          "com.openai.atlas",
                                          "com.operasoftware.Opera",
                                          "com.vivaldi.Vivaldi",
                                          "company.thebrowser.Browser",
                                          "company.thebrowser.dia",
                                          "org.mozilla.firefox"};
  EXPECT_EQ(ranked(all), expected);
  // All identifiers differ, so the order is total and the reversed input must give the same
  // result.
  std::reverse(all.begin(), all.end());
  EXPECT_EQ(ranked(all), expected);
}

// The two "x.same" entries compare equal and differ only in name, which shows which came first. An
// unstable sort would be free to swap them.
TEST(RankApps, KeepsTheOrderOfEqualRanks) {
  std::vector<DetectedApp> apps{{"x.same", "first"}, {"a.other", "other"}, {"x.same", "second"}};
  rankApps(apps);
  EXPECT_EQ(apps, (std::vector<DetectedApp>{
                      {"a.other", "other"}, {"x.same", "first"}, {"x.same", "second"}}));
}

}  // namespace
}  // namespace huddle
