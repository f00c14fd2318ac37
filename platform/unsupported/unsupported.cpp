// Adapters for a machine that lacks a platform service.
#include "platform/unsupported/unsupported.h"

#include <utility>

namespace platform {

namespace {

// The element of an application on a machine without the service; it carries nothing.
struct UnsupportedNode final : ElementNode {};

// Keeps no state: each answer is a constant, apart from createApplication, which allocates a new
// empty node on each call and ignores the pid. That node makes the Element non-empty, so refusal
// reaches callers through the AXError of later calls, not through a missing element.
class UnsupportedAccessibility final : public Accessibility {
 public:
  bool isProcessTrusted() override { return false; }
  Element createApplication(pid_t) override { return Element(std::make_shared<UnsupportedNode>()); }
  AXCopyResult copyAttributeValue(const Element&, std::string_view) override {
    return AXCopyResult{AX_API_DISABLED, std::nullopt};
  }
  AXError setAttributeValue(const Element&, std::string_view) override { return AX_API_DISABLED; }
  AXError performAction(const Element&, std::string_view) override { return AX_API_DISABLED; }
};

// Since urlForApplication finds nothing, runDesktopMode stops with "claude_not_found" before it
// makes an open request.
class UnsupportedWorkspace final : public Workspace {
 public:
  std::vector<RunningApplication> runningApplications() override { return {}; }
  std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
  std::optional<RunningApplication> runningApplication(pid_t) override { return std::nullopt; }
  std::vector<RunningApplication> runningApplications(const std::string&) override { return {}; }
  std::optional<std::string> urlForApplication(const std::string&) override { return std::nullopt; }
  std::optional<std::string> urlForApplicationToOpen(const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> bundleIdentifierOfApplication(const std::string&) override {
    return std::nullopt;
  }
  void openApplication(const std::string&, bool, OpenCompletion completion) override {
    // Calling an empty std::function throws, hence the test. The completion runs inside this call,
    // so a caller must not hold a lock that its completion also takes; openClaude locks its holder
    // only after this returns.
    if (completion) completion(std::nullopt);
  }
  void openUrl(const std::string&, const std::string&, bool, OpenCompletion completion) override {
    if (completion) completion(std::nullopt);
  }
  // Does nothing, as the interface reports no result for this call and this adapter hands out no
  // running application to front.
  void activate(const RunningApplication&, unsigned) override {}
};

// The status is what marks a failure; the 0, empty list or nullopt beside it only fills the
// value's place. Callers must test the status first, or a refused size of 0 would read as a list
// with no entries.
class UnsupportedAudioSystem final : public AudioSystem {
 public:
  AudioRead<uint32_t> processObjectListSize() override { return {UNSUPPORTED_AUDIO_STATUS, 0}; }
  AudioRead<std::vector<AudioObjectId>> processObjectList(uint32_t) override {
    return {UNSUPPORTED_AUDIO_STATUS, {}};
  }
  AudioRead<uint32_t> isRunningInput(AudioObjectId) override {
    return {UNSUPPORTED_AUDIO_STATUS, 0};
  }
  AudioRead<pid_t> processId(AudioObjectId) override { return {UNSUPPORTED_AUDIO_STATUS, 0}; }
  AudioRead<std::optional<std::string>> bundleId(AudioObjectId) override {
    return {UNSUPPORTED_AUDIO_STATUS, std::nullopt};
  }
};

class UnsupportedInputEvents final : public InputEvents {
 public:
  // Gives nullopt rather than a Point of zeros, which a caller could take for a real position.
  std::optional<Point> cursorLocation() override { return std::nullopt; }
  bool postMouseEvent(MouseEventType, Point) override { return false; }
  bool postKeyEvent(uint16_t, bool, uint64_t) override { return false; }
};

}  // namespace

// The adapter classes are local to this file, so these four functions are the way to obtain them;
// each call gives the caller a new instance to own.
std::unique_ptr<Accessibility> makeUnsupportedAccessibility() {
  return std::make_unique<UnsupportedAccessibility>();
}

std::unique_ptr<Workspace> makeUnsupportedWorkspace() {
  return std::make_unique<UnsupportedWorkspace>();
}

std::unique_ptr<AudioSystem> makeUnsupportedAudioSystem() {
  return std::make_unique<UnsupportedAudioSystem>();
}

std::unique_ptr<InputEvents> makeUnsupportedInputEvents() {
  return std::make_unique<UnsupportedInputEvents>();
}

}  // namespace platform
