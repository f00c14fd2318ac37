// The detector's command line and its configuration, with the default tables.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace earshot {

// A web meeting address: the host (compared without regard to case, subdomains included),
// the platform name reported in events, and whether the address needs a path beyond "/".
struct URLPattern {
  std::string host;
  std::string platform;
  bool requirePath = false;
  friend bool operator==(const URLPattern&, const URLPattern&) = default;
};

struct Config {
  std::map<std::string, std::string> apps;      // native meeting app bundle id -> display name
  std::map<std::string, std::string> browsers;  // browser bundle id -> display name
  std::vector<URLPattern> urlPatterns;          // first match wins
  double startCooldownMs = 5000;
  double stopGraceMs = 8000;
  friend bool operator==(const Config&, const Config&) = default;
};

Config defaultConfig();

// The defaults with every key of the JSON object text applied on its own; a missing or
// wrong-typed key keeps its default, and text that is not a JSON object keeps them all.
// Absent text gives the defaults.
Config loadConfig(const std::optional<std::string>& text);

struct CommandLine {
  bool verbose = false;
  std::optional<std::string> configText;
};

// Scans the whole argument list, program path included: "--verbose" anywhere switches on the
// verbose diagnostics; the argument after the first "--config" is the configuration text.
// Every other argument is ignored.
CommandLine parseCommandLine(std::span<const std::string> args);

}  // namespace earshot
