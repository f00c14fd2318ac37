// Fuzz target: the process-identity rules. The fuzz bytes give one process's facts and a few
// installed .desktop entries; besides not crashing, it checks:
//  - every reported text is valid UTF-8, and a resolved identifier is never empty;
//  - a process whose only facts are a window and an executable that exactly one application's
//    entries run is named as the lookup of that entry names it (hostBundleIdentifier);
//  - a desktop-file id survives systemd's escaping in a launcher's unit name and in a
//    Flatpak's, and GIO's launch variables name the launched process by it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/app_identity.h"
#include "platform/linux/valid_utf8.h"

namespace {

using platform::linux_desktop::DesktopEntry;
using platform::linux_desktop::ProcessFacts;
using namespace std::string_literals;

// Enough for a handful of entries and facts; longer inputs tell nothing new.
constexpr size_t MAX_INPUT_BYTES = 4096;
constexpr size_t MAX_ENTRIES = 8;
constexpr char FIELD_SEPARATOR = '\x01';

void require(bool holds) {
  if (!holds) abort();
}

std::vector<std::string> fieldsOf(std::string_view input) {
  std::vector<std::string> fields;
  while (true) {
    const size_t end = input.find(FIELD_SEPARATOR);
    fields.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) return fields;
    input.remove_prefix(end + 1);
  }
}

std::optional<std::string> field(const std::vector<std::string>& fields, size_t index) {
  if (index >= fields.size() || fields[index].empty()) return std::nullopt;
  return fields[index];
}

bool isValidUtf8(const std::optional<std::string>& text) {
  return !text || platform::linux_desktop::validUtf8(*text) == *text;
}

// Fields 0-6: the facts; then groups of four: id, Flatpak id, Snap name, executable.
std::vector<DesktopEntry> entriesOf(const std::vector<std::string>& fields) {
  std::vector<DesktopEntry> entries;
  for (size_t first = 7; first < fields.size() && entries.size() < MAX_ENTRIES; first += 4) {
    entries.push_back({.id = fields[first],
                       .path = "/usr/share/applications/" + fields[first] + ".desktop",
                       .name = field(fields, first + 1),
                       .flatpakId = field(fields, first + 1),
                       .snapName = field(fields, first + 2),
                       .executable = field(fields, first + 3)});
  }
  return entries;
}

void checkDescription(const ProcessFacts& facts, const std::vector<DesktopEntry>& entries) {
  const std::optional<std::string> id =
      platform::linux_desktop::resolveBundleIdentifier(facts, entries);
  require(!id || !id->empty());
  const platform::RunningApplication app =
      platform::linux_desktop::describeApplication(facts, std::nullopt, entries);
  require(isValidUtf8(app.bundleIdentifier) && isValidUtf8(app.localizedName) &&
          isValidUtf8(app.bundlePath));
}

void checkExecutables(const std::vector<DesktopEntry>& entries) {
  for (const DesktopEntry& entry : entries) {
    if (!entry.executable) continue;
    const DesktopEntry* owner =
        platform::linux_desktop::entryForExecutable(entries, *entry.executable);
    // An entry named nothing but ".desktop" names no application.
    if (owner == nullptr || platform::linux_desktop::bundleIdentifierOfEntry(*owner).empty()) {
      continue;
    }
    const ProcessFacts facts{
        .pid = 1, .wmClass = std::make_pair(""s, ""s), .exeLink = *entry.executable};
    const platform::RunningApplication app =
        platform::linux_desktop::describeApplication(facts, std::nullopt, entries);
    require(app.bundleIdentifier == platform::linux_desktop::hostBundleIdentifier(*owner));
  }
}

// systemd's escaping of a unit-name part: every byte but letters, digits, "." and "_" as \xNN.
std::string escaped(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string result;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '.' || c == '_') {
      result.push_back(c);
    } else {
      result += {'\\', 'x', HEX[byte >> 4], HEX[byte & 15]};
    }
  }
  return result;
}

void checkDesktopId(const std::string& id) {
  if (id.empty() || id.find('\0') != std::string::npos || id.find('/') != std::string::npos ||
      id.ends_with(".desktop")) {
    return;
  }
  using namespace platform::linux_desktop;
  require(desktopIdFromUnit("app-gnome-" + escaped(id) + "-1a2b.scope") == id);
  require(desktopIdFromUnit("app-" + escaped(id) + "@autostart.service") == id);
  require(flatpakIdFromUnit("app-flatpak-" + escaped(id) + "-4242.scope") == id);
  const std::string environment = "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/" + id +
                                  ".desktop" + std::string(1, '\0') +
                                  "GIO_LAUNCHED_DESKTOP_FILE_PID=77";
  require(desktopIdFromEnviron(environment, 77) == id);
  require(!desktopIdFromEnviron(environment, 78));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > MAX_INPUT_BYTES) return 0;
  const std::vector<std::string> fields =
      fieldsOf(std::string_view(reinterpret_cast<const char*>(data), size));
  ProcessFacts facts{.pid = 77,
                     .flatpakInfo = field(fields, 0),
                     .cgroup = field(fields, 1),
                     .environment = field(fields, 2),
                     .gtkApplicationId = field(fields, 3),
                     .exeLink = field(fields, 6)};
  if (fields.size() > 5) facts.wmClass = std::make_pair(fields[4], fields[5]);
  const std::vector<DesktopEntry> entries = entriesOf(fields);
  checkDescription(facts, entries);
  checkExecutables(entries);
  for (const DesktopEntry& entry : entries)
    checkDesktopId(entry.id);
  if (!fields.empty()) checkDesktopId(fields[0]);
  return 0;
}
