// Tests of the poll of the audio system: the object list, the property reads and the mapping
// of capturing processes to allowed applications.
#include "audio-meeting-detector/snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio-meeting-detector/tests/test_support.h"
#include "platform/fake/fake_audio.h"
#include "platform/fake/fake_desktop.h"

namespace huddle {
namespace {

using platform::RunningApplication;
using platform::fake::AudioCall;
using platform::fake::AudioCallKind;
using platform::fake::FakeAudioObject;
using platform::fake::FakeAudioSystem;
using platform::fake::FakeDesktop;
using testing::capturing;
using testing::CHROME;
using testing::FakeResponsibility;
using testing::SAFARI;
using testing::TEAMS;
using testing::ZOOM;

// Drives getProcessObjectIDs and snapshotActiveApps against scripted audio and desktop fakes,
// checking both what they return and which reads they make on the way. The id list comes first: a
// size in bytes, then a list call whose capacity is derived from it. A snapshot then takes each
// object through its capture state, pid and bundle id, and the responsibility function and the
// desktop's running applications can replace the raw bundle with that of a responsible
// application. The fixtures hold the fakes as members, so a test scripts them before it polls, and
// the recorded calls build up over successive polls within one test.
constexpr platform::AudioStatus FAILED = -50;

class GetProcessObjectIds : public ::testing::Test {
 protected:
  GetProcessObjectIds() {
    // The ids are deliberately unsorted, so a result of 31, 7, 12 shows that the order of the list
    // is kept.
    audio.setObjects(
        {FakeAudioObject{.id = 31}, FakeAudioObject{.id = 7}, FakeAudioObject{.id = 12}});
  }
  FakeAudioSystem audio;
};

TEST_F(GetProcessObjectIds, ReadsTheSizeThenAsksForSizeOverFourIds) {
  EXPECT_EQ(getProcessObjectIDs(audio), (std::vector<platform::AudioObjectId>{31, 7, 12}));
  // The size is in bytes and an id takes four, so three objects give 12 / 4 = 3 as the capacity.
  EXPECT_EQ(audio.calls(), (std::vector<AudioCall>{{.kind = AudioCallKind::listSize},
                                                   {.kind = AudioCallKind::list, .capacity = 3}}));
}

TEST_F(GetProcessObjectIds, GivesNothingWhenTheSizeCannotBeReadOrIsZero) {
  audio.setListSizeStatus(FAILED);
  EXPECT_TRUE(getProcessObjectIDs(audio).empty());
  audio.setListSizeStatus(platform::AUDIO_OK);
  // The status is good again here, so the empty list alone accounts for the second empty result.
  audio.setObjects({});
  EXPECT_TRUE(getProcessObjectIDs(audio).empty());
  // The count covers both polls above: neither the failed size nor the zero one may lead to a list
  // call.
  EXPECT_EQ(audio.count(AudioCallKind::list), 0U) << "no list read without a size";
}

TEST_F(GetProcessObjectIds, GivesNothingWhenTheListCannotBeRead) {
  audio.setListStatus(FAILED);
  EXPECT_TRUE(getProcessObjectIDs(audio).empty());
}

// An adapter whose list holds more ids than its size announced: only as many as asked for
// are used.
class GrowingAudioSystem final : public platform::AudioSystem {
 public:
  // Nine bytes is not a whole number of ids: 9 / 4 rounds down to 2, so the odd byte must not
  // yield a third id.
  platform::AudioRead<uint32_t> processObjectListSize() override { return {0, 9}; }
  // The requested capacity is ignored and four ids come back, so the caller has to cut the list to
  // 1, 2 itself.
  platform::AudioRead<std::vector<platform::AudioObjectId>> processObjectList(uint32_t) override {
    return {0, {1, 2, 3, 4}};
  }
  platform::AudioRead<uint32_t> isRunningInput(platform::AudioObjectId) override { return {}; }
  platform::AudioRead<platform::Pid> processId(platform::AudioObjectId) override { return {}; }
  platform::AudioRead<std::optional<std::string>> bundleId(platform::AudioObjectId) override {
    return {};
  }
};

TEST(GetProcessObjectIdsOfAnOddAdapter, KeepsNoMoreIdsThanTheSizeAllows) {
  GrowingAudioSystem audio;
  EXPECT_EQ(getProcessObjectIDs(audio), (std::vector<platform::AudioObjectId>{1, 2}));
}

class SnapshotActiveApps : public ::testing::Test {
 protected:
  SnapshotActiveApps() {
    // Only Chrome and Safari are registered as running, under pids 600 and 800. The Zoom and Teams
    // objects in these tests have no entry here and are recognised by their raw bundle ids.
    desktop.addRunningApplication(RunningApplication{600, "com.google.Chrome", "Chrome"});
    desktop.addRunningApplication(RunningApplication{800, "com.apple.Safari", "Safari"});
  }

  // Both the flag and the scripted map can change between polls: the flag is read on each call,
  // and the function looks into the fixture's own map whenever it is asked.
  std::vector<DetectedApp> snapshot() {
    return snapshotActiveApps(
        audio, desktop,
        withResponsibility ? std::optional(responsibility.function()) : std::nullopt);
  }

  FakeAudioSystem audio;
  FakeDesktop desktop;
  FakeResponsibility responsibility;
  bool withResponsibility = true;
};

TEST_F(SnapshotActiveApps, ReadsOnlyTheCaptureStateOfAnIdleObjectAndAllThreeOfACapturingOne) {
  // The idle object carries an allowed bundle id, so its absence from the result can come only
  // from its capture state.
  audio.setObjects(
      {FakeAudioObject{.id = 1, .isRunningInput = 0, .pid = 100, .bundleId = "us.zoom.xos"},
       capturing(2, 101, "com.microsoft.teams2")});
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{TEAMS});
  EXPECT_EQ(audio.readsOf(1), std::vector<AudioCallKind>{AudioCallKind::isRunningInput});
  EXPECT_EQ(audio.readsOf(2),
            (std::vector<AudioCallKind>{AudioCallKind::isRunningInput, AudioCallKind::processId,
                                        AudioCallKind::bundleId}));
}

TEST_F(SnapshotActiveApps, RanksNativeApplicationsBeforeBrowsers) {
  // The objects arrive as Chrome, Zoom, Teams, Safari, so the expected order cannot be the order
  // in which they were found.
  audio.setObjects({capturing(1, 600, "com.google.Chrome"), capturing(2, 100, "us.zoom.xos"),
                    capturing(3, 101, "com.microsoft.teams2"),
                    capturing(4, 800, "com.apple.Safari")});
  EXPECT_EQ(snapshot(), (std::vector<DetectedApp>{TEAMS, ZOOM, SAFARI, CHROME}));
}

TEST_F(SnapshotActiveApps, CountsTwoObjectsOfOneApplicationOnce) {
  responsibility.responsible[601] = 600;
  // The objects reach Chrome differently: 601 through its responsible pid 600, the other two with
  // Chrome's own bundle id. Pid 602 is not even a registered application, yet it must not add a
  // second entry.
  audio.setObjects({capturing(1, 601, "com.google.Chrome.helper"),
                    capturing(2, 600, "com.google.Chrome"),
                    capturing(3, 602, "com.google.Chrome")});
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{CHROME});
}

TEST_F(SnapshotActiveApps, CountsAHelperAsItsResponsibleBrowser) {
  responsibility.responsible[601] = 600;
  audio.setObjects({capturing(1, 601, "com.google.Chrome.helper")});
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{CHROME});
  EXPECT_EQ(responsibility.asked, std::vector<platform::Pid>{601});
}

TEST_F(SnapshotActiveApps, WithoutTheResponsibilityFunctionIgnoresAHelper) {
  withResponsibility = false;
  // The mapping that would turn 601 into Chrome stays in place, so the helper is dropped purely
  // because no function is passed.
  responsibility.responsible[601] = 600;
  audio.setObjects(
      {capturing(1, 601, "com.google.Chrome.helper"), capturing(2, 100, "us.zoom.xos")});
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{ZOOM});
  // With no responsible pid to look up, the desktop must not be consulted at all.
  EXPECT_TRUE(desktop.calls().empty());
}

TEST_F(SnapshotActiveApps, IgnoresApplicationsOffTheAllowList) {
  // Matching is exact: a different case or an added suffix is enough to miss the list. No pid is
  // mapped to another, so the raw bundle ids decide.
  audio.setObjects({capturing(1, 300, "com.apple.FaceTime"), capturing(2, 301, "US.ZOOM.XOS"),
                    capturing(3, 302, "us.zoom.xos.helper")});
  EXPECT_TRUE(snapshot().empty());
}

TEST_F(SnapshotActiveApps, SkipsAnObjectWhoseCaptureStateCannotBeRead) {
  FakeAudioObject zoom = capturing(1, 100, "us.zoom.xos");
  // The object is otherwise a capturing Zoom, so the failed status alone must drop it, before its
  // pid or bundle id is read.
  zoom.isRunningInputStatus = FAILED;
  audio.setObjects({zoom});
  EXPECT_TRUE(snapshot().empty());
  EXPECT_EQ(audio.readsOf(1), std::vector<AudioCallKind>{AudioCallKind::isRunningInput});
}

TEST_F(SnapshotActiveApps, ResolvesWithPidMinusOneWhenThePidCannotBeRead) {
  FakeAudioObject zoom = capturing(1, 100, "us.zoom.xos");
  zoom.pidStatus = FAILED;
  FakeAudioObject helper = capturing(2, 601, std::nullopt);
  helper.pidStatus = FAILED;
  audio.setObjects({zoom, helper});
  // Without an answer for -1, Zoom keeps its raw bundle and the helper has none.
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{ZOOM});
  // Checked before the second poll, because the fake keeps appending to this list. Each object
  // with an unreadable pid asks once, with -1.
  EXPECT_EQ(responsibility.asked, (std::vector<platform::Pid>{-1, -1}));
  // With one, both count as the responsible application.
  responsibility.responsible[-1] = 600;
  // Now -1 leads to 600, which is Chrome. The responsible application outranks Zoom's readable raw
  // bundle, and the two objects merge into one entry.
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{CHROME});
}

TEST_F(SnapshotActiveApps, WithoutARawBundleUsesTheResponsibleApplicationsOrSkipsTheObject) {
  FakeAudioObject failedRead = capturing(1, 601, "com.google.Chrome");
  failedRead.bundleIdStatus = FAILED;
  // None of these pids is mapped or registered as running, so the first poll has no application to
  // fall back on.
  audio.setObjects({failedRead, capturing(2, 602, std::nullopt), capturing(3, 603, "")});
  EXPECT_TRUE(snapshot().empty()) << "no raw bundle and no responsible application";
  // Only the third object gains a responsible application; the other two are still skipped, so
  // Chrome comes from pid 603 alone.
  responsibility.responsible[603] = 600;
  EXPECT_EQ(snapshot(), std::vector<DetectedApp>{CHROME});
}

TEST_F(SnapshotActiveApps, SeesNothingWhenTheListCannotBeRead) {
  audio.setObjects({capturing(1, 100, "us.zoom.xos")});
  audio.setListStatus(FAILED);
  EXPECT_TRUE(snapshot().empty());
  // A failed list must end the poll before any object is read, even though a capturing Zoom is
  // present.
  EXPECT_EQ(audio.count(AudioCallKind::isRunningInput), 0U);
}

}  // namespace
}  // namespace huddle
