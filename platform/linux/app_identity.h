// Which application a Linux process is: its bundle identifier from what /proc, the window
// system and the installed .desktop files say about it. One rule for each question, used by
// every adapter that names a process (the workspace, the audio system), so that one process is
// named the same way everywhere. Pure functions over their texts, plus the bounded /proc reads.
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
  // The program its "Exec" line runs, as an absolute path with every link resolved, when it
  // could be found.
  std::optional<std::string> executable;
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The application identifier of a .desktop file: its path below an "applications" folder with
// "/" turned into "-" and without ".desktop" ("/usr/share/applications/kde4/kate.desktop" gives
// "kde4-kate"); a file outside such a folder gives its base name without ".desktop".
std::string desktopIdOfPath(std::string_view desktopFilePath);

// A Snap's name from an instance name: "NAME_KEY" is a parallel instance of the snap NAME, and
// the programs' tables know applications by their snap's name.
std::string_view snapNameOfInstance(std::string_view instanceName);

// The bundle identifier an entry stands for: its Flatpak id, else its Snap name, else its id.
std::string_view bundleIdentifierOfEntry(const DesktopEntry& entry);

// What the host sees for an installed application: bundleIdentifierOfEntry mapped through the
// known identifiers, as valid UTF-8. The running application of that entry reports the same.
std::string hostBundleIdentifier(const DesktopEntry& entry);

// The entry whose bundle identifier, desktop-file id or Flatpak id is `identifier`, else the
// first whose bundle identifier the known-identifier table maps to `identifier`.
const DesktopEntry* findEntry(std::span<const DesktopEntry> entries, std::string_view identifier);

// The "name" key of the [Application] group of /proc/PID/root/.flatpak-info.
std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo);

// The systemd unit a process runs in: the last path component of its /proc/PID/cgroup entry
// (the unified hierarchy's "0::" line, else the "name=systemd" one).
std::optional<std::string> unitFromCgroup(std::string_view cgroup);

// Flatpak runs an application in "app-flatpak-ID-RANDOM.scope".
std::optional<std::string> flatpakIdFromUnit(std::string_view unit);
// Snap runs one in "snap.NAME.APP[.UUID].scope" (or ".service"); an instance "NAME_KEY" gives
// NAME.
std::optional<std::string> snapNameFromUnit(std::string_view unit);
// Desktops launch one in "app[-LAUNCHER]-ID[-RANDOM].scope" or "app[-LAUNCHER]-ID[@RANDOM]
// .service", with "-" inside ID escaped as "\x2d".
std::optional<std::string> desktopIdFromUnit(std::string_view unit);

// From the NUL-separated text of /proc/PID/environ.
std::optional<std::string> environValue(std::string_view environment, std::string_view name);
// SNAP_NAME, else SNAP_INSTANCE_NAME without its instance key.
std::optional<std::string> snapNameFromEnviron(std::string_view environment);
// The desktop-file id of GIO_LAUNCHED_DESKTOP_FILE, but only for the process that was launched
// (GIO_LAUNCHED_DESKTOP_FILE_PID): the variable is inherited by everything that process starts,
// so without the pid beside it nothing says which process was launched.
std::optional<std::string> desktopIdFromEnviron(std::string_view environment, pid_t pid);

// The base name of the executable from the link /proc/PID/exe, without the " (deleted)" that a
// replaced binary shows.
std::optional<std::string> executableBasename(std::string_view exeLink);

// The entry of a window's WM_CLASS: first one whose StartupWMClass is the class or the
// instance; else one whose id is the class or the instance, exactly, then ignoring letter case.
const DesktopEntry* entryForWmClass(std::span<const DesktopEntry> entries,
                                    std::string_view instance, std::string_view windowClass);

// The one application whose .desktop file runs this executable (the link /proc/PID/exe); none
// when no entry or entries of several applications run it (a shared interpreter or launcher
// tells nothing).
const DesktopEntry* entryForExecutable(std::span<const DesktopEntry> entries,
                                       std::string_view exeLink);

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

// The Linux identifier, the first that exists of: the Flatpak id (.flatpak-info, then the
// cgroup), the Snap name (cgroup, then environment), the desktop-file id (the launch
// environment, then the cgroup's unit), the GTK application id, the .desktop file matching
// WM_CLASS, for a process with a window the .desktop file running its executable, the
// executable's base name. A desktop-file
// id of an installed entry is given as that entry's bundle identifier, so a running application
// is named as its installed entry is. `entries` may be empty where they are not known.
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

// The desktop-file id of the process's application: the id of the installed entry its identifier
// resolves to, else the id its launch environment or its systemd unit names. For finding an
// application by the name a user knows it by, not for naming it.
std::optional<std::string> applicationDesktopId(const ProcessFacts& facts,
                                                std::span<const DesktopEntry> entries);

// Reads what /proc below `procRoot` says about a live process (the window facts stay absent).
// Reads are bounded in size, and only regular files are read, so a FIFO that a process planted
// at its root's .flatpak-info cannot block the caller.
ProcessFacts readProcessFacts(pid_t pid, const std::string& procRoot = "/proc");

}  // namespace platform::linux_desktop
