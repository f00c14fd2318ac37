// The detector's command line and its configuration, with the default tables.
#include "log-meeting-detector/config.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "log-meeting-detector/text.h"
#include "platform/meeting_apps.h"

namespace earshot {
namespace {

using nlohmann::json;

// The bundle identifiers and display names of the meeting table's applications of one kind:
// the native meeting applications are the default `apps`, the browsers the default `browsers`.
std::map<std::string, std::string> defaultNames(platform::AppKind kind) {
  std::map<std::string, std::string> names;
  for (const platform::MeetingApp& app : platform::MEETING_APPS) {
    if (app.kind == kind) names.emplace(app.bundleId, app.name);
  }
  return names;
}

// The default tables hold five native meeting applications and thirteen browsers.
static_assert(platform::countOfKind(platform::MEETING_APPS, platform::AppKind::native) == 5);
static_assert(platform::countOfKind(platform::MEETING_APPS, platform::AppKind::browser) == 13);

const std::vector<URLPattern> DEFAULT_URL_PATTERNS = {
    {"meet.google.com", "Google Meet", true},
    {"zoom.us", "Zoom", false},
    {"teams.microsoft.com", "Microsoft Teams", false},
    {"teams.live.com", "Microsoft Teams", false},
    {"webex.com", "Webex", false},
    {"app.slack.com", "Slack", false},
};

// An object whose values are all strings, as a map; anything else is absent.
std::optional<std::map<std::string, std::string>> stringMap(const json& value) {
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, std::string> result;
  for (const auto& [key, entry] : value.items()) {
    if (!entry.is_string()) return std::nullopt;
    result.emplace(key, entry.get<std::string>());
  }
  return result;
}

// An array whose elements are all objects, as patterns; elements without a string "host" and
// a string "platform" are skipped. Anything else is absent.
std::optional<std::vector<URLPattern>> urlPatterns(const json& value) {
  if (!value.is_array()) return std::nullopt;
  const bool allObjects =
      std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_object(); });
  if (!allObjects) return std::nullopt;
  std::vector<URLPattern> result;
  for (const json& element : value) {
    const auto host = element.find("host");
    const auto platformName = element.find("platform");
    if (host == element.end() || !host->is_string()) continue;
    if (platformName == element.end() || !platformName->is_string()) continue;
    const auto requirePath = element.find("requirePath");
    const bool required =
        requirePath != element.end() && requirePath->is_boolean() && requirePath->get<bool>();
    result.push_back({host->get<std::string>(), platformName->get<std::string>(), required});
  }
  return result;
}

std::optional<double> number(const json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// The member's value converted by `convert`, or none when the key is missing.
template <typename Convert>
auto member(const json& object, const char* key, Convert convert) -> decltype(convert(object)) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  return convert(*found);
}

std::optional<json> parseObject(const std::string& text) {
  try {
    json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Config defaultConfig() {
  return Config{defaultNames(platform::AppKind::native), defaultNames(platform::AppKind::browser),
                DEFAULT_URL_PATTERNS, 5000, 8000};
}

Config loadConfig(const std::optional<std::string>& text) {
  Config config = defaultConfig();
  if (!text) return config;
  // Arguments are bytes; the JSON reader wants UTF-8, as the argument text would be on a
  // system that hands out arguments as Unicode strings.
  const auto parsed = parseObject(repairUtf8(*text));
  if (!parsed) return config;
  if (auto apps = member(*parsed, "apps", stringMap)) config.apps = std::move(*apps);
  if (auto browsers = member(*parsed, "browsers", stringMap)) {
    config.browsers = std::move(*browsers);
  }
  if (auto patterns = member(*parsed, "urlPatterns", urlPatterns)) {
    config.urlPatterns = std::move(*patterns);
  }
  if (auto cooldown = member(*parsed, "startCooldownMs", number)) {
    config.startCooldownMs = *cooldown;
  }
  if (auto grace = member(*parsed, "stopGraceMs", number)) config.stopGraceMs = *grace;
  return config;
}

CommandLine parseCommandLine(std::span<const std::string> args) {
  CommandLine commandLine;
  commandLine.verbose = std::find(args.begin(), args.end(), "--verbose") != args.end();
  const auto config = std::find(args.begin(), args.end(), "--config");
  if (config != args.end() && std::next(config) != args.end()) {
    commandLine.configText = *std::next(config);
  }
  return commandLine;
}

}  // namespace earshot
