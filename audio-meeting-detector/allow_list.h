// The built-in meeting applications and browsers, and the rank order of those capturing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace huddle {

// One application that captures audio, identified by its bundle identifier.
struct DetectedApp {
  std::string bundleId;
  std::string name;  // the display name from ALLOW_LIST
  friend bool operator==(const DetectedApp&, const DetectedApp&) = default;
};

struct AllowedApp {
  std::string_view bundleId;
  std::string_view name;
};

// Every application that counts as a meeting application when it captures input: the native
// meeting applications and the browsers, whatever page a browser shows.
inline constexpr std::array<AllowedApp, 18> ALLOW_LIST{{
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
}};

// The native meeting applications: they rank before the browsers.
inline constexpr std::array<std::string_view, 5> NATIVE_PRIORITY{
    "us.zoom.xos", "com.microsoft.teams2", "com.cisco.webexmeetingsapp",
    "com.tinyspeck.slackmacgap", "net.whatsapp.WhatsApp"};

// The display name of an allowed application; absent when the identifier is not on the list
// (compared exactly, letter case included).
std::optional<std::string_view> allowedName(std::string_view bundleId);

bool isNativePriority(std::string_view bundleId);

// True when `a` ranks before `b`: native applications first, then by bundle identifier in
// byte order within each group.
bool ranksBefore(const DetectedApp& a, const DetectedApp& b);

// Orders the applications by rank; equal ranks keep their order.
void rankApps(std::vector<DetectedApp>& apps);

}  // namespace huddle
