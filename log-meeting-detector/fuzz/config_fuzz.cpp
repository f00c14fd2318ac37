// Fuzz target: the "--config" JSON text. Any text gives a configuration; every string in it is
// well-formed UTF-8, and writing it out as JSON and reading that back gives it unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "log-meeting-detector/config.h"
#include "log-meeting-detector/text.h"

namespace {

using earshot::Config;
using nlohmann::json;

void check(bool holds) {
  if (!holds) std::abort();
}

bool wellFormed(const std::string& text) {
  return earshot::repairUtf8(text) == text;
}

void checkStrings(const Config& config) {
  for (const auto& table : {config.apps, config.browsers}) {
    for (const auto& [key, value] : table)
      check(wellFormed(key) && wellFormed(value));
  }
  for (const earshot::URLPattern& pattern : config.urlPatterns)
    check(wellFormed(pattern.host) && wellFormed(pattern.platform));
}

// The configuration as JSON text that loadConfig reads back as `expected`: equal to it, except
// that a number JSON cannot hold (an overflowing one read as infinity) is left out and so
// reads back as its default. Absent when the writer refuses.
std::optional<std::string> written(const Config& config, Config& expected) {
  expected = config;
  json object = json::object();
  object["apps"] = config.apps;
  object["browsers"] = config.browsers;
  json patterns = json::array();
  for (const earshot::URLPattern& pattern : config.urlPatterns) {
    patterns.push_back({{"host", pattern.host},
                        {"platform", pattern.platform},
                        {"requirePath", pattern.requirePath}});
  }
  object["urlPatterns"] = patterns;
  const Config defaults = earshot::defaultConfig();
  if (std::isfinite(config.startCooldownMs)) {
    object["startCooldownMs"] = config.startCooldownMs;
  } else {
    expected.startCooldownMs = defaults.startCooldownMs;
  }
  if (std::isfinite(config.stopGraceMs)) {
    object["stopGraceMs"] = config.stopGraceMs;
  } else {
    expected.stopGraceMs = defaults.stopGraceMs;
  }
  try {
    return object.dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Config config = earshot::loadConfig(text);
  checkStrings(config);
  check(!std::isnan(config.startCooldownMs) && !std::isnan(config.stopGraceMs));

  Config expected;
  const std::optional<std::string> json = written(config, expected);
  check(json.has_value());
  check(earshot::loadConfig(*json) == expected);

  // The text after the first "--config" is the configuration, whatever it holds.
  const std::vector<std::string> args{"earshot-monitor", "--config", text, "--config", "{}"};
  const earshot::CommandLine commandLine = earshot::parseCommandLine(args);
  check(commandLine.configText == text);
  check(commandLine.verbose == (text == "--verbose"));
  return 0;
}
