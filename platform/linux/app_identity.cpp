// Which application a Linux process is, from what /proc, the window system and the installed
// .desktop files say about it, and the bounded reads of /proc.
#include "platform/linux/app_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "platform/linux/known_identifiers.h"
#include "platform/linux/valid_utf8.h"
#include "platform/posix/descriptors.h"

namespace platform::linux_desktop {

namespace {

// These suffix and folder constants are matched byte for byte. The folder holds both its slashes,
// so "/applications/" matches a whole path component and not the tail of a name such as
// "/myapplications/".
constexpr std::string_view DESKTOP_SUFFIX = ".desktop";
constexpr std::string_view APPLICATIONS_FOLDER = "/applications/";
// Linux appends this text to the target of /proc/PID/exe once the running program's file is
// unlinked, as when a package is upgraded under it.
constexpr std::string_view DELETED_SUFFIX = " (deleted)";
constexpr size_t MAX_SMALL_FILE = 64 * 1024;
// The environment block may be large; anything past this is not looked at.
constexpr size_t MAX_ENVIRONMENT = 1024 * 1024;

// The result is a view into the caller's text, so it is valid only as long as that text. The cast
// to unsigned char is needed because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// Yields at least one part, and keeps empty ones: "a--b" gives "a", "" and "b", and an empty text
// gives one empty part. Callers that count the parts rely on this.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// Calls `visit` with each piece of `text` between separators; stops when it returns true.
template <typename Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
  // Unlike split, an empty text gives no piece and a final separator adds none: "a\n\nb\n" visits
  // "a", "" and "b".
  while (!text.empty()) {
    const size_t end = text.find(separator);
    if (visit(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The four-iterator std::equal is false for different lengths, so a prefix does not match. Case is
// folded byte by byte, not by Unicode character.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Removes the suffix when `text` ends with it.
bool withoutSuffix(std::string_view& text, std::string_view suffix) {
  // `text` changes only when the result is true. A text equal to the suffix becomes empty, which
  // callers have to expect.
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

bool isHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Launchers end a scope's name with a number or a hexadecimal token of their own.
bool looksRandom(std::string_view part) {
  // "1a2f" passes and "firefox" does not. The emptiness test is needed because std::all_of is true
  // for an empty range.
  return !part.empty() && std::all_of(part.begin(), part.end(), isHexDigit);
}

// Undoes systemd's "\xNN" escapes of a unit-name part; absent when an escape is malformed.
std::optional<std::string> unescapeUnitPart(std::string_view part) {
  std::string result;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '\\') {
      result.push_back(part[i]);
      continue;
    }
    // The length test comes first, so the three reads behind it stay inside `part`. An escape cut
    // off at the end, such as "\x2", makes the whole part malformed.
    if (i + 3 >= part.size() || part[i + 1] != 'x' || !isHexDigit(part[i + 2]) ||
        !isHexDigit(part[i + 3])) {
      return std::nullopt;
    }
    unsigned value = 0;
    // Both digits were checked above, so the conversion cannot fail: "\x2d" gives 0x2d, the
    // character "-".
    std::from_chars(part.data() + i + 2, part.data() + i + 4, value, 16);
    result.push_back(static_cast<char>(value));
    // Skips "x" and the two digits; the loop's own step then moves on to the character after the
    // escape.
    i += 3;
  }
  return result;
}

// The launcher and the (still escaped) application id of an "app-…" unit.
struct AppUnit {
  // Both are views into the unit name passed to appUnitOf, which must outlive them. The launcher
  // is empty when the unit names none.
  std::string_view launcher;
  std::string_view id;
};

// Splits before unescaping, because a "-" within an id is written "\x2d" and must not count as a
// separator. "app-gnome-org.example.App-1234.scope" gives three parts; the last is dropped,
// leaving launcher "gnome" and id "org.example.App".
std::optional<AppUnit> appUnitOf(std::string_view unit) {
  constexpr std::string_view PREFIX = "app-";
  if (!unit.starts_with(PREFIX)) return std::nullopt;
  std::string_view body = unit.substr(PREFIX.size());
  std::vector<std::string_view> parts;
  if (withoutSuffix(body, ".scope")) {
    parts = split(body, '-');
    // LAUNCHER-ID-RANDOM, ID-RANDOM or LAUNCHER-ID, or ID alone.
    if (parts.size() == 3 || (parts.size() == 2 && looksRandom(parts[1]))) parts.pop_back();
  } else if (withoutSuffix(body, ".service")) {
    // A service's random part follows an "@".
    parts = split(body.substr(0, body.find('@')), '-');
  }
  // A name with neither suffix leaves `parts` empty, and one with too many hyphens leaves three or
  // more; both end as absent.
  if (parts.size() == 2) return AppUnit{parts[0], parts[1]};
  if (parts.size() == 1) return AppUnit{{}, parts[0]};
  return std::nullopt;
}

// The bundle identifier of a matching entry; none for no entry, or for one whose file name is
// nothing but ".desktop".
std::optional<std::string> identifierOf(const DesktopEntry* entry) {
  return entry != nullptr ? nonEmpty(bundleIdentifierOfEntry(*entry)) : std::nullopt;
}

// The entry whose desktop-file id is exactly `id`.
const DesktopEntry* entryWithId(std::span<const DesktopEntry> entries, std::string_view id) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [id](const DesktopEntry& entry) { return entry.id == id; });
  // Points into the caller's entries, so it is valid only while they stay in place.
  return found != entries.end() ? &*found : nullptr;
}

// A desktop-file id as its installed entry names the application, so that the running
// application and the lookup of its .desktop file agree.
std::string identifierOfDesktopId(std::span<const DesktopEntry> entries, const std::string& id) {
  // Without an installed entry, or with one that yields no identifier, the id itself is the
  // answer.
  return identifierOf(entryWithId(entries, id)).value_or(id);
}

std::optional<pid_t> parsePid(std::string_view text) {
  pid_t pid = 0;
  // The whole text must be a number: "12x", an empty text and a value too large for pid_t are
  // refused, as are zero and negatives.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string_view withoutDeletedSuffix(std::string_view exeLink) {
  withoutSuffix(exeLink, DELETED_SUFFIX);
  return exeLink;
}

}  // namespace

// The folders below the last "/applications/" become part of the id:
// "/usr/share/applications/kde/viewer.desktop" gives "kde-viewer".
std::string desktopIdOfPath(std::string_view desktopFilePath) {
  std::string_view relative = desktopFilePath;
  const size_t folder = relative.rfind(APPLICATIONS_FOLDER);
  if (folder != std::string_view::npos) {
    relative.remove_prefix(folder + APPLICATIONS_FOLDER.size());
  } else {
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so a bare file name is kept
    // whole.
    relative.remove_prefix(relative.rfind('/') + 1);
  }
  withoutSuffix(relative, DESKTOP_SUFFIX);
  std::string id(relative);
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

// A snap installed in parallel has an instance name with a key after "_": "editor_work" gives
// "editor". Without "_" the whole name is returned.
std::string_view snapNameOfInstance(std::string_view instanceName) {
  return instanceName.substr(0, instanceName.find('_'));
}

// The result is a view into the entry, which must outlive it. Flatpak and snap names are preferred
// to the file's id, and an empty one counts as missing. The result is itself empty when the id is
// too.
std::string_view bundleIdentifierOfEntry(const DesktopEntry& entry) {
  if (entry.flatpakId && !entry.flatpakId->empty()) return *entry.flatpakId;
  if (entry.snapName && !snapNameOfInstance(*entry.snapName).empty())
    return snapNameOfInstance(*entry.snapName);
  return entry.id;
}

// Applies the same mapping and UTF-8 step as describeApplication, so an entry and its running
// application get the same identifier.
std::string hostBundleIdentifier(const DesktopEntry& entry) {
  return validUtf8(bundleIdentifierFor(bundleIdentifierOfEntry(entry)));
}

// Each pass covers all entries before the next, looser one starts, so an exact identifier late in
// the list beats a mapped one early in it. Within a pass the first entry wins.
const DesktopEntry* findEntry(std::span<const DesktopEntry> entries, std::string_view identifier) {
  for (const DesktopEntry& entry : entries) {
    if (bundleIdentifierOfEntry(entry) == identifier) return &entry;
  }
  for (const DesktopEntry& entry : entries) {
    if (entry.id == identifier || entry.flatpakId == identifier) return &entry;
  }
  // A bundle identifier that well-known Linux identifiers are mapped to ("com.google.Chrome").
  for (const DesktopEntry& entry : entries) {
    if (bundleIdentifierFor(bundleIdentifierOfEntry(entry)) == identifier) return &entry;
  }
  return nullptr;
}

std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo) {
  std::optional<std::string> id;
  bool inApplication = false;
  forEachPiece(flatpakInfo, '\n', [&](std::string_view line) {
    line = trimmed(line);
    if (line.starts_with('[')) {
      // Each group header sets this anew, so a "name" key in another group is ignored.
      inApplication = line == "[Application]";
      return false;
    }
    const size_t equals = line.find('=');
    if (!inApplication || equals == std::string_view::npos) return false;
    if (trimmed(line.substr(0, equals)) != "name") return false;
    // An empty name leaves the id absent but still ends the search, so a later "name" line is not
    // considered.
    id = nonEmpty(trimmed(line.substr(equals + 1)));
    return true;
  });
  return id;
}

// Takes the last component of the path: "0::/user.slice/app.slice/app-gnome-viewer-1234.scope"
// gives "app-gnome-viewer-1234.scope". The root path "/" has an empty last component and gives
// none.
std::optional<std::string> unitFromCgroup(std::string_view cgroup) {
  std::optional<std::string_view> path;
  forEachPiece(cgroup, '\n', [&](std::string_view line) {
    // "HIERARCHY:CONTROLLERS:PATH"; the unified hierarchy is "0::PATH". Other controllers'
    // paths need not follow the units.
    const size_t first = line.find(':');
    // With no first colon the search starts at npos and finds nothing; first + 1 would wrap to 0
    // there.
    const size_t second = line.find(':', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    if (line.substr(0, first) == "0" && controllers.empty()) {
      path = line.substr(second + 1);
      return true;
    }
    // Only remembered, since the search goes on: a unified "0::" line further down replaces it.
    if (controllers == "name=systemd") path = line.substr(second + 1);
    return false;
  });
  if (!path) return std::nullopt;
  return nonEmpty(trimmed(path->substr(path->rfind('/') + 1)));
}

std::optional<std::string> flatpakIdFromUnit(std::string_view unit) {
  const std::optional<AppUnit> app = appUnitOf(unit);
  // The launcher has to be "flatpak", as the id of any other launcher's unit is no evidence of a
  // Flatpak.
  if (!app || app->launcher != "flatpak") return std::nullopt;
  const std::optional<std::string> id = unescapeUnitPart(app->id);
  return id ? nonEmpty(*id) : std::nullopt;
}

std::optional<std::string> snapNameFromUnit(std::string_view unit) {
  constexpr std::string_view PREFIX = "snap.";
  std::string_view rest = unit;
  // "snap.editor.viewer.1234.scope" loses its suffix and prefix to become "editor.viewer.1234",
  // and the text before the first dot, "editor", is the snap's name.
  if (!withoutSuffix(rest, ".scope") && !withoutSuffix(rest, ".service")) return std::nullopt;
  if (!rest.starts_with(PREFIX)) return std::nullopt;
  rest.remove_prefix(PREFIX.size());
  // NAME.APP: a unit without the application's part is not one of an application.
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return nonEmpty(snapNameOfInstance(rest.substr(0, dot)));
}

// Accepts a unit of any launcher, or of none, so resolveBundleIdentifier asks flatpakIdFromUnit
// first.
std::optional<std::string> desktopIdFromUnit(std::string_view unit) {
  const std::optional<AppUnit> app = appUnitOf(unit);
  if (!app) return std::nullopt;
  std::optional<std::string> id = unescapeUnitPart(app->id);
  if (!id) return std::nullopt;
  // Launchers may put the file name or the bare id in the unit; both give the same result. An id
  // of only ".desktop" becomes empty and so absent.
  if (id->ends_with(DESKTOP_SUFFIX)) id->resize(id->size() - DESKTOP_SUFFIX.size());
  return nonEmpty(*id);
}

std::optional<std::string> environValue(std::string_view environment, std::string_view name) {
  std::optional<std::string> value;
  forEachPiece(environment, '\0', [&](std::string_view entry) {
    // The size test guards the index after it. Requiring "=" right behind the name keeps
    // "SNAP_NAME_X=1" from answering for "SNAP_NAME". The first matching entry wins, and "NAME="
    // gives an empty value, not an absent one.
    if (entry.size() <= name.size() || !entry.starts_with(name) || entry[name.size()] != '=') {
      return false;
    }
    value = std::string(entry.substr(name.size() + 1));
    return true;
  });
  return value;
}

std::optional<std::string> snapNameFromEnviron(std::string_view environment) {
  if (const auto name = environValue(environment, "SNAP_NAME"); name && !name->empty()) {
    return name;
  }
  const std::optional<std::string> instance = environValue(environment, "SNAP_INSTANCE_NAME");
  return instance ? nonEmpty(snapNameOfInstance(*instance)) : std::nullopt;
}

std::optional<std::string> desktopIdFromEnviron(std::string_view environment, pid_t pid) {
  const std::optional<std::string> launchedPid =
      environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID");
  // Child processes inherit the environment, so a program started by a launched application
  // carries its parent's variables. Only when the recorded pid is this process's own do they
  // describe it. A pid that does not parse compares unequal and is refused too.
  if (!launchedPid || parsePid(*launchedPid) != pid) return std::nullopt;
  const std::optional<std::string> file = environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE");
  if (!file || !file->ends_with(DESKTOP_SUFFIX)) return std::nullopt;
  return nonEmpty(desktopIdOfPath(*file));
}

// "/usr/bin/viewer (deleted)" gives "viewer". A path that ends in a slash gives none.
std::optional<std::string> executableBasename(std::string_view exeLink) {
  exeLink = withoutDeletedSuffix(exeLink);
  return nonEmpty(exeLink.substr(exeLink.rfind('/') + 1));
}

const DesktopEntry* entryForWmClass(std::span<const DesktopEntry> entries,
                                    std::string_view instance, std::string_view windowClass) {
  // The class is tried before the instance. A declared StartupWMClass matching either name beats
  // every match by id.
  const std::string_view names[] = {windowClass, instance};
  for (std::string_view name : names) {
    // An empty name identifies nothing and must not match an entry whose field is empty.
    if (name.empty()) continue;
    for (const DesktopEntry& entry : entries) {
      if (entry.startupWmClass == name) return &entry;
    }
  }
  for (std::string_view name : names) {
    if (name.empty()) continue;
    for (const DesktopEntry& entry : entries) {
      if (entry.id == name) return &entry;
    }
    // Runs before the next name is tried, so class "Viewer" matches id "viewer" ahead of an exact
    // match for the instance.
    for (const DesktopEntry& entry : entries) {
      if (equalsIgnoringCase(entry.id, name)) return &entry;
    }
  }
  return nullptr;
}

const DesktopEntry* entryForExecutable(std::span<const DesktopEntry> entries,
                                       std::string_view exeLink) {
  const std::string_view executable = withoutDeletedSuffix(exeLink);
  if (executable.empty()) return nullptr;
  const DesktopEntry* found = nullptr;
  for (const DesktopEntry& entry : entries) {
    if (entry.executable != executable) continue;
    // Entries that share a program but not an identifier leave it open which application runs, so
    // the answer is none. With one shared identifier the first entry is returned.
    if (found != nullptr && bundleIdentifierOfEntry(*found) != bundleIdentifierOfEntry(entry)) {
      return nullptr;
    }
    if (found == nullptr) found = &entry;
  }
  return found;
}

// Goes from the strongest evidence to the weakest and returns at the first that yields an
// identifier: sandbox data, launch records, what the window says, and last the program's file
// name. The order matters, since a later source may be present yet less exact. The result is the
// Linux identifier, before any mapping by bundleIdentifierFor.
std::optional<std::string> resolveBundleIdentifier(const ProcessFacts& facts,
                                                   std::span<const DesktopEntry> entries) {
  if (facts.flatpakInfo) {
    // Information without a usable name does not end the search; the unit may still name the
    // Flatpak.
    if (auto id = flatpakIdFromInfo(*facts.flatpakInfo)) return id;
  }
  const std::optional<std::string> unit =
      facts.cgroup ? unitFromCgroup(*facts.cgroup) : std::nullopt;
  if (unit) {
    if (auto id = flatpakIdFromUnit(*unit)) return id;
    if (auto name = snapNameFromUnit(*unit)) return name;
  }
  if (facts.environment) {
    if (auto name = snapNameFromEnviron(*facts.environment)) return name;
    if (auto id = desktopIdFromEnviron(*facts.environment, facts.pid))
      return identifierOfDesktopId(entries, *id);
  }
  if (unit) {
    if (auto id = desktopIdFromUnit(*unit)) return identifierOfDesktopId(entries, *id);
  }
  if (facts.gtkApplicationId && !facts.gtkApplicationId->empty()) return facts.gtkApplicationId;
  if (facts.wmClass) {
    // The pair holds the instance first and the class second, in the order entryForWmClass takes
    // them.
    if (auto id =
            identifierOf(entryForWmClass(entries, facts.wmClass->first, facts.wmClass->second))) {
      return id;
    }
    // Only a window says that the program runs as the application: a windowless helper may
    // run the same program for another purpose (a clipboard owner, a crash reporter).
    if (facts.exeLink) {
      if (auto id = identifierOf(entryForExecutable(entries, *facts.exeLink))) return id;
    }
  }
  if (facts.exeLink) return executableBasename(*facts.exeLink);
  return std::nullopt;
}

namespace {

// The name of an application without a .desktop file: the one it gave itself, else its
// window class, else its executable's.
std::optional<std::string> fallbackName(const ProcessFacts& facts,
                                        const std::optional<std::string>& busName) {
  if (busName && !busName->empty()) return busName;
  if (facts.wmClass && !facts.wmClass->second.empty()) return facts.wmClass->second;
  if (facts.exeLink) return executableBasename(*facts.exeLink);
  return std::nullopt;
}

// Absent stays absent, so callers can still tell a missing text from an empty one.
std::optional<std::string> validText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return validUtf8(*text);
}

// Reads at most `limit` bytes of a regular file; absent when it cannot be opened or is not a
// regular file (reading a FIFO or a device could block for ever).
std::optional<std::string> readBounded(const std::string& path, size_t limit) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The type is checked on the open descriptor, so the
  // file checked is the file read.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  std::string text;
  std::array<char, 4096> buffer;
  // Reads to the end of the file and not to its stated size, because /proc files report a size of
  // 0. A file longer than `limit` is cut there without notice.
  while (text.size() < limit) {
    const ssize_t got =
        ::read(fd.get(), buffer.data(), std::min(buffer.size(), limit - text.size()));
    // A failed read discards what was already collected, so a partial text is not taken for a
    // whole one.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer.data(), static_cast<size_t>(got));
  }
  return text;
}

std::optional<std::string> readLink(const std::string& path) {
  std::array<char, 4096> buffer;
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target silently and adds no terminator. A result that fills the buffer
  // may have been cut, so it is refused; the longest target accepted is 4095 bytes.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

RunningApplication describeApplication(const ProcessFacts& facts,
                                       const std::optional<std::string>& busName,
                                       std::span<const DesktopEntry> entries) {
  RunningApplication application;
  application.pid = facts.pid;
  const std::optional<std::string> linuxId = resolveBundleIdentifier(facts, entries);
  // The entry is looked up by the Linux identifier: several entries (Chrome and Chromium) may
  // share one mapped bundle identifier.
  const DesktopEntry* entry = linuxId ? findEntry(entries, *linuxId) : nullptr;
  // Set even without an installed entry, since the identifier does not depend on one.
  if (linuxId) application.bundleIdentifier = validUtf8(bundleIdentifierFor(*linuxId));
  if (entry != nullptr) {
    application.localizedName = validText(entry->name);
    if (!entry->path.empty()) application.bundlePath = validUtf8(entry->path);
  }
  // The fallbacks fill only what the entry left unset: an entry without a name still gives its
  // path, and the other way round.
  if (!application.localizedName)
    application.localizedName = validText(fallbackName(facts, busName));
  if (!application.bundlePath) application.bundlePath = validText(facts.exeLink);
  return application;
}

// Prefers the id of an installed entry. Failing that, it returns the id recorded at launch, from
// the environment and then from the unit, although no entry confirms it.
std::optional<std::string> applicationDesktopId(const ProcessFacts& facts,
                                                std::span<const DesktopEntry> entries) {
  if (const std::optional<std::string> linuxId = resolveBundleIdentifier(facts, entries)) {
    if (const DesktopEntry* entry = findEntry(entries, *linuxId)) return validUtf8(entry->id);
  }
  std::optional<std::string> id;
  if (facts.environment) id = desktopIdFromEnviron(*facts.environment, facts.pid);
  if (!id && facts.cgroup) {
    if (const std::optional<std::string> unit = unitFromCgroup(*facts.cgroup)) {
      id = desktopIdFromUnit(*unit);
    }
  }
  return validText(id);
}

// Fills in only what /proc tells; the window's and GTK's facts are left for the caller. Each read
// may fail by itself, for instance for lack of permission or because the process has ended, and
// leaves just its own fact absent.
ProcessFacts readProcessFacts(pid_t pid, const std::string& procRoot) {
  ProcessFacts facts{.pid = pid};
  if (pid <= 0) return facts;
  const std::string folder = procRoot + "/" + std::to_string(pid);
  // /proc/PID/root leads to the root folder as the process sees it, so this finds the file inside
  // its sandbox, not one on the host.
  facts.flatpakInfo = readBounded(folder + "/root/.flatpak-info", MAX_SMALL_FILE);
  facts.cgroup = readBounded(folder + "/cgroup", MAX_SMALL_FILE);
  facts.environment = readBounded(folder + "/environ", MAX_ENVIRONMENT);
  facts.exeLink = readLink(folder + "/exe");
  return facts;
}

}  // namespace platform::linux_desktop
