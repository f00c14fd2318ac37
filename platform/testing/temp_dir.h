// A fresh temporary folder for a test, removed with everything in it at the end.
#pragma once

#include <string>
#include <string_view>

namespace platform::test_support {

class TempDir {
 public:
  // A new folder under the temporary directory named after `prefix`; path() is empty when it
  // could not be made.
  explicit TempDir(std::string_view prefix = "suite-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // The path of the entry `name` inside the folder (which need not exist).
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace platform::test_support
