// Tests of what the fake audio system, process table and input events guarantee to tests.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_audio.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_processes.h"
#include "platform/fake/virtual_clock.h"

namespace platform::fake {
namespace {

TEST(FakeAudioSystemTest, ListAndPropertiesFollowTheScript) {
  FakeAudioSystem audio;
  audio.addObject({.id = 11, .isRunningInput = 1, .pid = 500, .bundleId = "com.example.meeting"});
  // Has a pid and a failing status for it at once: the status decides, so processId(12) reports
  // -7.
  audio.addObject({.id = 12, .isRunningInput = 1, .pid = 501, .pidStatus = -7});
  audio.addObject({.id = 13, .isRunningInputStatus = 99});

  // The size is in bytes, not objects: 3 objects of 4 bytes each make 12. The next call asks for 2
  // objects and gets the first two in the order they were added.
  EXPECT_EQ(audio.processObjectListSize().value, 12u);
  EXPECT_EQ(audio.processObjectList(2).value, (std::vector<AudioObjectId>{11, 12}));
  EXPECT_EQ(audio.bundleId(11).value, "com.example.meeting");
  // A missing bundle identifier is a successful read with no text, not an error. Id 14 below,
  // which was not added, does give an error.
  AudioRead<std::optional<std::string>> noText = audio.bundleId(12);
  EXPECT_EQ(noText.status, AUDIO_OK);
  EXPECT_EQ(noText.value, std::nullopt);
  EXPECT_EQ(audio.processId(12).status, -7);
  EXPECT_EQ(audio.isRunningInput(13).status, 99);
  EXPECT_EQ(audio.isRunningInput(14).status, AUDIO_BAD_OBJECT);

  audio.setListSizeStatus(-1);
  audio.setListStatus(-2);
  EXPECT_EQ(audio.processObjectListSize().status, -1);
  EXPECT_EQ(audio.processObjectList(3).status, -2);
  // Reads are listed in the order they were made, and the failed read of the pid is among them.
  EXPECT_EQ(audio.readsOf(12), (std::vector{AudioCallKind::bundleId, AudioCallKind::processId}));
  EXPECT_EQ(audio.count(AudioCallKind::list), 2u);
}

TEST(FakeProcessesTest, UnknownProcessesAreAbsentAndDead) {
  FakeProcesses processes;
  processes.addProcess(300, 200, "Browser Helper");
  // Known but without parent or name, so absent details do not make a process dead: 200 is alive,
  // while the unknown 400 is not.
  processes.addProcess(200, std::nullopt, std::nullopt);

  EXPECT_EQ(processes.parentPid(300), 200);
  EXPECT_EQ(processes.executableName(300), "Browser Helper");
  EXPECT_EQ(processes.parentPid(200), std::nullopt);
  EXPECT_EQ(processes.executableName(200), std::nullopt);
  EXPECT_TRUE(processes.isAlive(200));
  EXPECT_FALSE(processes.isAlive(400));
  processes.setAlive(300, false);
  EXPECT_FALSE(processes.isAlive(300));
  EXPECT_EQ(processes.calls().front(), (ProcessCall{ProcessCallKind::parentPid, 300}));
  // The three checks were of 200, 400 and 300. Changing the state with setAlive is not counted as
  // a call.
  EXPECT_EQ(processes.count(ProcessCallKind::isAlive), 3u);
}

TEST(FakeInputEventsTest, PostedEventsCarryTheirVirtualTime) {
  VirtualClock clock(1000);
  FakeInputEvents input(&clock);
  input.setCursorLocation(Point{5, 6});
  input.setCanMakeMouseEvent(MouseEventType::leftMouseUp, false);

  EXPECT_EQ(input.cursorLocation(), (Point{5, 6}));
  EXPECT_TRUE(input.postMouseEvent(MouseEventType::mouseMoved, Point{7, 8}));
  clock.sleepSeconds(0.25);
  // An event that cannot be made is neither posted nor moves the cursor, which stays at (7, 8) as
  // the check below shows.
  EXPECT_FALSE(input.postMouseEvent(MouseEventType::leftMouseUp, Point{9, 9}));
  EXPECT_TRUE(input.postKeyEvent(9, true, EVENT_FLAG_COMMAND));
  EXPECT_EQ(input.cursorLocation(), (Point{7, 8}));

  const std::vector<InputCall> posted = input.posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].point, (Point{7, 8}));
  EXPECT_EQ(posted[0].atMs, 1000);
  EXPECT_EQ(posted[1].kind, InputCallKind::key);
  EXPECT_EQ(posted[1].flags, EVENT_FLAG_COMMAND);
  // The clock started at 1000 and slept 0.25 s, so 1000 + 250 = 1250.
  EXPECT_EQ(posted[1].atMs, 1250);
  // Two cursor reads and three attempts to post. The refused one is in calls() but not in
  // posted(), which holds 2.
  EXPECT_EQ(input.calls().size(), 5u);

  input.setCanMakeEvents(false);
  input.setCursorLocation(std::nullopt);
  EXPECT_FALSE(input.postKeyEvent(36, true, 0));
  EXPECT_EQ(input.cursorLocation(), std::nullopt);
}

TEST(FakeInputEventsTest, APointWithANaNIsNotMadeAndAnInfiniteOneIsRecordedAsGiven) {
  // As the real service: a NaN has no place on the screen; an infinity lies at its edge, which
  // only the real service knows, so the fake keeps the point as it was posted.
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double INF = std::numeric_limits<double>::infinity();
  FakeInputEvents input;
  EXPECT_FALSE(input.postMouseEvent(MouseEventType::mouseMoved, Point{NaN, 1}));
  EXPECT_FALSE(input.postMouseEvent(MouseEventType::leftMouseDown, Point{1, NaN}));
  // The starting position, as no cursor location was set, so neither refused event has moved it.
  EXPECT_EQ(input.cursorLocation(), (Point{0, 0}));
  EXPECT_TRUE(input.postMouseEvent(MouseEventType::mouseMoved, Point{INF, -INF}));
  EXPECT_EQ(input.cursorLocation(), (Point{INF, -INF}));
  ASSERT_EQ(input.posted().size(), 1u);
  // Three attempts to post plus two cursor reads; only the infinite point counts as posted.
  EXPECT_EQ(input.calls().size(), 5u);
}

}  // namespace
}  // namespace platform::fake
