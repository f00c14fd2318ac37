// Process table look-ups on a POSIX system with /proc: parents, executable names, liveness.
#include "platform/posix/posix_processes.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/descriptors.h"

namespace platform {

namespace {

// The code point starting at `text[at]` of valid UTF-8, and its length in bytes.
struct Decoded {
  char32_t codePoint = 0;
  size_t length = 0;
};

// Decodes one code point strictly: no overlong forms, no surrogates, nothing above U+10FFFF.
// A length of 0 marks invalid input.
Decoded decodeAt(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t codePoint = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < minimum || codePoint > 0x10FFFF || surrogate) return {};
  return {codePoint, length};
}

// White space and line breaks: the Unicode space separators, tab, line feed, vertical tab,
// form feed, carriage return, next line, and the line and paragraph separators.
bool isSpaceOrLineBreak(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text trimmed of white space and line breaks at both ends; empty when the bytes are not
// valid UTF-8.
std::string decodeAndTrim(std::string_view bytes) {
  size_t begin = bytes.size();
  size_t end = 0;
  for (size_t at = 0; at < bytes.size();) {
    Decoded decoded = decodeAt(bytes, at);
    if (decoded.length == 0) return {};
    if (!isSpaceOrLineBreak(decoded.codePoint)) {
      if (begin == bytes.size()) begin = at;
      end = at + decoded.length;
    }
    at += decoded.length;
  }
  if (begin >= end) return {};
  return std::string(bytes.substr(begin, end - begin));
}

class PosixProcesses final : public Processes {
 public:
  explicit PosixProcesses(std::unique_ptr<ChildProcesses> children)
      : children_(std::move(children)) {}

  std::optional<Pid> parentPid(Pid pid) override {
    if (pid <= 0) return std::nullopt;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    return parentPidFromStat(readAll(fd.get()));
  }

  std::optional<std::string> executableName(Pid pid) override {
    if (pid <= 0) return std::nullopt;
    // "/bin/ps" without a shell; what it cannot tell (it failed to start) is empty.
    const std::optional<std::string> output =
        children_->runForOutput("/bin/ps", {"-p", std::to_string(pid), "-o", "comm="});
    return executableNameFromPsOutput(output.value_or(""));
  }

  bool isAlive(Pid pid) override {
    // kill() with 0 or a negative pid would probe a whole process group.
    if (pid <= 0) return false;
    return kill(pid, 0) == 0 || errno == EPERM;
  }

 private:
  const std::unique_ptr<ChildProcesses> children_;
};

}  // namespace

std::optional<Pid> parentPidFromStat(std::string_view stat) {
  // The command is counted from the last ')', since it may hold parentheses itself.
  size_t closing = stat.rfind(')');
  if (closing == std::string_view::npos) return std::nullopt;
  std::string_view rest = stat.substr(closing + 1);
  auto skipSpaces = [&rest] {
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
  };
  skipSpaces();
  size_t stateEnd = rest.find(' ');
  if (rest.empty() || stateEnd == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(stateEnd);
  skipSpaces();
  Pid parent = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc() || end == rest.data()) return std::nullopt;
  return parent;
}

std::optional<std::string> executableNameFromPsOutput(std::string_view output) {
  std::string name = decodeAndTrim(output);
  if (name.empty()) return std::nullopt;
  return name;
}

std::unique_ptr<Processes> makePosixProcesses(std::unique_ptr<ChildProcesses> children) {
  return std::make_unique<PosixProcesses>(std::move(children));
}

}  // namespace platform
