// Tests of URL matching: hosts with subdomains and capitals, required paths, and addresses
// that do not parse or have no host.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/url_match.h"

namespace earshot {
namespace {

struct MatchCase {
  const char* address;
  std::optional<std::string> platform;
};

class DefaultPatterns : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DefaultPatterns, MatchTheAddress) {
  EXPECT_EQ(matchURL(defaultConfig().urlPatterns, GetParam().address), GetParam().platform);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPatterns,
    ::testing::Values(
        MatchCase{"https://meet.google.com/abc-defg-hij", "Google Meet"},
        MatchCase{"https://meet.google.com/abc-defg-hij?authuser=1#x", "Google Meet"},
        MatchCase{"https://meet.google.com/", std::nullopt},
        MatchCase{"https://meet.google.com", std::nullopt},
        MatchCase{"https://meet.google.com?authuser=1", std::nullopt},
        MatchCase{"https://meet.google.com/#abc", std::nullopt},
        MatchCase{"https://meet.google.com//", "Google Meet"},
        MatchCase{"https://meet.google.com/%61bc", "Google Meet"},
        MatchCase{"https://MEET.Google.COM/abc", "Google Meet"},
        MatchCase{"//meet.google.com/abc", "Google Meet"},
        MatchCase{"https://zoom.us/j/123", "Zoom"}, MatchCase{"https://zoom.us", "Zoom"},
        MatchCase{"https://us02web.zoom.us/j/123?pwd=x", "Zoom"},
        MatchCase{"https://ZOOM.US/", "Zoom"}, MatchCase{"http://user:pw@zoom.us:8080/", "Zoom"},
        MatchCase{"https://notzoom.us/j/1", std::nullopt},
        MatchCase{"https://zoom.us.example.com/j/1", std::nullopt},
        MatchCase{"https://teams.microsoft.com/l/meetup-join/x", "Microsoft Teams"},
        MatchCase{"https://teams.live.com/meet/1", "Microsoft Teams"},
        MatchCase{"https://acme.webex.com/meet/x", "Webex"},
        MatchCase{"https://app.slack.com/huddle/T1/C1", "Slack"},
        MatchCase{"https://slack.com/", std::nullopt}, MatchCase{"about:blank", std::nullopt},
        MatchCase{"meet.google.com/abc", std::nullopt}, MatchCase{"", std::nullopt},
        MatchCase{"https://meet.google.com/a b", std::nullopt},
        MatchCase{"https://meet.google.com/%zz", std::nullopt},
        MatchCase{"https://[::1]/abc", std::nullopt},
        MatchCase{"file:///Users/x/meet.google.com", std::nullopt}));

TEST(MatchURL, ThePatternHostIsComparedWithoutCase) {
  const std::vector<URLPattern> patterns{{"Meet.EXAMPLE.com", "Example", false}};
  EXPECT_EQ(matchURL(patterns, "https://sub.meet.example.COM/"), "Example");
}

TEST(MatchURL, TheFirstMatchingPatternWins) {
  const std::vector<URLPattern> patterns{{"zoom.us", "A", false}, {"us02web.zoom.us", "B", false}};
  EXPECT_EQ(matchURL(patterns, "https://us02web.zoom.us/j/1"), "A");
}

TEST(MatchURL, APatternThatNeedsAPathPassesToTheNextOne) {
  const std::vector<URLPattern> patterns{{"meet.google.com", "Meet", true},
                                         {"google.com", "Google", false}};
  EXPECT_EQ(matchURL(patterns, "https://meet.google.com/"), "Google");
  EXPECT_EQ(matchURL(patterns, "https://meet.google.com/x"), "Meet");
}

TEST(MatchURL, NoPatternsNoMatch) {
  EXPECT_EQ(matchURL({}, "https://meet.google.com/abc"), std::nullopt);
}

TEST(ParseUrl, GivesTheHostAndTheDecodedPath) {
  const auto parts = parseUrl("https://Host.example:8443/a%2Fb/c%20d/?q=1");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->host, "Host.example");
  EXPECT_EQ(parts->path, "/a/b/c d/");
  const auto noAuthority = parseUrl("about:blank");
  ASSERT_TRUE(noAuthority);
  EXPECT_EQ(noAuthority->host, std::nullopt);
  EXPECT_EQ(noAuthority->path, "blank");
}

}  // namespace
}  // namespace earshot
