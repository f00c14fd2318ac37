// Which application a Linux process belongs to, from what /proc says about it: the parsers are
// pure functions over the texts of /proc, so any adapter that maps a pid to an application can
// share them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_identity {

// What /proc tells about one process; whatever could not be read is absent.
struct ProcessFacts {
  pid_t pid = -1;
  std::optional<std::string> flatpakInfo;  // /proc/PID/root/.flatpak-info
  std::optional<std::string> cgroup;       // /proc/PID/cgroup
  std::optional<std::string> environment;  // /proc/PID/environ, NUL-separated
  std::optional<std::string> exeLink;      // the target of /proc/PID/exe
};

// The "name" key of the [Application] group of a .flatpak-info file.
std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo);

// The systemd unit a process runs in: the last path component of its /proc/PID/cgroup entry
// (the unified hierarchy's "0::" line, else the "name=systemd" one).
std::optional<std::string> unitFromCgroup(std::string_view cgroup);

// Flatpak runs an application in "app-flatpak-ID-NUMBER.scope".
std::optional<std::string> flatpakIdFromUnit(std::string_view unit);
// Snap runs one in "snap.NAME.APP…" units; an instance name "NAME_KEY" gives NAME.
std::optional<std::string> snapNameFromUnit(std::string_view unit);
// Desktops launch one in "app[-LAUNCHER]-ID[-RANDOM].scope" or "app[-LAUNCHER]-ID[@RANDOM]
// .service", with "-" inside ID escaped as "\x2d".
std::optional<std::string> desktopIdFromUnit(std::string_view unit);

// The value of one variable in the NUL-separated text of /proc/PID/environ.
std::optional<std::string> environValue(std::string_view environment, std::string_view name);
// The desktop-file id of GIO_LAUNCHED_DESKTOP_FILE, but only for the process that was launched
// (GIO_LAUNCHED_DESKTOP_FILE_PID): everything that process starts inherits the variable.
std::optional<std::string> desktopIdFromEnviron(std::string_view environment, pid_t pid);

// The base name of the executable from the link /proc/PID/exe, without the " (deleted)" that a
// replaced binary shows.
std::optional<std::string> executableBasename(std::string_view exeLink);

// The first that exists of: the Flatpak id (.flatpak-info, then the cgroup), the Snap name (the
// cgroup, then SNAP_INSTANCE_NAME or SNAP_NAME), the desktop-file id (the launch environment,
// then the cgroup), the executable's base name.
std::optional<std::string> resolveProcessIdentifier(const ProcessFacts& facts);

// Reads the facts of a live process below `procRoot`. Reads are bounded in size, and only
// regular files are read, so a planted FIFO cannot block the caller.
ProcessFacts readProcessFacts(pid_t pid, const std::string& procRoot = "/proc");

}  // namespace platform::linux_identity
