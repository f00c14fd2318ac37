// The identifiers under which Linux knows the meeting applications and browsers, mapped to the
// bundle identifiers the programs report, so the host sees the same "bundleId" on every system.
#pragma once

#include <array>
#include <string_view>

namespace platform::linux_desktop {

struct KnownIdentifier {
  std::string_view linuxId;   // a desktop-file id, Flatpak id, Snap name or executable name
  std::string_view bundleId;  // what the programs' own tables call the application
};

// Compared exactly, letter case included: desktop-file ids are case-sensitive ("Zoom" is the
// desktop-file id of Zoom's package, "zoom" its executable). An identifier that already is a
// bundle identifier of the programs' tables needs no entry. Chromium is the open build of
// Chrome and counts as Chrome; Firefox ESR counts as Firefox.
inline constexpr auto KNOWN_IDENTIFIERS = std::to_array<KnownIdentifier>({
    // Zoom: the desktop-file id of its package, its executable, its Flatpak id, its Snap name.
    {"Zoom", "us.zoom.xos"},
    {"zoom", "us.zoom.xos"},
    {"us.zoom.Zoom", "us.zoom.xos"},
    {"zoom-client", "us.zoom.xos"},
    // Microsoft Teams: the retired Linux package, and the widely used Teams client for Linux.
    {"teams", "com.microsoft.teams2"},
    {"teams-insiders", "com.microsoft.teams2"},
    {"teams-for-linux", "com.microsoft.teams2"},
    {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2"},
    // Webex: its desktop-file id and the executable that captures.
    {"webex", "com.cisco.webexmeetingsapp"},
    {"CiscoCollabHost", "com.cisco.webexmeetingsapp"},
    // Slack.
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
    // WhatsApp has no Linux build of its own; these are the common desktop clients.
    {"whatsapp", "net.whatsapp.WhatsApp"},
    {"whatsapp-for-linux", "net.whatsapp.WhatsApp"},
    {"whatsapp-desktop-linux", "net.whatsapp.WhatsApp"},
    {"com.github.eneshecan.WhatsAppForLinux", "net.whatsapp.WhatsApp"},
    {"com.rtosta.zapzap", "net.whatsapp.WhatsApp"},
    // Chrome and Chromium.
    {"google-chrome", "com.google.Chrome"},
    {"google-chrome-stable", "com.google.Chrome"},
    {"google-chrome-beta", "com.google.Chrome"},
    {"google-chrome-unstable", "com.google.Chrome"},
    {"chrome", "com.google.Chrome"},
    {"chromium", "com.google.Chrome"},
    {"chromium-browser", "com.google.Chrome"},
    {"chromium_chromium", "com.google.Chrome"},
    {"org.chromium.Chromium", "com.google.Chrome"},
    // Firefox and Firefox ESR.
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"firefox_firefox", "org.mozilla.firefox"},
    {"firefox-bin", "org.mozilla.firefox"},
    // Brave.
    {"brave-browser", "com.brave.Browser"},
    {"brave-browser-beta", "com.brave.Browser"},
    {"brave-browser-nightly", "com.brave.Browser"},
    {"brave", "com.brave.Browser"},
    {"brave_brave", "com.brave.Browser"},
    // Microsoft Edge.
    {"microsoft-edge", "com.microsoft.edgemac"},
    {"microsoft-edge-stable", "com.microsoft.edgemac"},
    {"microsoft-edge-beta", "com.microsoft.edgemac"},
    {"microsoft-edge-dev", "com.microsoft.edgemac"},
    {"msedge", "com.microsoft.edgemac"},
    {"com.microsoft.Edge", "com.microsoft.edgemac"},
    // Opera.
    {"opera", "com.operasoftware.Opera"},
    {"opera-beta", "com.operasoftware.Opera"},
    {"com.opera.Opera", "com.operasoftware.Opera"},
    // Vivaldi: desktop-file ids and the executable.
    {"vivaldi-stable", "com.vivaldi.Vivaldi"},
    {"vivaldi-snapshot", "com.vivaldi.Vivaldi"},
    {"vivaldi", "com.vivaldi.Vivaldi"},
    {"vivaldi-bin", "com.vivaldi.Vivaldi"},
    // Zen Browser: a Flatpak id may not hold "-", so its Flatpak id differs from its own.
    {"app.zen_browser.zen", "app.zen-browser.zen"},
    {"zen", "app.zen-browser.zen"},
    {"zen-browser", "app.zen-browser.zen"},
});

// The bundle identifier a Linux identifier stands for; any other identifier is its own.
constexpr std::string_view bundleIdentifierFor(std::string_view linuxId) {
  for (const KnownIdentifier& known : KNOWN_IDENTIFIERS) {
    if (known.linuxId == linuxId) return known.bundleId;
  }
  return linuxId;
}

}  // namespace platform::linux_desktop
