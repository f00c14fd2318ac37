// Tests of the meeting table's checks and derivations, on the table and on small broken ones.
#include "platform/meeting_apps.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace platform {
namespace {

// Checks the uniqueness test, the counts and the lists per kind that are derived from the meeting
// table. The functions that take a list of applications run on small made-up ones as well as on
// MEETING_APPS, so each kind of clash can be shown alone. Bundle and Linux identifiers share one
// name space, within an application and across them. The last test ties the lists per kind back to
// positions in the table.
struct UniquenessCase {
  const char* what;
  std::vector<MeetingApp> apps;
  bool unique;
};

TEST(MeetingApps, IdentifiersMustBeUnique) {
  // Where the last member is left out, the application has no Linux identifiers.
  const std::vector<UniquenessCase> cases{
      {"the table", {MEETING_APPS.begin(), MEETING_APPS.end()}, true},
      {"no applications", {}, true},
      {"distinct",
       {{"a.app", "A", AppKind::native, {"a", "a-bin"}}, {"b.app", "B", AppKind::browser, {"b"}}},
       true},
      {"a bundle identifier twice",
       {{"a.app", "A", AppKind::native}, {"a.app", "Other", AppKind::browser}},
       false},
      {"a Linux identifier in two applications",
       {{"a.app", "A", AppKind::native, {"a"}}, {"b.app", "B", AppKind::browser, {"x", "a"}}},
       false},
      {"a Linux identifier twice in one application",
       {{"a.app", "A", AppKind::native, {"a", "b", "a"}}},
       false},
      {"a Linux identifier that is another's bundle identifier",
       {{"a.app", "A", AppKind::native, {"b.app"}}, {"b.app", "B", AppKind::browser}},
       false},
      {"a Linux identifier that is its own bundle identifier",
       {{"a.app", "A", AppKind::native, {"a.app"}}},
       false},
  };
  for (const UniquenessCase& uniqueness : cases) {
    EXPECT_EQ(identifiersAreUnique(uniqueness.apps), uniqueness.unique) << uniqueness.what;
  }
}

TEST(MeetingApps, CountsKindsAndLinuxIdentifiers) {
  const std::vector<MeetingApp> apps{{"a.app", "A", AppKind::native, {"a", "a-bin"}},
                                     {"b.app", "B", AppKind::browser},
                                     {"c.app", "C", AppKind::browser, {"c"}}};
  EXPECT_EQ(countOfKind(apps, AppKind::native), 1u);
  EXPECT_EQ(countOfKind(apps, AppKind::browser), 2u);
  // Counts identifiers, not applications that have them: 2 + 0 + 1 = 3.
  EXPECT_EQ(countOfLinuxIds(apps), 3u);
  // Holds only while each table entry is of one of these two kinds.
  EXPECT_EQ(
      countOfKind(MEETING_APPS, AppKind::native) + countOfKind(MEETING_APPS, AppKind::browser),
      MEETING_APPS.size());
}

// The native applications come first, so a list in table order ranks them before the browsers.
TEST(MeetingApps, ListsTheNativeApplicationsFirst) {
  const auto natives = bundleIdsOfKind<AppKind::native>();
  const auto browsers = bundleIdsOfKind<AppKind::browser>();
  // Must hold before the loops, which would otherwise index past the table's end.
  ASSERT_EQ(natives.size() + browsers.size(), MEETING_APPS.size());
  for (std::size_t i = 0; i < natives.size(); ++i) {
    EXPECT_EQ(natives[i], MEETING_APPS[i].bundleId);
  }
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    // Browsers start where the natives end: after three natives, browsers[0] must be table entry
    // 3.
    EXPECT_EQ(browsers[i], MEETING_APPS[natives.size() + i].bundleId);
  }
}

}  // namespace
}  // namespace platform
