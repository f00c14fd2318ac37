// Which application a Linux process is, from what /proc, the window system and the installed
// .desktop files say about it.
#include "platform/linux/app_identity.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "platform/linux/known_identifiers.h"
#include "platform/linux/valid_utf8.h"

namespace platform::linux_desktop {

namespace {

constexpr std::string_view DESKTOP_SUFFIX = ".desktop";
constexpr std::string_view APPLICATIONS_FOLDER = "/applications/";
constexpr std::string_view DELETED_SUFFIX = " (deleted)";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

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

// The unit name of the cgroup line that names the process's own group: the last path component
// of the unified hierarchy's line ("0::/..."), else of the last line.
std::string_view unitOfCgroup(std::string_view cgroup) {
  std::string_view chosen;
  for (std::string_view line : split(cgroup, '\n')) {
    line = trimmed(line);
    if (line.empty()) continue;
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view path = line.substr(second + 1);
    const std::string_view last = path.substr(path.rfind('/') + 1);
    if (startsWith(line, "0::")) return last;
    chosen = last;
  }
  return chosen;
}

// Undoes systemd's unit name escaping: "\xNN" stands for the byte NN.
std::optional<std::string> unescapeUnitName(std::string_view escaped) {
  std::string text;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x') {
      unsigned value = 0;
      const char* first = escaped.data() + i + 2;
      const auto [end, error] = std::from_chars(first, first + 2, value, 16);
      if (error != std::errc() || end != first + 2) return std::nullopt;
      text.push_back(static_cast<char>(value));
      i += 3;
    } else {
      text.push_back(escaped[i]);
    }
  }
  return text;
}

bool isUnitRandomPart(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The "app-…" unit's parts between "app-" and its suffix: [LAUNCHER-]ID[-RANDOM].
std::optional<std::vector<std::string_view>> appUnitParts(std::string_view unit) {
  if (!startsWith(unit, "app-")) return std::nullopt;
  std::string_view body = unit.substr(4);
  if (endsWith(body, ".scope")) {
    body.remove_suffix(6);
  } else if (endsWith(body, ".service")) {
    body.remove_suffix(8);
    body = body.substr(0, body.find('@'));
  } else {
    return std::nullopt;
  }
  std::vector<std::string_view> parts = split(body, '-');
  if (parts.size() > 1 && isUnitRandomPart(parts.back())) parts.pop_back();
  if (parts.empty() || parts.size() > 2) return std::nullopt;
  return parts;
}

}  // namespace

std::string desktopIdOfPath(std::string_view desktopFilePath) {
  std::string_view relative = desktopFilePath;
  const size_t folder = relative.rfind(APPLICATIONS_FOLDER);
  if (folder != std::string_view::npos) {
    relative.remove_prefix(folder + APPLICATIONS_FOLDER.size());
  } else {
    relative.remove_prefix(relative.rfind('/') + 1);
  }
  if (endsWith(relative, DESKTOP_SUFFIX)) relative.remove_suffix(DESKTOP_SUFFIX.size());
  std::string id(relative);
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

const std::string& bundleIdentifierOfEntry(const DesktopEntry& entry) {
  if (entry.flatpakId) return *entry.flatpakId;
  if (entry.snapName) return *entry.snapName;
  return entry.id;
}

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
  bool inApplication = false;
  for (std::string_view line : split(flatpakInfo, '\n')) {
    line = trimmed(line);
    if (startsWith(line, "[")) {
      inApplication = line == "[Application]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inApplication || equals == std::string_view::npos) continue;
    if (trimmed(line.substr(0, equals)) == "name")
      return nonEmpty(trimmed(line.substr(equals + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> flatpakIdFromCgroup(std::string_view cgroup) {
  const std::optional<std::vector<std::string_view>> parts = appUnitParts(unitOfCgroup(cgroup));
  if (!parts || parts->size() != 2 || (*parts)[0] != "flatpak") return std::nullopt;
  const std::optional<std::string> id = unescapeUnitName((*parts)[1]);
  return id ? nonEmpty(*id) : std::nullopt;
}

std::optional<std::string> snapNameFromCgroup(std::string_view cgroup) {
  const std::string_view unit = unitOfCgroup(cgroup);
  if (!startsWith(unit, "snap.") || !endsWith(unit, ".scope")) return std::nullopt;
  const std::vector<std::string_view> parts = split(unit, '.');
  // snap . NAME . APP [. UUID] . scope
  if (parts.size() < 4) return std::nullopt;
  return nonEmpty(parts[1]);
}

std::optional<std::string> desktopIdFromCgroup(std::string_view cgroup) {
  const std::optional<std::vector<std::string_view>> parts = appUnitParts(unitOfCgroup(cgroup));
  if (!parts || (parts->size() == 2 && (*parts)[0] == "flatpak")) return std::nullopt;
  std::optional<std::string> id = unescapeUnitName(parts->back());
  if (!id) return std::nullopt;
  if (endsWith(*id, DESKTOP_SUFFIX)) id->resize(id->size() - DESKTOP_SUFFIX.size());
  return nonEmpty(*id);
}

std::optional<std::string> environValue(std::string_view environment, std::string_view name) {
  for (std::string_view entry : split(environment, '\0')) {
    if (entry.size() > name.size() && startsWith(entry, name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> snapNameFromEnviron(std::string_view environment) {
  if (const auto instance = environValue(environment, "SNAP_INSTANCE_NAME")) {
    if (!instance->empty()) return instance;
  }
  const std::optional<std::string> name = environValue(environment, "SNAP_NAME");
  return name ? nonEmpty(*name) : std::nullopt;
}

std::optional<std::string> desktopIdFromEnviron(std::string_view environment, pid_t pid) {
  const std::optional<std::string> file = environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE");
  if (!file || !endsWith(*file, DESKTOP_SUFFIX)) return std::nullopt;
  if (const auto launched = environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID")) {
    if (*launched != std::to_string(pid)) return std::nullopt;
  }
  return nonEmpty(desktopIdOfPath(*file));
}

std::optional<std::string> executableBasename(std::string_view exeLink) {
  if (endsWith(exeLink, DELETED_SUFFIX)) exeLink.remove_suffix(DELETED_SUFFIX.size());
  return nonEmpty(exeLink.substr(exeLink.rfind('/') + 1));
}

const DesktopEntry* entryForWmClass(std::span<const DesktopEntry> entries,
                                    std::string_view instance, std::string_view windowClass) {
  const std::string_view names[] = {windowClass, instance};
  for (std::string_view name : names) {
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
    for (const DesktopEntry& entry : entries) {
      if (equalsIgnoringCase(entry.id, name)) return &entry;
    }
  }
  return nullptr;
}

std::optional<std::string> resolveBundleIdentifier(const ProcessFacts& facts,
                                                   std::span<const DesktopEntry> entries) {
  if (facts.flatpakInfo) {
    if (auto id = flatpakIdFromInfo(*facts.flatpakInfo)) return id;
  }
  if (facts.cgroup) {
    if (auto id = flatpakIdFromCgroup(*facts.cgroup)) return id;
    if (auto name = snapNameFromCgroup(*facts.cgroup)) return name;
  }
  if (facts.environment) {
    if (auto name = snapNameFromEnviron(*facts.environment)) return name;
    if (auto id = desktopIdFromEnviron(*facts.environment, facts.pid)) return id;
  }
  if (facts.cgroup) {
    // Any service can run in an "app-…" unit; only one named after an installed application
    // says which application it is.
    if (auto id = desktopIdFromCgroup(*facts.cgroup)) {
      if (const DesktopEntry* entry = findEntry(entries, *id)) return entry->id;
    }
  }
  if (facts.gtkApplicationId && !facts.gtkApplicationId->empty()) return facts.gtkApplicationId;
  if (facts.wmClass) {
    if (const DesktopEntry* entry =
            entryForWmClass(entries, facts.wmClass->first, facts.wmClass->second)) {
      return bundleIdentifierOfEntry(*entry);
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

std::optional<std::string> validText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return validUtf8(*text);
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
  if (linuxId) application.bundleIdentifier = validUtf8(bundleIdentifierFor(*linuxId));
  if (entry != nullptr) {
    application.localizedName = validText(entry->name);
    if (!entry->path.empty()) application.bundlePath = validUtf8(entry->path);
  }
  if (!application.localizedName)
    application.localizedName = validText(fallbackName(facts, busName));
  if (!application.bundlePath) application.bundlePath = validText(facts.exeLink);
  return application;
}

}  // namespace platform::linux_desktop
