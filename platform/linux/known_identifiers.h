// The identifiers under which Linux knows the meeting applications and browsers, mapped to the
// bundle identifiers the programs report, so the host sees the same "bundleId" on every system.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/meeting_apps.h"

namespace platform::linux_desktop {

struct KnownIdentifier {
  std::string_view linuxId;   // a desktop-file id, Flatpak id, Snap name or executable name
  std::string_view bundleId;  // what the programs' own tables call the application
};

// Every Linux identifier of the meeting table with its application's bundle identifier, in table
// order. Each identifier is listed once and is no bundle identifier (checked where the table is).
inline constexpr auto KNOWN_IDENTIFIERS = [] {
  std::array<KnownIdentifier, countOfLinuxIds(MEETING_APPS)> known{};
  std::size_t next = 0;
  for (const MeetingApp& app : MEETING_APPS) {
    for (const char* linuxId : app.linuxIds) {
      if (linuxId != nullptr) known[next++] = {linuxId, app.bundleId};
    }
  }
  return known;
}();

// The bundle identifier a Linux identifier stands for; any other identifier is its own.
constexpr std::string_view bundleIdentifierFor(std::string_view linuxId) {
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS) {
    if (known.linuxId == linuxId) return known.bundleId;
  }
  return linuxId;
}

}  // namespace platform::linux_desktop
