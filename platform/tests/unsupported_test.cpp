// Tests of the adapters for a machine that lacks the platform services.
#include "platform/unsupported/unsupported.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace platform {
namespace {

// Refusal shows in error codes and a false trust answer, while the application element itself is
// still non-empty. Callers may therefore pass it on without a check, as runDesktopMode does, and
// meet AX_API_DISABLED at the first read, write or action.
TEST(UnsupportedTest, AccessibilityRefusesEverything) {
  std::unique_ptr<Accessibility> ax = makeUnsupportedAccessibility();
  EXPECT_FALSE(ax->isProcessTrusted());
  Element app = ax->createApplication(1);
  EXPECT_TRUE(app);
  AXCopyResult read = ax->copyAttributeValue(app, "AXRole");
  EXPECT_EQ(read.error, AX_API_DISABLED);
  EXPECT_FALSE(read.value);
  EXPECT_EQ(ax->setAttributeValue(app, "AXManualAccessibility"), AX_API_DISABLED);
  EXPECT_EQ(ax->performAction(app, "AXPress"), AX_API_DISABLED);
}

// Lists come back empty and single lookups as nullopt. Both open requests must run their
// completion before they return, which the counter and the recorded thread id check together.
TEST(UnsupportedTest, WorkspaceHasNothingAndCompletesOpenRequestsAtOnce) {
  std::unique_ptr<Workspace> workspace = makeUnsupportedWorkspace();
  EXPECT_TRUE(workspace->runningApplications().empty());
  EXPECT_TRUE(workspace->runningApplications("com.example.app").empty());
  EXPECT_EQ(workspace->frontmostApplication(), std::nullopt);
  EXPECT_EQ(workspace->runningApplication(1), std::nullopt);
  EXPECT_EQ(workspace->urlForApplication("com.example.app"), std::nullopt);
  EXPECT_EQ(workspace->urlForApplicationToOpen("https://example.com"), std::nullopt);
  EXPECT_EQ(workspace->bundleIdentifierOfApplication("file:///Applications/A.app/"), std::nullopt);

  int completions = 0;
  // Captures the local counter by reference, which holds only because both requests finish inside
  // their calls.
  auto completion = [&](std::optional<RunningApplication> app) {
    EXPECT_EQ(app, std::nullopt);
    ++completions;
  };
  const std::thread::id caller = std::this_thread::get_id();
  // A default-constructed id names no thread, so the last check also fails if the first completion
  // never runs.
  std::thread::id completedOn;
  workspace->openApplication("file:///Applications/A.app/", true, [&](auto app) {
    completedOn = std::this_thread::get_id();
    completion(app);
  });
  workspace->openUrl("https://example.com", "file:///Applications/A.app/", true, completion);
  // Checked with no wait in between: a completion put off until later would leave the count below
  // 2.
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(completedOn, caller);
}

TEST(UnsupportedTest, AudioSystemHasNoProcessObjects) {
  std::unique_ptr<AudioSystem> audio = makeUnsupportedAudioSystem();
  // Compared with AUDIO_OK rather than UNSUPPORTED_AUDIO_STATUS, so these checks require failure
  // but not a particular failure code.
  EXPECT_NE(audio->processObjectListSize().status, AUDIO_OK);
  EXPECT_NE(audio->processObjectList(4).status, AUDIO_OK);
  EXPECT_NE(audio->isRunningInput(1).status, AUDIO_OK);
  EXPECT_NE(audio->processId(1).status, AUDIO_OK);
  EXPECT_NE(audio->bundleId(1).status, AUDIO_OK);
}

TEST(UnsupportedTest, InputEventsCannotBeMade) {
  std::unique_ptr<InputEvents> input = makeUnsupportedInputEvents();
  EXPECT_EQ(input->cursorLocation(), std::nullopt);
  EXPECT_FALSE(input->postMouseEvent(MouseEventType::mouseMoved, Point{1, 2}));
  EXPECT_FALSE(input->postKeyEvent(36, true, 0));
}

}  // namespace
}  // namespace platform
