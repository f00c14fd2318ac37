// Tests that the adapter gives up in bounded time when no sound server answers: none listening,
// one that never answers, one that hangs up. No real server is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/audio/pulse_audio_system.h"
#include "platform/linux/audio/tests/silent_server.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using test_support::SilentServer;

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
