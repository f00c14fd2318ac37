// The interpretation of the log stream's event messages: owners, identities, start and stop.
#include "log-meeting-detector/interpret.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "log-meeting-detector/meeting_events.h"
#include "log-meeting-detector/owners.h"
#include "log-meeting-detector/state_machine.h"
#include "log-meeting-detector/text.h"

namespace earshot {
namespace {

// Digits are Unicode decimal digits (\p{Nd}), as "\d" means in the daemon messages' usual
// regular-expression dialect: a match on other scripts' digits takes the place of a later
// ASCII match, and then fails as a process id.
const re2::RE2& clientPattern() {
  static const re2::RE2 pattern(R"(BuiltInMicrophoneDevice client \p{Nd}+ \(pid (\p{Nd}+)\))");
  return pattern;
}

const re2::RE2& assertionOwnerPattern() {
  static const re2::RE2 pattern(R"(on behalf of (\p{Nd}+))");
  return pattern;
}

const re2::RE2& privacyRequesterPattern() {
  static const re2::RE2 pattern(R"(Resp:\{TCCDProcess: identifier=([^,]+), pid=(\p{Nd}+))");
  return pattern;
}

const re2::RE2& requesterBinaryPattern() {
  static const re2::RE2 pattern(R"(binary_path=([^,}]+))");
  return pattern;
}

constexpr std::string_view ASSERTION = "preventuseridlesleep";
constexpr std::string_view PRIVACY_REQUEST = "Handling access request to kTCCServiceMicrophone";
constexpr std::string_view START = "MicrophoneDevice PerformStartIO";
constexpr std::string_view STOP = "MicrophoneDevice PerformStopIO";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Group `index` of the pattern's first match read as a process id.
std::optional<platform::Pid> pidGroup(const re2::RE2& pattern, std::string_view message,
                                      size_t index) {
  const auto groups = caps(pattern, message);
  if (!groups || groups->size() <= index) return std::nullopt;
  return parsePid((*groups)[index]);
}

void noteClient(Detector& detector, std::string_view message) {
  if (const auto pid = pidGroup(clientPattern(), message, 1)) noteMicOwner(detector, *pid);
}

void noteAssertion(Detector& detector, std::string_view message) {
  if (!contains(message, ASSERTION)) return;
  const auto pid = pidGroup(assertionOwnerPattern(), message, 1);
  if (!pid) return;
  const std::string lower = lowercased(message);
  if (contains(lower, "vpauaggregate") || contains(lower, "voiceprocessing")) {
    noteMicOwner(detector, *pid);
  } else if (contains(lower, "speaker") || contains(lower, "output")) {
    // Audio output holds the same assertion; it says nothing about the microphone.
  } else {
    noteWeakOwner(detector, *pid);
  }
}

void notePrivacyRequest(Detector& detector, std::string_view message) {
  if (!contains(message, PRIVACY_REQUEST)) return;
  const auto requester = caps(privacyRequesterPattern(), message);
  if (!requester || requester->size() < 3) return;
  const auto pid = parsePid((*requester)[2]);
  if (!pid) return;
  const std::string& bundle = (*requester)[1];
  AppInfo info{bundle, bundle, std::nullopt};
  if (const auto binary = caps(requesterBinaryPattern(), message); binary && binary->size() > 1) {
    info.path = (*binary)[1];
    info.name = lastPathComponent(*info.path);
  }
  rememberIdentity(detector, *pid, std::move(info));
}

void countMicrophone(Detector& detector, std::string_view message) {
  if (contains(message, START)) {
    detector.micRef += 1;
    if (detector.micRef == 1) onMicStart(detector);
  } else if (contains(message, STOP)) {
    detector.micRef = std::max<int64_t>(detector.micRef - 1, 0);
    if (detector.micRef == 0) onMicStop(detector);
  }
}

}  // namespace

std::optional<std::vector<std::string>> caps(const re2::RE2& pattern, std::string_view text) {
  if (!pattern.ok()) return std::nullopt;
  const int groupCount = 1 + pattern.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups(static_cast<size_t>(groupCount));
  const re2::StringPiece subject(text.data(), text.size());
  if (!pattern.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, groups.data(), groupCount)) {
    return std::nullopt;
  }
  std::vector<std::string> result;
  result.reserve(groups.size());
  for (const re2::StringPiece& group : groups)
    result.emplace_back(group.data(), group.size());
  return result;
}

std::optional<std::vector<std::string>> caps(std::string_view pattern, std::string_view text) {
  const re2::RE2 compiled(re2::StringPiece(pattern.data(), pattern.size()), re2::RE2::Quiet);
  return caps(compiled, text);
}

std::optional<platform::Pid> parsePid(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read the magnitude wide enough for the most negative value, then range-check.
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const auto limit =
      static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<platform::Pid>(value);
}

void noteMicOwner(Detector& detector, platform::Pid pid) {
  detector.micOwnerPID = pid;
}

void noteWeakOwner(Detector& detector, platform::Pid pid) {
  detector.weakOwnerPID = pid;
}

void handle(Detector& detector, std::string_view message) {
  if (detector.verbose) {
    std::string echo = "  · ";
    echo.append(message);
    meeting::logErr(detector.sys.io.err, echo);
  }
  noteClient(detector, message);
  noteAssertion(detector, message);
  notePrivacyRequest(detector, message);
  countMicrophone(detector, message);
}

}  // namespace earshot
