// A sound server's socket that listens but never answers, for tests of bounded waits.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testing/temp_dir.h"

namespace platform::test_support {

// A listening unix socket in a temporary folder that accepts nothing: a server that stalls.
class SilentServer {
 public:
  SilentServer() {
    if (temporary_.path().empty()) return;
    folder_ = temporary_.path();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "native").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0) {
      return;
    }
    address_ = "unix:" + path;
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::string& address() const { return address_; }
  // Takes the next connection, waiting 5 s at most, and hangs up at once.
  void hangUpOnNext() {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1) return;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) ::close(connection);
  }

 private:
  const TempDir temporary_{"silent-pulse"};
  std::filesystem::path folder_;
  int fd_ = -1;
  std::string address_;
};

}  // namespace platform::test_support
