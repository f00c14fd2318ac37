// A fresh temporary folder for a test.
#include "platform/testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace platform::test_support {

TempDir::TempDir(std::string_view prefix) {
  std::error_code error;
  // The error_code overload reports an unusable temporary directory instead of throwing, and /tmp
  // then takes its place.
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  std::string pattern =
      ((error ? std::filesystem::path("/tmp") : base) / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable string.
  const char* made = ::mkdtemp(pattern.data());
  path_ = made != nullptr ? std::string(made) : std::string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Nothing is removed when no folder was made. A failed removal is ignored, since a destructor
  // must not throw.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  std::string joined = path_;
  joined += '/';
  joined += name;
  return joined;
}

}  // namespace platform::test_support
