// Output sinks for standard output and standard error, injected so tests can read them.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace platform {

class OutputSink {
 public:
  OutputSink() = default;
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;
  virtual ~OutputSink() = default;

  // Writes the text in one piece; a reader never sees part of it interleaved with another
  // write. Thread-safe.
  virtual void write(std::string_view text) = 0;
};

// A sink on a file descriptor. Nothing is buffered: each write reaches the descriptor before
// it returns, so the host reads a line as soon as it is written.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view text) override;

 private:
  int fd_;
};

// A sink that keeps what was written, for tests. Thread-safe.
class StringSink final : public OutputSink {
 public:
  void write(std::string_view text) override;
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// A program's standard output and standard error.
struct Streams {
  OutputSink& out;
  OutputSink& err;
};

}  // namespace platform
