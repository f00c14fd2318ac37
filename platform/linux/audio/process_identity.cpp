// Parsers of the /proc texts that tell which application a process belongs to, and the reads.
#include "platform/linux/audio/process_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace platform::linux_identity {
namespace {

constexpr size_t MAX_SMALL_FILE = 64 * 1024;
// The environment block may be large; anything past this is not looked at.
constexpr size_t MAX_ENVIRONMENT = 1024 * 1024;
constexpr std::string_view DELETED_SUFFIX = " (deleted)";

// The result is a view into `text`, so it lives only as long as the text it was cut from. A
// newline is not stripped, because callers split into lines first.
std::string_view trim(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// Calls `visit` with each piece of `text` between separators; stops when it returns true.
template <typename Visit>
void forEachPiece(std::string_view text, char separator, Visit visit) {
  // An empty text gives no piece, and a trailing separator gives no empty last piece: "a\n" visits
  // only "a", while "a\n\nb" visits "a", "" and "b". `split` below differs in both respects.
  while (!text.empty()) {
    const size_t end = text.find(separator);
    if (visit(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Turns an empty result into an absent one, so that resolveProcessIdentifier goes on to its next
// source instead of settling for an empty name.
std::optional<std::string> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<pid_t> parsePid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // from_chars stops quietly at the first character that is no digit, so the check of `end` is
  // what rejects "12a". Overflow and empty text set `error`, and "-5" parses but fails the range
  // check.
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Removes the suffix when `text` ends with it.
bool withoutSuffix(std::string_view& text, std::string_view suffix) {
  // `text` is changed only when the result is true, so a caller can try one suffix after another
  // on the same view.
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

bool isHexDigit(char c) {
  // isxdigit is undefined for negative values other than EOF, which a plain char above 0x7F may
  // be; hence the cast.
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Undoes systemd's "\xNN" escapes of a unit-name part; absent when an escape is malformed.
std::optional<std::string> unescapeUnitPart(std::string_view part) {
  std::string result;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '\\') {
      result.push_back(part[i]);
      continue;
    }
    // The length is tested first, which keeps the three reads after it in range: "\x2" has size 3,
    // so at i = 0 the test 3 >= 3 already rejects it.
    if (i + 3 >= part.size() || part[i + 1] != 'x' || !isHexDigit(part[i + 2]) ||
        !isHexDigit(part[i + 3])) {
      return std::nullopt;
    }
    unsigned value = 0;
    // Both digits were checked above, so the parse cannot fail. "\x2d" gives 0x2D = 45, which is
    // "-".
    std::from_chars(part.data() + i + 2, part.data() + i + 4, value, 16);
    result.push_back(static_cast<char>(value));
    // Skips three of the escape's four characters; the loop's own ++i skips the fourth.
    i += 3;
  }
  return result;
}

// Launchers end a scope's name with a number or a hexadecimal token of their own.
bool looksRandom(std::string_view part) {
  // Without this, an empty part would pass the loop untested and count as random.
  if (part.empty()) return false;
  for (const char c : part) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

// Keeps empty pieces, so the number of parts is always the number of separators plus one: "" gives
// one empty part and "a-" gives two. desktopIdFromUnit tells its name forms apart by that count.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The desktop-file id of a .desktop file's path: its path below an "applications" folder with
// "/" turned into "-", else its base name; without ".desktop".
std::optional<std::string> desktopIdOfPath(std::string_view path) {
  constexpr std::string_view FOLDER = "/applications/";
  const size_t folder = path.rfind(FOLDER);
  // In "/usr/share/applications/kde/foo.desktop" the part after the folder is "kde/foo.desktop",
  // which ends up as "kde-foo". Without the folder and without any "/", rfind gives npos, and npos
  // + 1 wraps to 0, so the whole path is kept.
  std::string id(folder != std::string_view::npos ? path.substr(folder + FOLDER.size())
                                                  : path.substr(path.rfind('/') + 1));
  if (folder != std::string_view::npos) {
    for (char& c : id) {
      if (c == '/') c = '-';
    }
  }
  constexpr std::string_view EXTENSION = ".desktop";
  if (std::string_view(id).ends_with(EXTENSION)) id.resize(id.size() - EXTENSION.size());
  return nonEmpty(id);
}

// Reads at most `limit` bytes of a regular file; absent when it cannot be opened or is not a
// regular file (reading a FIFO or a device could block for ever).
std::optional<std::string> readBounded(const std::string& path, size_t limit) {
  // With O_NONBLOCK, opening a FIFO that has no writer returns at once; without it the open itself
  // would block before the file's type could be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat status {};
  // The type is asked of the open descriptor, not of the path, so the file checked is the very
  // file that is read.
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.emplace();
    std::array<char, 4096> buffer;
    // Reads on to the end of the file instead of trusting st_size, which is 0 for many files in
    // /proc. A text longer than `limit` is cut there, not refused.
    while (text->size() < limit) {
      const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), limit - text->size()));
      if (got < 0) {
        // An error midway drops what was read so far, so that a partial text is not parsed as if
        // it were whole.
        text.reset();
        break;
      }
      if (got == 0) break;
      text->append(buffer.data(), static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return text;
}

std::optional<std::string> readLink(const std::string& path) {
  std::array<char, 4096> buffer;
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  // readlink adds no terminating NUL and cuts a long target without an error. A result that fills
  // the buffer may have been cut, so the longest one accepted is 4095 bytes.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

std::optional<std::string> flatpakIdFromInfo(std::string_view flatpakInfo) {
  std::optional<std::string> id;
  bool inApplication = false;
  forEachPiece(flatpakInfo, '\n', [&](std::string_view line) {
    line = trim(line);
    if (line.starts_with('[')) {
      // Each group header sets the flag anew, so a "name" key in a group before or after
      // [Application] is passed over.
      inApplication = line == "[Application]";
      return false;
    }
    const size_t equals = line.find('=');
    if (!inApplication || equals == std::string_view::npos) return false;
    if (trim(line.substr(0, equals)) != "name") return false;
    // The first "name" of the group ends the search even when its value is empty; the id is then
    // absent.
    id = nonEmpty(trim(line.substr(equals + 1)));
    return true;
  });
  return id;
}

std::optional<std::string> unitFromCgroup(std::string_view cgroup) {
  std::optional<std::string_view> path;
  forEachPiece(cgroup, '\n', [&](std::string_view line) {
    // "HIERARCHY:CONTROLLERS:PATH"; the unified hierarchy is "0::PATH".
    const size_t first = line.find(':');
    // When there is no first colon, the search starts at npos and finds nothing; npos + 1 would
    // wrap to 0 and search the line from its start.
    const size_t second = line.find(':', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    // For "0::/user.slice/app.scope", first is 1 and second is 2, so the controllers are empty and
    // the path is "/user.slice/app.scope". This line wins at once, even over a "name=systemd" path
    // already found.
    if (line.substr(0, first) == "0" && controllers.empty()) {
      path = line.substr(second + 1);
      return true;
    }
    // Only remembered, without stopping, since the "0::" line may still follow.
    if (controllers == "name=systemd") path = line.substr(second + 1);
    return false;
  });
  if (!path) return std::nullopt;
  // A path that is "/" or ends in "/" has an empty last component and gives no unit.
  return nonEmpty(path->substr(path->rfind('/') + 1));
}

std::optional<std::string> flatpakIdFromUnit(std::string_view unit) {
  constexpr std::string_view PREFIX = "app-flatpak-";
  constexpr std::string_view SUFFIX = ".scope";
  // The two tests cannot match overlapping text, since the prefix holds no ".", so the length
  // computed below cannot wrap around.
  if (!unit.starts_with(PREFIX) || !unit.ends_with(SUFFIX)) return std::nullopt;
  const std::string_view body =
      unit.substr(PREFIX.size(), unit.size() - PREFIX.size() - SUFFIX.size());
  // The last dash is the one before the number, because the id may hold dashes itself:
  // "org.example.My-App-1234" gives "org.example.My-App".
  const size_t dash = body.rfind('-');
  if (dash == std::string_view::npos || dash == 0 || !parsePid(body.substr(dash + 1))) {
    return std::nullopt;
  }
  return std::string(body.substr(0, dash));
}

std::optional<std::string> snapNameFromUnit(std::string_view unit) {
  constexpr std::string_view PREFIX = "snap.";
  std::string_view rest = unit;
  if (!withoutSuffix(rest, ".scope") && !withoutSuffix(rest, ".service")) return std::nullopt;
  if (!rest.starts_with(PREFIX)) return std::nullopt;
  rest.remove_prefix(PREFIX.size());
  // NAME.APP: a unit without the application's part is not one of an application.
  const size_t dot = rest.find('.');
  // "snap.foo.scope" is reduced to "foo", which has no dot left, and is refused here.
  if (dot == std::string_view::npos) return std::nullopt;
  // "NAME_KEY" is a parallel instance of the snap NAME.
  const std::string_view instance = rest.substr(0, dot);
  // For "snap.foo_beta.app.scope" the instance is "foo_beta" and the result "foo". Without an
  // underscore, find gives npos and the whole instance is kept.
  return nonEmpty(instance.substr(0, instance.find('_')));
}

std::optional<std::string> desktopIdFromUnit(std::string_view unit) {
  constexpr std::string_view PREFIX = "app-";
  if (!unit.starts_with(PREFIX)) return std::nullopt;
  std::string_view body = unit.substr(PREFIX.size());
  std::optional<std::string_view> id;
  if (withoutSuffix(body, ".scope")) {
    // Dashes inside the id are still escaped here, so each "-" divides two parts. More than three
    // parts match no form and leave the id absent.
    const std::vector<std::string_view> parts = split(body, '-');
    // LAUNCHER-ID-RANDOM, ID-RANDOM or LAUNCHER-ID, or ID alone.
    if (parts.size() == 3) id = parts[1];
    // Two parts are ambiguous, and the second decides: "firefox-1234" ends in hexadecimal digits
    // only and gives "firefox", while "gnome-firefox" gives "firefox" as its second part.
    if (parts.size() == 2) id = looksRandom(parts[1]) ? parts[0] : parts[1];
    if (parts.size() == 1) id = parts[0];
  } else if (withoutSuffix(body, ".service")) {
    // In a service the random token follows "@", so it is cut off before the split, and two parts
    // can only be launcher and id.
    body = body.substr(0, body.find('@'));
    const std::vector<std::string_view> parts = split(body, '-');
    if (parts.size() == 2) id = parts[1];
    if (parts.size() == 1) id = parts[0];
  }
  if (!id || id->empty()) return std::nullopt;
  // Unescaping must come after the split, or a decoded dash would divide the id.
  // "app-gnome-my\x2dapp-42.scope" has the parts "gnome", "my\x2dapp" and "42", and gives
  // "my-app".
  const std::optional<std::string> unescaped = unescapeUnitPart(*id);
  return unescaped ? nonEmpty(*unescaped) : std::nullopt;
}

std::optional<std::string> environValue(std::string_view environment, std::string_view name) {
  std::optional<std::string> value;
  forEachPiece(environment, '\0', [&](std::string_view entry) {
    // The size test keeps entry[name.size()] in range. Requiring "=" right after the name keeps a
    // search for GIO_LAUNCHED_DESKTOP_FILE from matching the entry GIO_LAUNCHED_DESKTOP_FILE_PID.
    if (entry.size() <= name.size() || !entry.starts_with(name) || entry[name.size()] != '=') {
      return false;
    }
    // "NAME=" gives an empty string, not an absent value, so callers that need text must check for
    // it.
    value = std::string(entry.substr(name.size() + 1));
    return true;
  });
  return value;
}

std::optional<std::string> desktopIdFromEnviron(std::string_view environment, pid_t pid) {
  const std::optional<std::string> launchedPid =
      environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE_PID");
  // A malformed number parses to an absent value, which never equals `pid`, so it is refused like
  // the pid of another process.
  if (!launchedPid || parsePid(*launchedPid) != pid) return std::nullopt;
  const std::optional<std::string> file = environValue(environment, "GIO_LAUNCHED_DESKTOP_FILE");
  return file ? desktopIdOfPath(*file) : std::nullopt;
}

std::optional<std::string> executableBasename(std::string_view exeLink) {
  if (exeLink.ends_with(DELETED_SUFFIX)) exeLink.remove_suffix(DELETED_SUFFIX.size());
  return nonEmpty(exeLink.substr(exeLink.rfind('/') + 1));
}

std::optional<std::string> resolveProcessIdentifier(const ProcessFacts& facts) {
  const std::optional<std::string> unit =
      facts.cgroup ? unitFromCgroup(*facts.cgroup) : std::nullopt;
  std::optional<std::string> id;
  // The first source that gives an id wins, and each later step runs only while there is none.
  // Reordering these lines changes the name that a process matching several sources gets.
  if (!id && facts.flatpakInfo) id = flatpakIdFromInfo(*facts.flatpakInfo);
  if (!id && unit) id = flatpakIdFromUnit(*unit);
  if (!id && unit) id = snapNameFromUnit(*unit);
  if (!id && facts.environment)
    id = nonEmpty(environValue(*facts.environment, "SNAP_NAME").value_or(""));
  if (!id && facts.environment) id = desktopIdFromEnviron(*facts.environment, facts.pid);
  if (!id && unit) id = desktopIdFromUnit(*unit);
  if (!id && facts.exeLink) id = executableBasename(*facts.exeLink);
  return id;
}

ProcessFacts readProcessFacts(pid_t pid, const std::string& procRoot) {
  ProcessFacts facts{.pid = pid};
  // Returns with every text absent, before a path is built from a number that names no single
  // process.
  if (pid <= 0) return facts;
  const std::string folder = procRoot + "/" + std::to_string(pid);
  facts.flatpakInfo = readBounded(folder + "/root/.flatpak-info", MAX_SMALL_FILE);
  facts.cgroup = readBounded(folder + "/cgroup", MAX_SMALL_FILE);
  facts.environment = readBounded(folder + "/environ", MAX_ENVIRONMENT);
  // The target's path is wanted here, not the executable's content, so the link is read instead of
  // opened. Each of the four reads may fail on its own, for instance when the process exits
  // between them, and leaves only its own field absent.
  facts.exeLink = readLink(folder + "/exe");
  return facts;
}

}  // namespace platform::linux_identity
