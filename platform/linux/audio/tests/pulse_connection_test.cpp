// Tests that the adapter gives up in bounded time when no sound server answers: none listening,
// one that never answers, one that hangs up. No real server is needed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/linux/audio/pulse_audio_system.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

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
  const test_support::TempDir temporary_{"silent-pulse"};
  std::filesystem::path folder_;
  int fd_ = -1;
  std::string address_;
};

TEST(PulseConnection, NoServerListeningGivesNoAudioSystem) {
  const auto started = SteadyClock::now();
  EXPECT_EQ(makePulseAudioSystem({.server = "unix:/nonexistent/pulse/native"}), nullptr);
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(1));
}

TEST(PulseConnection, MalformedAddressGivesNoAudioSystem) {
  EXPECT_EQ(makePulseAudioSystem({.server = "::not a server::"}), nullptr);
}

// The wait is bounded by the time-out, not by libpulse's own 30-second reply limit.
TEST(PulseConnection, ServerThatNeverAnswersTimesOut) {
  SilentServer server;
  ASSERT_FALSE(server.address().empty());
  const auto started = SteadyClock::now();
  EXPECT_EQ(makePulseAudioSystem({.server = server.address(), .timeoutMs = 200}), nullptr);
  const auto took = SteadyClock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(PulseConnection, ServerThatHangsUpFails) {
  SilentServer server;
  ASSERT_FALSE(server.address().empty());
  std::thread hangUp([&server] { server.hangUpOnNext(); });
  const auto started = SteadyClock::now();
  EXPECT_EQ(makePulseAudioSystem({.server = server.address(), .timeoutMs = 5000}), nullptr);
  hangUp.join();
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(4));
}

}  // namespace
}  // namespace platform
