// The interpretation of the log stream's event messages: owners, identities, start and stop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log-meeting-detector/detector.h"
#include "platform/pid.h"

namespace re2 {
class RE2;
}

namespace earshot {

// The groups of the first match of the pattern anywhere in the text: the whole match first,
// then each capture group (empty when it took no part). Absent when nothing matches or the
// pattern is not valid.
std::optional<std::vector<std::string>> caps(const re2::RE2& pattern, std::string_view text);
// The same with a pattern compiled for this one call.
std::optional<std::vector<std::string>> caps(std::string_view pattern, std::string_view text);

// A decimal 32-bit signed integer: one optional "+" or "-", then only ASCII digits, in range.
std::optional<platform::Pid> parsePid(std::string_view text);

void noteMicOwner(Detector& detector, platform::Pid pid);
void noteWeakOwner(Detector& detector, platform::Pid pid);

// Interprets one event message. Runs on the state queue; every rule looks at the whole
// message, in a fixed order, and none stops the later ones.
void handle(Detector& detector, std::string_view message);

}  // namespace earshot
