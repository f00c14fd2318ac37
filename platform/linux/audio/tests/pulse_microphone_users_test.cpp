// The microphone watch against a real sound server with a null source (scripts/with-pulse):
// recording clients come and go, cork and uncork, record a monitor, and the server goes away.
// Skips when no server answers.
#include "platform/linux/audio/pulse_microphone_users.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/tests/watch_recorder.h"
#include "platform/testing/child.h"
#include "platform/testing/desktop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::Child;
using test_support::ChildOutput;
using test_support::WatchRecorder;
using Users = std::vector<MicrophoneUser>;

constexpr auto PATIENCE = 10s;
// How long a stream that should not count is watched not to: a server links a new stream to its
// source within this time.
constexpr auto SETTLING = 500ms;
// How long a server takes to drop a client it was asked to.
constexpr auto KILL_PATIENCE = 1s;

std::string fromEnvironment(const char* name, const char* fallback) {
  const char* const value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

std::optional<MicrophoneUser> userOf(const Users& users, pid_t pid) {
  const auto found = std::find_if(users.begin(), users.end(),
                                  [pid](const MicrophoneUser& user) { return user.pid == pid; });
  if (found == users.end()) return std::nullopt;
  return *found;
}

bool hasStream(const Users& users, uint32_t stream) {
  return std::any_of(users.begin(), users.end(),
                     [stream](const MicrophoneUser& user) { return user.stream == stream; });
}

// Has the server drop the connections of the clients of that name; whether it found one.
bool killClientsNamed(const std::string& name) {
  const auto killer = Child::start({PULSE_KILL_CLIENT, name}, ChildOutput::capture);
  if (!killer) return false;
  const std::optional<int> status = killer->waitForExit(PATIENCE);
  return status && *status == 0;
}

class PulseMicrophoneUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) {
      GTEST_SKIP() << "no PULSE_SERVER: run under scripts/with-pulse";
    }
    if (const std::optional<std::string> failure = microphone_->watch(recorder_.watcher())) {
      GTEST_SKIP() << "the sound server at PULSE_SERVER does not answer: " << *failure;
    }
  }

  std::unique_ptr<Child> startPacat(const std::string& device,
                                    const std::vector<std::string>& properties = {}) {
    std::vector<std::string> argv{"/usr/bin/pacat", "--record", "--device=" + device};
    for (const std::string& property : properties)
      argv.push_back("--property=" + property);
    return Child::start(argv, ChildOutput::discard);
  }

  // Whether no delivery shows the process as a user for a while.
  bool staysNoUser(pid_t pid) {
    return !recorder_.awaitUsers(
        [pid](const Users& users) { return userOf(users, pid).has_value(); }, SETTLING);
  }

  const std::string source_ = fromEnvironment("SUITE_PULSE_SOURCE", "@DEFAULT_SOURCE@");
  const std::string monitor_ = fromEnvironment("SUITE_PULSE_MONITOR", "@DEFAULT_MONITOR@");
  WatchRecorder recorder_;
  // Declared after what its callbacks use, so that it stops first.
  std::unique_ptr<MicrophoneUsers> microphone_ = makePulseMicrophoneUsers();
};

TEST_F(PulseMicrophoneUsersTest, AStreamIsAUserWhileItRecords) {
  auto recorder = startPacat(source_, {"application.id=us.zoom.Zoom"});
  ASSERT_TRUE(recorder);
  const pid_t pid = recorder->pid();
  ASSERT_TRUE(recorder_.awaitUsers(
      [pid](const Users& users) { return userOf(users, pid).has_value(); }, PATIENCE));
  const std::optional<MicrophoneUser> user = userOf(recorder_.deliveries().back(), pid);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->bundleId, "us.zoom.xos");

  recorder->stop();
  EXPECT_TRUE(recorder_.awaitUsers([](const Users& users) { return users.empty(); }, PATIENCE));
  EXPECT_TRUE(recorder_.lost().empty());
}

TEST_F(PulseMicrophoneUsersTest, ACorkedStreamIsAUserOnlyWhileUncorked) {
  const auto client =
      Child::start({PULSE_RECORD_CLIENT, "--corked", "--property=application.id=us.zoom.Zoom"},
                   ChildOutput::capture);
  ASSERT_TRUE(client);
  const std::optional<std::string> ready = client->readLine(PATIENCE);
  ASSERT_TRUE(ready && ready->starts_with("ready ")) << client->errorText();
  const auto stream = static_cast<uint32_t>(std::stoul(ready->substr(6)));
  EXPECT_TRUE(staysNoUser(client->pid()));

  ASSERT_TRUE(client->signal(SIGUSR1));
  ASSERT_EQ(client->readLine(PATIENCE), "uncorked");
  EXPECT_TRUE(
      recorder_.awaitUsers([&](const Users& users) { return hasStream(users, stream); }, PATIENCE));

  ASSERT_TRUE(client->signal(SIGUSR1));
  ASSERT_EQ(client->readLine(PATIENCE), "corked");
  EXPECT_TRUE(recorder_.awaitUsers([&](const Users& users) { return !hasStream(users, stream); },
                                   PATIENCE));
  EXPECT_EQ(client->stop(), 0);
}

TEST_F(PulseMicrophoneUsersTest, RecordingAMonitorIsNoUse) {
  const auto listener = startPacat(monitor_, {"application.id=us.zoom.Zoom"});
  ASSERT_TRUE(listener);
  EXPECT_TRUE(staysNoUser(listener->pid()));
  // A delivery made after the monitor's stream was listed still leaves it out.
  const auto talker = startPacat(source_);
  ASSERT_TRUE(talker);
  const pid_t pid = talker->pid();
  ASSERT_TRUE(recorder_.awaitUsers(
      [pid](const Users& users) { return userOf(users, pid).has_value(); }, PATIENCE));
  EXPECT_FALSE(userOf(recorder_.deliveries().back(), listener->pid()));
}

TEST_F(PulseMicrophoneUsersTest, NoCallbackAfterStop) {
  microphone_->stop();
  const size_t before = recorder_.callbacks();
  const auto recorder = startPacat(source_);
  ASSERT_TRUE(recorder);
  test_support::sleepFor(SETTLING);
  EXPECT_EQ(recorder_.callbacks(), before);
}

// A callback that stops the watch it runs on: nothing more is delivered, and the watch is freed
// later from another thread.
TEST_F(PulseMicrophoneUsersTest, ACallbackMayStopItsOwnWatch) {
  WatchRecorder recorder;
  const auto microphone = makePulseMicrophoneUsers();
  MicrophoneWatch stopping = recorder.watcher();
  stopping.users = [&microphone, record = stopping.users](Users users) {
    const bool someone = !users.empty();
    record(std::move(users));
    if (someone) microphone->stop();
  };
  ASSERT_EQ(microphone->watch(stopping), std::nullopt);
  const auto first = startPacat(source_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(recorder.awaitUsers([](const Users& users) { return !users.empty(); }, PATIENCE));
  const size_t delivered = recorder.callbacks();
  const auto second = startPacat(source_);
  ASSERT_TRUE(second);
  test_support::sleepFor(SETTLING);
  EXPECT_EQ(recorder.callbacks(), delivered);
  // Watching again from this thread frees the stopped watch.
  EXPECT_EQ(microphone->watch(recorder.watcher()), std::nullopt);
  microphone->stop();
}

// The server drops the watch's connection, as it does when it dies: the watch is lost with
// libpulse's words, and watching again picks the streams up.
TEST_F(PulseMicrophoneUsersTest, ADroppedConnectionIsLostAndCanBeWatchedAgain) {
  // A name of its own on every run, so that no client of an earlier run is taken for it.
  static int runs = 0;
  const std::string name =
      "microphone-watch-" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
  // The recorders outlive the watch that calls back into them.
  WatchRecorder watched;
  WatchRecorder again;
  const auto dropped = makePulseMicrophoneUsers({.clientName = name});
  ASSERT_EQ(dropped->watch(watched.watcher()), std::nullopt);
  const auto recorder = startPacat(source_);
  ASSERT_TRUE(recorder);
  const pid_t pid = recorder->pid();
  const auto recording = [pid](const Users& users) { return userOf(users, pid).has_value(); };
  ASSERT_TRUE(watched.awaitUsers(recording, PATIENCE));

  // PipeWire's pulse server now and then confirms a kill yet keeps the connection: ask again
  // until the connection goes.
  ASSERT_TRUE(test_support::eventually(
      [&] {
        // Once dropped, the client is no longer listed: what counts is the lost connection.
        killClientsNamed(name);
        return watched.awaitLost(KILL_PATIENCE).has_value();
      },
      PATIENCE));
  EXPECT_EQ(watched.awaitLost(PATIENCE), "Connection terminated");

  ASSERT_EQ(dropped->watch(again.watcher()), std::nullopt);
  ASSERT_FALSE(again.deliveries().empty());
  EXPECT_TRUE(recording(again.deliveries().front()));
  EXPECT_EQ(watched.lost().size(), 1U);
}

}  // namespace
}  // namespace platform
