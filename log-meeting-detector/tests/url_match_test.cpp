// Tests of URL matching: hosts with subdomains and capitals, required paths, and addresses
// that do not parse or have no host.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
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

// A pattern host and an address host, each lower-cased label by label by the full Unicode
// rules of the root locale (the address host after percent-decoding), then compared.
struct HostCase {
  const char* patternHost;
  const char* address;
  bool matches;
};

void PrintTo(const HostCase& c, std::ostream* out) {
  *out << c.patternHost << " / " << c.address << (c.matches ? " match" : " no match");
}

class UnicodeHosts : public ::testing::TestWithParam<HostCase> {};

TEST_P(UnicodeHosts, MatchByTheirFullLowerCase) {
  const std::vector<URLPattern> patterns{{GetParam().patternHost, "Room", false}};
  const std::optional<std::string> expected =
      GetParam().matches ? std::optional<std::string>("Room") : std::nullopt;
  EXPECT_EQ(matchURL(patterns, GetParam().address), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnicodeHosts,
    ::testing::Values(
        // É and é, the address's host percent-encoded either way.
        HostCase{"CAF\u00c9.EXAMPLE", "https://caf%C3%A9.example/room", true},
        HostCase{"caf\u00e9.example", "https://CAF%C3%89.EXAMPLE/room", true},
        HostCase{"CAF\u00c9.EXAMPLE", "https://www.caf%C3%A9.example/", true},
        HostCase{"CAF\u00c9.EXAMPLE", "https://cafe.example/room", false},
        // Greek capitals. Each label is lowered on its own: a sigma that ends a label is
        // word-final and lowers to ς, whatever label comes before it.
        HostCase{"\u039a\u0391\u03a6\u0395.example", "https://%CE%BA%CE%B1%CF%86%CE%B5.example/",
                 true},
        HostCase{"\u039f\u0394\u039f\u03a3.example", "https://%CE%BF%CE%B4%CE%BF%CF%82.example/",
                 true},
        HostCase{"\u039f\u0394\u039f\u03a3.example",
                 "https://www.%CE%9F%CE%94%CE%9F%CE%A3.example/", true},
        HostCase{"\u03a3", "https://a.%CE%A3/", true},
        // ẞ lowers to ß; lower-casing does not turn ß into "ss".
        HostCase{"STRA\u1e9eE.example", "https://stra%C3%9Fe.example/", true},
        HostCase{"STRASSE.example", "https://stra%C3%9Fe.example/", false},
        // Root-locale rules: I lowers to i (not dotless ı); İ lowers to i and U+0307.
        HostCase{"ISTANBUL.EXAMPLE", "https://istanbul.example/", true},
        HostCase{"ISTANBUL.EXAMPLE", "https://%C4%B1stanbul.example/", false},
        HostCase{"\u0130STANBUL.EXAMPLE", "https://istanbul.example/", false},
        HostCase{"\u0130STANBUL.EXAMPLE", "https://i%CC%87stanbul.example/", true},
        HostCase{"i\u0307stanbul.example", "https://%C4%B0STANBUL.example/", true},
        // Kelvin sign K lowers to k.
        HostCase{"koom.example", "https://%E2%84%AAOOM.example/", true},
        HostCase{"\u212aOOM.EXAMPLE", "https://koom.example/", true},
        // Ill-formed UTF-8 is compared as bytes, with ASCII letters folded.
        HostCase{"CAF\u00c9.EXAMPLE", "https://caf%E9.example/", false},
        HostCase{"CAF\xe9.EXAMPLE", "https://caf%E9.example/", true},
        HostCase{"CAF\xe9.EXAMPLE", "https://caf%C3%A9.example/", false},
        HostCase{"zoom.us", "https://%FF%FE.zoom.us/", true},
        // Percent-encoded ASCII is decoded before the comparison.
        HostCase{"zoom.us", "https://%5A%4F%4Fm%2Eus/", true}));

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
