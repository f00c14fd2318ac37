// The meeting applications and browsers both meeting detectors know: one table from which the
// detectors' defaults and allow list and the Linux identifier mapping are all derived.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

enum class AppKind {
  native,   // a meeting application: its microphone use is a meeting
  browser,  // a web browser: a meeting only on a meeting page, for the log-stream detector
};

// Room for the Linux identifiers of one application; the unused places stay null.
inline constexpr std::size_t MAX_LINUX_IDS = 9;

struct MeetingApp {
  std::string_view bundleId;  // what the programs report as "bundleId"
  std::string_view name;      // the display name reported as "app"
  AppKind kind;
  // The desktop-file ids, Flatpak ids, Snap names and executable names under which Linux knows
  // the application, compared exactly, letter case included: desktop-file ids are
  // case-sensitive ("Zoom" is the desktop-file id of Zoom's package, "zoom" its executable).
  // An identifier that already is the bundle identifier needs no entry. Plain pointers, not
  // std::string_view: g++ 12 cannot use in constant expressions a row that leaves places of a
  // std::string_view array to their defaults.
  std::array<const char*, MAX_LINUX_IDS> linuxIds{};
};

// In the order of the detectors' tables: the native applications first, then the browsers.
inline constexpr auto MEETING_APPS = std::to_array<MeetingApp>({
    // Zoom: the desktop-file id of its package, its executable, its Flatpak id, its Snap name.
    {"us.zoom.xos", "Zoom", AppKind::native, {"Zoom", "zoom", "us.zoom.Zoom", "zoom-client"}},
    // Microsoft Teams: the retired Linux package, and the widely used Teams client for Linux.
    {"com.microsoft.teams2",
     "Microsoft Teams",
     AppKind::native,
     {"teams", "teams-insiders", "teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux"}},
    // Webex: its desktop-file id and the executable that captures.
    {"com.cisco.webexmeetingsapp", "Webex", AppKind::native, {"webex", "CiscoCollabHost"}},
    {"com.tinyspeck.slackmacgap", "Slack", AppKind::native, {"slack", "com.slack.Slack"}},
    // WhatsApp has no Linux build of its own; these are the common desktop clients.
    {"net.whatsapp.WhatsApp",
     "WhatsApp",
     AppKind::native,
     {"whatsapp", "whatsapp-for-linux", "whatsapp-desktop-linux",
      "com.github.eneshecan.WhatsAppForLinux", "com.rtosta.zapzap"}},
    // Chromium is the open build of Chrome and counts as Chrome.
    {"com.google.Chrome",
     "Chrome",
     AppKind::browser,
     {"google-chrome", "google-chrome-stable", "google-chrome-beta", "google-chrome-unstable",
      "chrome", "chromium", "chromium-browser", "chromium_chromium", "org.chromium.Chromium"}},
    // Firefox ESR counts as Firefox.
    {"org.mozilla.firefox",
     "Firefox",
     AppKind::browser,
     {"firefox", "firefox-esr", "firefox_firefox", "firefox-bin"}},
    {"company.thebrowser.Browser", "Arc", AppKind::browser},
    {"company.thebrowser.dia", "Dia", AppKind::browser},
    {"com.apple.Safari", "Safari", AppKind::browser},
    {"com.brave.Browser",
     "Brave",
     AppKind::browser,
     {"brave-browser", "brave-browser-beta", "brave-browser-nightly", "brave", "brave_brave"}},
    {"com.microsoft.edgemac",
     "Microsoft Edge",
     AppKind::browser,
     {"microsoft-edge", "microsoft-edge-stable", "microsoft-edge-beta", "microsoft-edge-dev",
      "msedge", "com.microsoft.Edge"}},
    {"ai.perplexity.comet", "Comet", AppKind::browser},
    {"com.operasoftware.Opera",
     "Opera",
     AppKind::browser,
     {"opera", "opera-beta", "com.opera.Opera"}},
    // Vivaldi: desktop-file ids and the executable.
    {"com.vivaldi.Vivaldi",
     "Vivaldi",
     AppKind::browser,
     {"vivaldi-stable", "vivaldi-snapshot", "vivaldi", "vivaldi-bin"}},
    // Zen Browser: a Flatpak id may not hold "-", so its Flatpak id differs from its own.
    {"app.zen-browser.zen",
     "Zen Browser",
     AppKind::browser,
     {"app.zen_browser.zen", "zen", "zen-browser"}},
    {"com.kagi.kagimacOS", "Orion", AppKind::browser},
    {"com.openai.atlas", "ChatGPT Atlas", AppKind::browser},
});

// The number of applications of one kind.
constexpr std::size_t countOfKind(std::span<const MeetingApp> apps, AppKind kind) {
  std::size_t count = 0;
  for (const MeetingApp& app : apps)
    count += app.kind == kind ? 1 : 0;
  return count;
}

// The number of Linux identifiers of all the applications.
constexpr std::size_t countOfLinuxIds(std::span<const MeetingApp> apps) {
  std::size_t count = 0;
  for (const MeetingApp& app : apps) {
    for (const char* id : app.linuxIds)
      count += id == nullptr ? 0 : 1;
  }
  return count;
}

// The bundle identifiers of the applications of one kind, in table order.
template <AppKind KIND>
constexpr auto bundleIdsOfKind() {
  std::array<std::string_view, countOfKind(MEETING_APPS, KIND)> ids{};
  std::size_t next = 0;
  for (const MeetingApp& app : MEETING_APPS) {
    if (app.kind == KIND) ids[next++] = app.bundleId;
  }
  return ids;
}

// How often an identifier is listed among the applications: as a bundle identifier and as a
// Linux identifier.
struct Listings {
  std::size_t asBundleId = 0;
  std::size_t asLinuxId = 0;
};

constexpr Listings listingsOf(std::span<const MeetingApp> apps, std::string_view id) {
  Listings listings;
  for (const MeetingApp& app : apps) {
    listings.asBundleId += app.bundleId == id ? 1 : 0;
    for (const char* linuxId : app.linuxIds) {
      listings.asLinuxId += linuxId != nullptr && linuxId == id ? 1 : 0;
    }
  }
  return listings;
}

// True when no bundle identifier is listed twice, and no Linux identifier is listed twice or
// equals a bundle identifier: then a mapping from Linux identifiers to bundle identifiers is a
// function, and mapping a bundle identifier again leaves it as it is.
constexpr bool identifiersAreUnique(std::span<const MeetingApp> apps) {
  for (const MeetingApp& app : apps) {
    const Listings own = listingsOf(apps, app.bundleId);
    if (own.asBundleId != 1 || own.asLinuxId != 0) return false;
    for (const char* linuxId : app.linuxIds) {
      if (linuxId == nullptr) continue;
      const Listings other = listingsOf(apps, linuxId);
      if (other.asBundleId != 0 || other.asLinuxId != 1) return false;
    }
  }
  return true;
}

static_assert(identifiersAreUnique(MEETING_APPS));

}  // namespace platform
