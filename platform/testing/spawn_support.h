// What the two child runners of the test support share: the argument and environment arrays
// that posix_spawn and execve take. Internal to platform/testing.
#pragma once

#include <string>
#include <vector>

namespace platform::test_support {

// The inherited environment with `extraEnv` (NAME=VALUE) added, each replacing a variable of
// the same name (getenv would find the first).
std::vector<std::string> childEnvironment(const std::vector<std::string>& extraEnv);

// NULL-terminated pointers into the texts, which must outlive them.
std::vector<char*> pointers(std::vector<std::string>& texts);

}  // namespace platform::test_support
