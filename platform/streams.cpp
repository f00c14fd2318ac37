// Output sinks: unbuffered descriptor writes and in-memory capture.
#include "platform/streams.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void FdSink::write(std::string_view text) {
  // One write(2) normally carries the whole text; loop only for pipes that take it in parts.
  while (!text.empty()) {
    const ssize_t written = ::write(fd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // The reader has gone; there is nobody left to tell.
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void StringSink::write(std::string_view text) {
  const std::lock_guard lock(mutex_);
  text_.append(text);
}

std::string StringSink::text() const {
  const std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace platform
