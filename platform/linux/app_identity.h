// Which application a Linux process is: its bundle identifier from what /proc, the window
// system and the installed .desktop files say about it. Pure functions over their texts.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/workspace.h"

namespace platform::linux_desktop {

// What one installed .desktop file says about its application.
struct DesktopEntry {
  std::string id;    // the desktop-file id without ".desktop" ("org.gnome.Calculator")
  std::string path;  // the file
  std::optional<std::string> name;            // "Name", localized
  std::optional<std::string> startupWmClass;  // "StartupWMClass"
  std::optional<std::string> flatpakId;       // "X-Flatpak"
  std::optional<std::string> snapName;        // "X-SnapInstanceName"
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The application identifier of a .desktop file: its path below an "applications" folder with
// "/" turned into "-" and without ".desktop" ("/usr/share/applications/kde4/kate.desktop" gives
// "kde4-kate"); a file outside such a folder gives its base name without ".desktop".
std::string desktopIdOfPath(std::string_view desktopFilePath);

// The bundle identifier an entry stands for: its Flatpak id, else its Snap name, else its id.
const std::string& bundleIdentifierOfEntry(const DesktopEntry& entry);

// The entry whose bundle identifier, desktop-file id or Flatpak id is `identifier`, else the
// first whose bundle identifier the known-identifier table maps to `identifier`.
const DesktopEntry* findEntry(std::span<const DesktopEntry> entries, std::string_view identifier);

// The "name" key of the [Application] group of /proc/PID/root/.flatpak-info.
std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo);

// From the text of /proc/PID/cgroup: the application of the last path component's systemd
// unit. Flatpak runs apps in "app-flatpak-ID-NUMBER.scope"; Snap in "snap.NAME.APP[.UUID].scope";
// desktops launch apps in "app[-LAUNCHER]-ID-RANDOM.scope" or "app[-LAUNCHER]-ID[@RANDOM].service",
// with "-" inside ID escaped as "\x2d".
std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup);
std::optional<std::string> snapNameFromCgroup(std::string_view cgroup);
std::optional<std::string> desktopIdFromCgroup(std::string_view cgroup);

// From the NUL-separated text of /proc/PID/environ.
std::optional<std::string> environValue(std::string_view environment, std::string_view name);
std::optional<std::string> snapNameFromEnviron(std::string_view environment);
// The desktop-file id of GIO_LAUNCHED_DESKTOP_FILE, but only for the process that was launched
// (GIO_LAUNCHED_DESKTOP_FILE_PID): the variable is inherited by everything that process starts.
std::optional<std::string> desktopIdFromEnviron(std::string_view environment, pid_t pid);

// The base name of the executable from the link /proc/PID/exe, without the " (deleted)" that a
// replaced binary shows.
std::optional<std::string> executableBasename(std::string_view exeLink);

// The entry of a window's WM_CLASS: first one whose StartupWMClass is the class or the
// instance; else one whose id is the class or the instance, exactly, then ignoring letter case.
const DesktopEntry* entryForWmClass(std::span<const DesktopEntry> entries,
                                    std::string_view instance, std::string_view windowClass);

// Everything known about one process; whatever could not be read is absent.
struct ProcessFacts {
  pid_t pid = -1;
  std::optional<std::string> flatpakInfo;                      // /proc/PID/root/.flatpak-info
  std::optional<std::string> cgroup;                           // /proc/PID/cgroup
  std::optional<std::string> environment;                      // /proc/PID/environ
  std::optional<std::string> gtkApplicationId;                 // _GTK_APPLICATION_ID
  std::optional<std::pair<std::string, std::string>> wmClass;  // instance, class
  std::optional<std::string> exeLink;                          // /proc/PID/exe
};

// The bundle identifier, the first that exists of: the Flatpak id (.flatpak-info, then the
// cgroup), the Snap name (cgroup, then environment), the desktop-file id (the launch
// environment, then the cgroup's unit when such a .desktop file is installed), the GTK
// application id, the id of the .desktop file matching WM_CLASS, the executable's base name.
std::optional<std::string> resolveBundleIdentifier(const ProcessFacts& facts,
                                                   std::span<const DesktopEntry> entries);

// What the workspace reports about a running process that counts as an application. The
// bundle identifier is resolveBundleIdentifier's, mapped to the one the programs' tables use;
// the name and path are those of its .desktop file; without one, the name is the one the
// application gave itself on the accessibility bus (`busName`), else its window class, else its
// executable's, and the path its executable. Every text is valid UTF-8 (invalid bytes replaced
// by U+FFFD): window classes and file names may be in any encoding, and one stray Latin-1 byte
// must not spoil a program's whole output.
RunningApplication describeApplication(const ProcessFacts& facts,
                                       const std::optional<std::string>& busName,
                                       std::span<const DesktopEntry> entries);

}  // namespace platform::linux_desktop
