// The argument and environment arrays for posix_spawn and execve.
#include "platform/testing/spawn_support.h"

#include <string_view>

extern char** environ;

namespace platform::test_support {
namespace {

// Whether NAME=VALUE names a variable that `extraEnv` sets.
bool overridden(std::string_view entry, const std::vector<std::string>& extraEnv) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (const std::string& extra : extraEnv) {
    if (std::string_view(extra).substr(0, extra.find('=')) == name) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> environment = extraEnv;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry, extraEnv)) environment.emplace_back(*entry);
  }
  return environment;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace platform::test_support
