// Tests that a microphone watch gives up in bounded time, with a reason, when no sound server
// answers: none listening, one that never answers, one that hangs up. No real server is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/audio/pulse_microphone_users.h"
#include "platform/linux/audio/tests/silent_server.h"
#include "platform/linux/audio/tests/watch_recorder.h"

namespace platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using test_support::SilentServer;
using test_support::WatchRecorder;

TEST(PulseMicrophoneWatch, NoServerListeningGivesTheReason) {
  const auto microphone = makePulseMicrophoneUsers({.server = "unix:/nonexistent/pulse/native"});
  WatchRecorder recorder;
  const auto started = SteadyClock::now();
  EXPECT_EQ(microphone->watch(recorder.watcher()), "Connection refused");
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(recorder.callbacks(), 0U);
  // Stopping after a failed watch, and twice, is harmless.
  microphone->stop();
  microphone->stop();
}

TEST(PulseMicrophoneWatch, MalformedAddressGivesAReason) {
  const auto microphone = makePulseMicrophoneUsers({.server = "::not a server::"});
  WatchRecorder recorder;
  const std::optional<std::string> failure = microphone->watch(recorder.watcher());
  ASSERT_TRUE(failure);
  EXPECT_FALSE(failure->empty());
}

// The wait is bounded by the time-out, not by libpulse's own 30-second reply limit.
TEST(PulseMicrophoneWatch, ServerThatNeverAnswersTimesOut) {
  SilentServer server;
  ASSERT_FALSE(server.address().empty());
  const auto microphone = makePulseMicrophoneUsers({.server = server.address(), .timeoutMs = 200});
  WatchRecorder recorder;
  const auto started = SteadyClock::now();
  EXPECT_EQ(microphone->watch(recorder.watcher()), "Timeout");
  const auto took = SteadyClock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(recorder.callbacks(), 0U);
}

TEST(PulseMicrophoneWatch, ServerThatHangsUpGivesTheReason) {
  SilentServer server;
  ASSERT_FALSE(server.address().empty());
  std::thread hangUp([&server] { server.hangUpOnNext(); });
  const auto microphone = makePulseMicrophoneUsers({.server = server.address(), .timeoutMs = 5000});
  WatchRecorder recorder;
  const auto started = SteadyClock::now();
  const std::optional<std::string> failure = microphone->watch(recorder.watcher());
  hangUp.join();
  EXPECT_TRUE(failure);
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(recorder.callbacks(), 0U);
}

}  // namespace
}  // namespace platform
