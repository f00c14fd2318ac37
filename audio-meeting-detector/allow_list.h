// The built-in meeting applications and browsers, and the rank order of those capturing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/meeting_apps.h"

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
// meeting applications and the browsers, whatever page a browser shows. So it is the whole
// meeting table; its size is fixed here so that a table of another size fails to build.
inline constexpr std::array<AllowedApp, 18> ALLOW_LIST = [] {
  std::array<AllowedApp, platform::MEETING_APPS.size()> allowed{};
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    allowed[i] = {platform::MEETING_APPS[i].bundleId, platform::MEETING_APPS[i].name};
  }
  return allowed;
}();

// The native meeting applications: they rank before the browsers.
inline constexpr std::array<std::string_view, 5> NATIVE_PRIORITY =
    platform::bundleIdsOfKind<platform::AppKind::native>();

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
