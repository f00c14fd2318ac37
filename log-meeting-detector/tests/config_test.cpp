// Tests of the command line and the configuration: defaults, and each key on its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/config.h"

namespace earshot {
namespace {

// Both maps are compared whole, so an entry that is added, lost or renamed fails the test even
// when the rest still match. The order in which the pairs are written here does not matter,
// because a std::map sorts by its key, the bundle identifier.
TEST(DefaultConfig, HoldsTheDefaultTablesWordForWord) {
  const Config config = defaultConfig();
  EXPECT_EQ(config.apps, (std::map<std::string, std::string>{
                             {"us.zoom.xos", "Zoom"},
                             {"com.microsoft.teams2", "Microsoft Teams"},
                             {"com.cisco.webexmeetingsapp", "Webex"},
                             {"com.tinyspeck.slackmacgap", "Slack"},
                             {"net.whatsapp.WhatsApp", "WhatsApp"},
                         }));
  EXPECT_EQ(config.browsers, (std::map<std::string, std::string>{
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
                             }));
  // Unlike the two maps, this is a vector, so the order of the patterns is part of what is
  // checked. The three fields are host, platform and requirePath, and only the Google Meet entry
  // has requirePath set. Two hosts may share one platform name, as the Microsoft Teams entries do.
  EXPECT_EQ(config.urlPatterns, (std::vector<URLPattern>{
                                    {"meet.google.com", "Google Meet", true},
                                    {"zoom.us", "Zoom", false},
                                    {"teams.microsoft.com", "Microsoft Teams", false},
                                    {"teams.live.com", "Microsoft Teams", false},
                                    {"webex.com", "Webex", false},
                                    {"app.slack.com", "Slack", false},
                                }));
  // Both defaults are in milliseconds: 5 seconds before a start counts and 8 seconds of grace
  // after a stop.
  EXPECT_EQ(config.startCooldownMs, 5000);
  EXPECT_EQ(config.stopGraceMs, 8000);
}

struct CommandLineCase {
  // Becomes the last part of the test's name through the lambda at the end of the suite, so it
  // must be unique within the suite and hold only letters, digits and underscores.
  const char* name;
  // The whole argument list with the program name at index 0, as main would receive it, except in
  // the two cases that leave the name out.
  std::vector<std::string> args;
  bool verbose;
  // std::nullopt means that no word followed a --config. It differs from a text that is present
  // but useless, which is still handed on as it stands.
  std::optional<std::string> configText;
};

class CommandLineParsing : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineParsing, FindsVerboseAndTheFirstConfig) {
  const CommandLine commandLine = parseCommandLine(GetParam().args);
  EXPECT_EQ(commandLine.verbose, GetParam().verbose);
  EXPECT_EQ(commandLine.configText, GetParam().configText);
}

// The two options are looked for independently. In `--config --verbose` the second word is taken
// as the configuration text and also switches verbose on, so both results are set. A --config with
// nothing after it gives no text, and a second --config changes nothing, whether or not a word
// follows it. Matching is exact: `-v`, `--Verbose` and `--config=x` all have no effect. The last
// two cases pin down that index 0 is not skipped and that an empty list does not fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParsing,
    ::testing::Values(
        CommandLineCase{"nothing", {"earshot-monitor"}, false, std::nullopt},
        CommandLineCase{"verbose", {"earshot-monitor", "--verbose"}, true, std::nullopt},
        CommandLineCase{
            "verboseAfterConfig", {"earshot-monitor", "--config", "{}", "--verbose"}, true, "{}"},
        CommandLineCase{
            "configLast", {"earshot-monitor", "--verbose", "--config"}, true, std::nullopt},
        CommandLineCase{"onlyTheFirstConfigCounts",
                        {"earshot-monitor", "--config", "{\"a\":1}", "--config", "{}"},
                        false,
                        "{\"a\":1}"},
        CommandLineCase{"firstConfigLastLaterIgnored",
                        {"earshot-monitor", "--config", "x", "--config"},
                        false,
                        "x"},
        CommandLineCase{"configTakesTheNextWordWhateverItIs",
                        {"earshot-monitor", "--config", "--verbose"},
                        true,
                        "--verbose"},
        CommandLineCase{"otherArgumentsIgnored",
                        {"earshot-monitor", "-v", "--Verbose", "--config=x", "stream"},
                        false,
                        std::nullopt},
        CommandLineCase{"indexZeroIsScannedToo", {"--verbose"}, true, std::nullopt},
        CommandLineCase{"empty", {}, false, std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What a configuration text changes, starting from the defaults.
struct ConfigCase {
  const char* name;
  // std::nullopt stands for no configuration given at all, the same value that the command line
  // yields without a usable --config.
  std::optional<std::string> text;
  // Edits a copy of the defaults into the expected result. Leaving it empty states that the text
  // must change nothing.
  std::function<void(Config&)> expectedChange;
};

class ConfigLoading : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigLoading, AppliesEachKeyOnItsOwn) {
  // Starting from the defaults means a case names only what differs, and it stays valid when a
  // default that it does not touch is changed.
  Config expected = defaultConfig();
  // The check is needed because calling an empty std::function throws std::bad_function_call, and
  // many cases leave it empty.
  if (GetParam().expectedChange) GetParam().expectedChange(expected);
  // The whole Config is compared, so a key that wrongly alters a neighbouring field fails as well
  // as one that is not applied.
  EXPECT_EQ(loadConfig(GetParam().text), expected);
}

// A text that is not one complete JSON object leaves every default in place, even when a valid
// object comes before the trailing garbage. Within an object each key stands alone: in
// `goodKeysApplyBesideBadOnes` the grace becomes 100 while the wrongly typed apps and cooldown
// keep their defaults. Tables are replaced and never merged, so an empty table clears the
// defaults. One non-string value rejects a whole apps or browsers table. Numbers are not range
// checked, so -1 and 2.5 pass through, but a boolean or a quoted number does not count as a
// number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLoading,
    ::testing::Values(
        ConfigCase{"absent", std::nullopt, {}}, ConfigCase{"notJson", "{apps: 1}", {}},
        ConfigCase{"emptyText", "", {}},
        ConfigCase{"notAnObject", R"([{"startCooldownMs": 1}])", {}},
        ConfigCase{"aNumber", "42", {}},
        ConfigCase{"trailingGarbage", R"({"startCooldownMs": 1} x)", {}},
        ConfigCase{"emptyObject", "{}", {}},
        ConfigCase{"unknownKeysIgnored", R"({"verbose": true, "pollMs": 3})", {}},
        ConfigCase{"emptyUrlPatterns", R"({"urlPatterns": []})",
                   [](Config& c) { c.urlPatterns.clear(); }},
        ConfigCase{"urlPatternWithoutPlatformSkipped",
                   R"({"urlPatterns": [{"host": "a.com", "platform": "A"},
                                       {"host": "b.com"},
                                       {"host": "c.com", "platform": "C", "requirePath": true}]})",
                   [](Config& c) {
                     // The entry for b.com has no platform and is dropped alone, while its
                     // neighbours stay in their order. The missing requirePath of a.com becomes
                     // false.
                     c.urlPatterns = {{"a.com", "A", false}, {"c.com", "C", true}};
                   }},
        ConfigCase{"urlPatternFieldsOfWrongTypeSkipOrDefault",
                   R"({"urlPatterns": [{"host": 1, "platform": "A"},
                                       {"host": "b.com", "platform": null},
                                       {"host": "d.com", "platform": "D", "requirePath": "yes"},
                                       {"host": "e.com", "platform": "E", "requirePath": 1}]})",
                   [](Config& c) {
                     // A host or platform of the wrong type drops its entry, but a wrong
                     // requirePath only falls back to false: neither "yes" nor 1 is taken as true.
                     // This is milder than an element that is no object at all, which makes the
                     // next case keep the full default list.
                     c.urlPatterns = {{"d.com", "D", false}, {"e.com", "E", false}};
                   }},
        ConfigCase{"urlPatternsWithANonObjectKeepDefaults",
                   R"({"urlPatterns": [{"host": "a.com", "platform": "A"}, "b.com"]})",
                   {}},
        ConfigCase{"urlPatternsNotAnArray", R"({"urlPatterns": {"host": "a.com"}})", {}},
        ConfigCase{"appsReplacedEntirely", R"({"apps": {"com.example.call": "Call"}})",
                   [](Config& c) {
                     c.apps = {{"com.example.call", "Call"}};
                   }},
        ConfigCase{"emptyAppsObject", R"({"apps": {}})", [](Config& c) { c.apps.clear(); }},
        ConfigCase{"appsWithOneNonStringKeepDefaults",
                   R"({"apps": {"com.example.call": "Call", "com.example.other": 2}})",
                   {}},
        ConfigCase{"appsNotAnObject", R"({"apps": ["us.zoom.xos"]})", {}},
        ConfigCase{"browsersReplacedEntirely", R"({"browsers": {"com.example.web": "Web"}})",
                   [](Config& c) {
                     c.browsers = {{"com.example.web", "Web"}};
                   }},
        ConfigCase{"browsersWithNullKeepDefaults", R"({"browsers": {"a": null}})", {}},
        ConfigCase{"cooldownNumber", R"({"startCooldownMs": 8000})",
                   [](Config& c) { c.startCooldownMs = 8000; }},
        ConfigCase{"cooldownFraction", R"({"startCooldownMs": 2.5})",
                   [](Config& c) { c.startCooldownMs = 2.5; }},
        ConfigCase{"cooldownNegativeNotRangeChecked", R"({"startCooldownMs": -1})",
                   [](Config& c) { c.startCooldownMs = -1; }},
        ConfigCase{"cooldownStringKeepsDefault", R"({"startCooldownMs": "8000"})", {}},
        ConfigCase{"cooldownBooleanKeepsDefault", R"({"startCooldownMs": true})", {}},
        ConfigCase{"graceNumber", R"({"stopGraceMs": 0})", [](Config& c) { c.stopGraceMs = 0; }},
        ConfigCase{"graceNullKeepsDefault", R"({"stopGraceMs": null})", {}},
        ConfigCase{"goodKeysApplyBesideBadOnes",
                   R"({"apps": 1, "stopGraceMs": 100, "startCooldownMs": "x"})",
                   [](Config& c) { c.stopGraceMs = 100; }},
        ConfigCase{"invalidUtf8Repaired", "{\"apps\": {\"com.example.call\": \"Ca\xFFll\"}}",
                   [](Config& c) {
                     // The single invalid byte FF turns into the three bytes EF BF BD, the UTF-8
                     // form of the replacement character U+FFFD. The letters around it survive and
                     // the table is still accepted.
                     c.apps = {{"com.example.call", "Ca\xEF\xBF\xBDll"}};
                   }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace earshot
