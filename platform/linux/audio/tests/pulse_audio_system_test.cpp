// The libpulse adapter against a real sound server with a null source (scripts/with-pulse):
// real recording clients become process objects with their owner's identity. Skips when no
// server answers.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/pulse_audio_system.h"
#include "platform/testing/child.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::Child;
using test_support::ChildOutput;
using test_support::eventually;

constexpr auto PATIENCE = 10s;

// The objects of one list read.
std::vector<AudioObjectId> listObjects(AudioSystem& audio) {
  const AudioRead<uint32_t> size = audio.processObjectListSize();
  if (size.status != AUDIO_OK) return {};
  const AudioRead<std::vector<AudioObjectId>> list =
      audio.processObjectList(size.value / sizeof(AudioObjectId));
  return list.status == AUDIO_OK ? list.value : std::vector<AudioObjectId>{};
}

// The object of the stream that process `pid` records, after a fresh list read.
std::optional<AudioObjectId> objectOf(AudioSystem& audio, pid_t pid) {
  for (const AudioObjectId object : listObjects(audio)) {
    const AudioRead<pid_t> owner = audio.processId(object);
    if (owner.status == AUDIO_OK && owner.value == pid) return object;
  }
  return std::nullopt;
}

// The server's default source may be named; a monitor must be (PipeWire's pulse server records
// from the default source when asked for "@DEFAULT_MONITOR@").
std::string sourceFromEnvironment(const char* name, const char* fallback) {
  const char* const value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

class PulseAudioSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) {
      GTEST_SKIP() << "no PULSE_SERVER: run under scripts/with-pulse";
    }
    audio_ = makePulseAudioSystem();
    if (!audio_) GTEST_SKIP() << "the sound server at PULSE_SERVER does not answer";
  }

  // pacat recording from `device` with the properties given; its output is thrown away.
  std::unique_ptr<Child> startPacat(const std::string& device,
                                    const std::vector<std::string>& properties) {
    std::vector<std::string> argv{"/usr/bin/pacat", "--record", "--device=" + device};
    for (const std::string& property : properties)
      argv.push_back("--property=" + property);
    return Child::start(argv, ChildOutput::discard);
  }

  // Waits until the child's stream is listed; its object.
  std::optional<AudioObjectId> awaitObject(const Child& child) {
    std::optional<AudioObjectId> object;
    eventually([&] { return (object = objectOf(*audio_, child.pid())).has_value(); }, PATIENCE);
    return object;
  }

  // Waits until the server has connected the object's stream to its source: PipeWire lists a
  // stream a moment before it links it.
  bool awaitCapturing(AudioObjectId object) {
    return eventually(
        [&] {
          listObjects(*audio_);
          return audio_->isRunningInput(object).value != 0;
        },
        PATIENCE);
  }

  // Whether the object's stream keeps from capturing for a while (a stream that the server has
  // not linked yet does not capture either).
  bool staysIdle(AudioObjectId object) {
    return !eventually(
        [&] {
          listObjects(*audio_);
          return audio_->isRunningInput(object).value != 0;
        },
        500ms);
  }

  const std::string source_ = sourceFromEnvironment("SUITE_PULSE_SOURCE", "@DEFAULT_SOURCE@");
  const std::string monitor_ = sourceFromEnvironment("SUITE_PULSE_MONITOR", "@DEFAULT_MONITOR@");
  std::unique_ptr<AudioSystem> audio_;
};

TEST_F(PulseAudioSystemTest, RecordingStreamCarriesItsApplicationId) {
  // The Flatpak id of Zoom, mapped to the bundle identifier the programs know.
  const auto recorder = startPacat(source_, {"application.id=us.zoom.Zoom"});
  ASSERT_TRUE(recorder);
  const std::optional<AudioObjectId> object = awaitObject(*recorder);
  ASSERT_TRUE(object);
  EXPECT_TRUE(awaitCapturing(*object));
  EXPECT_EQ(audio_->isRunningInput(*object).status, AUDIO_OK);
  EXPECT_EQ(audio_->processId(*object).value, recorder->pid());
  const AudioRead<std::optional<std::string>> bundle = audio_->bundleId(*object);
  EXPECT_EQ(bundle.status, AUDIO_OK);
  EXPECT_EQ(bundle.value, "us.zoom.xos");
}

TEST_F(PulseAudioSystemTest, WithoutApplicationIdTheProcessTellsWhoseItIs) {
  const auto recorder = startPacat(source_, {});
  ASSERT_TRUE(recorder);
  const std::optional<AudioObjectId> object = awaitObject(*recorder);
  ASSERT_TRUE(object);
  EXPECT_TRUE(awaitCapturing(*object));
  // parecord and pacat are one executable.
  EXPECT_EQ(audio_->bundleId(*object).value, "pacat");
}

// The executable's name is a known Linux identifier: a copy of pacat named as Chromium's.
TEST_F(PulseAudioSystemTest, ExecutableNameIsMapped) {
  const test_support::TempDir temporary("pulse-exe");
  ASSERT_FALSE(temporary.path().empty());
  const std::filesystem::path folder = temporary.path();
  std::filesystem::copy_file("/usr/bin/pacat", folder / "chromium");
  const auto recorder = Child::start(
      {(folder / "chromium").string(), "--record", "--device=" + source_}, ChildOutput::discard);
  ASSERT_TRUE(recorder);
  const std::optional<AudioObjectId> object = awaitObject(*recorder);
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(object);
  EXPECT_EQ(audio_->bundleId(*object).value, "com.google.Chrome");
}

TEST_F(PulseAudioSystemTest, MonitorStreamIsNoInput) {
  const auto recorder = startPacat(monitor_, {"application.id=us.zoom.xos"});
  ASSERT_TRUE(recorder);
  const std::optional<AudioObjectId> object = awaitObject(*recorder);
  ASSERT_TRUE(object);
  EXPECT_EQ(audio_->isRunningInput(*object).status, AUDIO_OK);
  EXPECT_TRUE(staysIdle(*object));
  EXPECT_EQ(audio_->bundleId(*object).value, "us.zoom.xos");
}

TEST_F(PulseAudioSystemTest, CorkedStreamIsNoInputUntilUncorked) {
  const auto client =
      Child::start({PULSE_RECORD_CLIENT, "--corked", "--property=application.id=com.google.Chrome"},
                   ChildOutput::capture);
  ASSERT_TRUE(client);
  const std::optional<std::string> ready = client->readLine(PATIENCE);
  ASSERT_TRUE(ready) << client->errorText();
  ASSERT_TRUE(ready->starts_with("ready "));
  const AudioObjectId object = static_cast<AudioObjectId>(std::stoul(ready->substr(6)));
  EXPECT_EQ(objectOf(*audio_, client->pid()), object);
  EXPECT_TRUE(staysIdle(object));
  EXPECT_EQ(audio_->bundleId(object).value, "com.google.Chrome");

  ASSERT_TRUE(client->signal(SIGUSR1));
  ASSERT_EQ(client->readLine(PATIENCE), "uncorked");
  EXPECT_EQ(objectOf(*audio_, client->pid()), object);
  EXPECT_TRUE(awaitCapturing(object));

  ASSERT_TRUE(client->signal(SIGUSR1));
  ASSERT_EQ(client->readLine(PATIENCE), "corked");
  EXPECT_EQ(objectOf(*audio_, client->pid()), object);
  EXPECT_EQ(audio_->isRunningInput(object).value, 0U);
  EXPECT_EQ(client->stop(), 0);
}

TEST_F(PulseAudioSystemTest, IdStaysWhileTheStreamLivesAndGoesWithIt) {
  const auto recorder = startPacat(source_, {"application.id=us.zoom.xos"});
  ASSERT_TRUE(recorder);
  const std::optional<AudioObjectId> object = awaitObject(*recorder);
  ASSERT_TRUE(object);
  for (int poll = 0; poll < 3; ++poll)
    EXPECT_EQ(objectOf(*audio_, recorder->pid()), object);

  recorder->stop();
  EXPECT_TRUE(eventually(
      [&] {
        const std::vector<AudioObjectId> objects = listObjects(*audio_);
        return std::find(objects.begin(), objects.end(), *object) == objects.end();
      },
      PATIENCE));
  EXPECT_EQ(audio_->isRunningInput(*object).status, PULSE_BAD_OBJECT);
  EXPECT_EQ(audio_->processId(*object).status, PULSE_BAD_OBJECT);
  EXPECT_EQ(audio_->bundleId(*object).status, PULSE_BAD_OBJECT);
}

TEST_F(PulseAudioSystemTest, ListIsCutToTheCapacity) {
  const auto first = startPacat(source_, {});
  const auto second = startPacat(source_, {});
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(awaitObject(*first) && awaitObject(*second));
  EXPECT_EQ(audio_->processObjectList(1).value.size(), 1U);
  EXPECT_TRUE(audio_->processObjectList(0).value.empty());
  EXPECT_GE(audio_->processObjectList(100).value.size(), 2U);
}

}  // namespace
}  // namespace platform
