// Whether a program can be started from a path, asked before choosing how to do a job.
#pragma once

#include <optional>
#include <string>

namespace platform {

class ExecutableFiles {
 public:
  ExecutableFiles() = default;
  ExecutableFiles(const ExecutableFiles&) = delete;
  ExecutableFiles& operator=(const ExecutableFiles&) = delete;
  virtual ~ExecutableFiles() = default;

  // Absent when the path names a regular file that we may execute; else the platform's
  // description of why not, in the words a failed start would use ("No such file or
  // directory", "Permission denied", "Is a directory").
  virtual std::optional<std::string> unusable(const std::string& path) = 0;
};

}  // namespace platform
